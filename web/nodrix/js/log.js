/* Event log: one page of entries (newest first), paging, lines per page and clearing with a
   confirmation. The first page and the labels come from resources.js.do (NodrixPage.list,
   NodrixMessages); other texts from data-* attributes of the page. Entry texts may hold
   switch names typed by users: they are always set as text. */
(function () {
  'use strict';

  var list = document.getElementById('log-list');
  var empty = document.getElementById('log-empty');
  var prev = document.getElementById('log-prev');
  var next = document.getElementById('log-next');
  var position = document.getElementById('log-position');
  var lines = document.getElementById('log-lines');
  var clear = document.getElementById('log-clear');
  var dialog = document.getElementById('confirm-dialog');
  var statusLine = document.getElementById('log-status');
  var errorLine = document.getElementById('log-error');

  // The page shown: {n, p, nl, l} as the service sends it.
  var shown = { n: 0, p: 0, nl: 10, l: [] };
  // One request at a time: a second click while a page loads is ignored.
  var loading = false;
  var SEVERITY_TEXT = { w: list.dataset.warning, e: list.dataset.error };

  var element = Nodrix.element;

  function showError(failed) {
    Nodrix.showError(errorLine, failed);
  }

  function whole(value, fallback) {
    var number = Number(value);
    return Number.isInteger(number) && number >= 0 ? number : fallback;
  }

  function pageCount() {
    return Math.max(1, Math.ceil(shown.n / shown.nl));
  }

  // A marker for every entry keeps the texts aligned; warnings and errors say so in words.
  function entryItem(entry) {
    var severity = SEVERITY_TEXT[entry.co] ? entry.co : 'n';
    var item = element('li', 'log-entry');
    item.dataset.severity = severity;
    var marker = element('span', 'log-sev log-sev-' + severity);
    if (severity !== 'n') {
      marker.appendChild(element('span', 'sr-only', SEVERITY_TEXT[severity]));
    }
    item.appendChild(marker);
    item.appendChild(element('span', 'log-ts', String(entry.ts || '')));
    item.appendChild(element('span', 'log-text', String(entry.de || '')));
    return item;
  }

  // The lines-per-page choice shows the service's value, also one the list does not offer.
  function selectLines(count) {
    var value = String(count);
    if (!lines.querySelector('option[value="' + value + '"]')) {
      var option = element('option', '', value);
      option.value = value;
      lines.appendChild(option);
    }
    lines.value = value;
  }

  function render(answer) {
    answer = answer || {};
    shown = {
      n: whole(answer.n, 0),
      p: whole(answer.p, 0),
      nl: Math.max(1, whole(answer.nl, shown.nl)),
      l: Array.isArray(answer.l) ? answer.l : []
    };
    list.replaceChildren.apply(list, shown.l.map(entryItem));
    var none = shown.l.length === 0;
    list.hidden = none;
    empty.hidden = !none;
    position.textContent = Nodrix.format(position.dataset.text, [shown.p + 1, pageCount()]);
    prev.disabled = shown.p === 0;
    next.disabled = (shown.p + 1) * shown.nl >= shown.n;
    clear.disabled = shown.n === 0;
    selectLines(shown.nl);
  }

  // A button that became disabled loses the focus: give it to the other one.
  function keepFocus(button, other) {
    if (button.disabled && document.activeElement === button) {
      (other.disabled ? lines : other).focus();
    }
  }

  function fetchPage(fields) {
    return Nodrix.post('getLogPage.do', fields).then(function (answer) {
      render(answer);
      // Entries went away since the page was shown: go to the last page there is.
      if (shown.l.length === 0 && shown.p > 0 && shown.n > 0) {
        return fetchPage({ page: pageCount() - 1 });
      }
      return undefined;
    });
  }

  function load(fields, button) {
    if (loading) {
      return;
    }
    loading = true;
    showError(false);
    fetchPage(fields)
      .then(function () {
        if (button) {
          keepFocus(button, button === prev ? next : prev);
        }
      })
      .catch(function () {
        showError(true);
      })
      .finally(function () {
        loading = false;
      });
  }

  prev.addEventListener('click', function () {
    load({ page: shown.p - 1 }, prev);
  });

  next.addEventListener('click', function () {
    load({ page: shown.p + 1 }, next);
  });

  lines.addEventListener('change', function () {
    load({ page: 0, nl: lines.value });
  });

  clear.addEventListener('click', function () {
    Nodrix.confirm(dialog, dialog.dataset.text, dialog.dataset.ok).then(function (confirmed) {
      if (!confirmed) {
        return;
      }
      showError(false);
      Nodrix.post('clearLog.do')
        .then(function (answer) {
          render((answer || {}).list);
          Nodrix.announce(statusLine, dialog.dataset.cleared);
          lines.focus();
        })
        .catch(function () {
          showError(true);
        });
    });
  });

  // A page shown again from the history cache would show old entries: load it afresh.
  window.addEventListener('pageshow', function (event) {
    if (event.persisted) {
      window.location.reload();
    }
  });

  prev.textContent = Nodrix.label('lbl_prev');
  next.textContent = Nodrix.label('lbl_next');
  render(Nodrix.page().list);
})();
