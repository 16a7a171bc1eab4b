/* The synchronisation status line and the table of the other computers, on the settings and
   log pages: the status comes with the page data, then both are asked for again every 30
   seconds. Peer names come from other computers: they are only ever set as text. */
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
