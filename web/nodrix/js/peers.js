/* The synchronisation status line and the table of the other computers, on the settings and
   log pages: the status comes with the page data, then both are asked for again every 30
   seconds. Peer names come from other computers: they are only ever set as text. */
(function () {
  'use strict';

  var REFRESH_MS = 30000;
  var line = document.getElementById('sync-status');
  var section = document.getElementById('peers');
  if (!line || !section) {
    return;
  }
  var body = section.querySelector('tbody');
  var empty = document.getElementById('peers-empty');

  function showStatus(status) {
    if (!status || typeof status !== 'object') {
      return;
    }
    var text = status.syncEnabled ? String(status.msg || '') : line.dataset.off;
    line.textContent = text;
    line.hidden = !text;
    line.dataset.state = status.syncEnabled ? String(status.status || '') : 'off';
    section.hidden = !status.syncEnabled;
  }

  function showPeers(table) {
    var list = table && Array.isArray(table.l) ? table.l : [];
    body.textContent = '';
    list.forEach(function (peer) {
      var row = Nodrix.element('tr');
      [peer.hs, peer.ip, peer.v, peer.ts, peer.syncsett, peer.syncsw].forEach(function (value) {
        row.appendChild(Nodrix.element('td', null, value === undefined || value === null ? '' : String(value)));
      });
      body.appendChild(row);
    });
    empty.hidden = list.length > 0;
  }

  function refresh() {
    return Nodrix.post('syncStatus.do', {})
      .then(function (status) {
        showStatus(status);
        return status && status.syncEnabled ? Nodrix.post('getDiagnostics.do', {}).then(showPeers) : null;
      })
      .catch(function () {
        // The next round tries again; the page works without the table.
      });
  }

  showStatus(Nodrix.page().syncStatus);
  refresh();
  window.setInterval(refresh, REFRESH_MS);
})();
