/* The synchronisation status line and the table of the other computers (with Wake for one that
   does not answer), on the log page: the status comes with the page data, then both are asked
   for again every 30 seconds. Peer names come from other computers: they are only ever set as
   text. */
(() => {
  'use strict';

  const REFRESH_MS = 30000;
  const line = document.getElementById('sync-status');
  const section = document.getElementById('peers');
  if (!line || !section) {
    return;
  }
  const body = section.querySelector('tbody');
  const empty = document.getElementById('peers-empty');
  const wakeResult = document.getElementById('peers-wake-result');

  // A computer that does not answer, and told how to wake it: wake-on-LAN from this computer.
  function wakeButton(peer) {
    const button = Nodrix.element('button', 'btn', wakeResult.dataset.wake);
    button.type = 'button';
    button.addEventListener('click', async () => {
      button.disabled = true;
      let answer;
      try {
        answer = (await Nodrix.post('wake.do', { target: String(peer.id) })) || {};
      } catch {
        answer = { ok: false, msg: '' };
      }
      button.disabled = false;
      wakeResult.textContent = String(answer.msg || '');
      wakeResult.hidden = !answer.msg;
      wakeResult.classList.toggle('form-status-error', answer.ok !== true);
    });
    return button;
  }

  function showStatus(status) {
    if (!status || typeof status !== 'object') {
      return;
    }
    const text = status.syncEnabled ? String(status.msg || '') : line.dataset.off;
    line.textContent = text;
    line.hidden = !text;
    line.dataset.state = status.syncEnabled ? String(status.status || '') : 'off';
    section.hidden = !status.syncEnabled;
  }

  function showPeers(table) {
    const list = Array.isArray(table?.l) ? table.l : [];
    body.textContent = '';
    for (const peer of list) {
      const row = Nodrix.element('tr');
      for (const value of [peer.hs, peer.ip, peer.v, peer.ts, peer.syncsett, peer.syncsw]) {
        row.appendChild(Nodrix.element('td', null, String(value ?? '')));
      }
      const wake = Nodrix.element('td');
      if (peer.wake === true) {
        wake.appendChild(wakeButton(peer));
      }
      row.appendChild(wake);
      body.appendChild(row);
    }
    empty.hidden = list.length > 0;
  }

  async function refresh() {
    try {
      const status = await Nodrix.post('syncStatus.do', {});
      showStatus(status);
      if (status?.syncEnabled) {
        showPeers(await Nodrix.post('getDiagnostics.do', {}));
      }
    } catch {
      // The next round tries again; the page works without the table.
    }
  }

  showStatus(Nodrix.page().syncStatus);
  refresh();
  window.setInterval(refresh, REFRESH_MS);
})();
