/* Offline page while the computer restarts or sleeps: asks checkOnline.do every 5 seconds
   and goes back to the dashboard once the service answers after it was unreachable at least
   once. A service that never went away (a dry run, a failed action) keeps the page here. */
(function () {
  'use strict';

  var status = document.getElementById('offline-status');
  if (!status) {
    return; // nothing to wait for: the computer was shut down, or no action was given
  }
  var POLL_MS = 5000;
  var wasAway = false;

  function poll() {
    Nodrix.post('checkOnline.do', {}, POLL_MS - 500)
      .then(function (answer) {
        if (wasAway && answer && answer.online) {
          status.textContent = status.dataset.back;
          window.location.assign(Nodrix.url('dashboard.do'));
          return;
        }
        setTimeout(poll, POLL_MS);
      })
      .catch(function () {
        if (!wasAway) {
          wasAway = true;
          status.textContent = status.dataset.down;
        }
        setTimeout(poll, POLL_MS);
      });
  }

  setTimeout(poll, POLL_MS);
})();
