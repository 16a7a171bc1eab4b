/* Offline page while the computer restarts or sleeps: asks checkOnline.do every 5 seconds
   and goes back to the dashboard once the service answers after it was unreachable at least
   once. A service that never went away (a dry run, a failed action) keeps the page here. */
(() => {
  'use strict';

  const status = document.getElementById('offline-status');
  if (!status) {
    return; // nothing to wait for: the computer was shut down, or no action was given
  }
  const POLL_MS = 5000;
  let wasAway = false;

  async function poll() {
    try {
      const answer = await Nodrix.post('checkOnline.do', {}, POLL_MS - 500);
      if (wasAway && answer?.online) {
        status.textContent = status.dataset.back;
        window.location.assign(Nodrix.url('dashboard.do'));
        return;
      }
    } catch {
      if (!wasAway) {
        wasAway = true;
        status.textContent = status.dataset.down;
      }
    }
    setTimeout(poll, POLL_MS);
  }

  setTimeout(poll, POLL_MS);
})();
