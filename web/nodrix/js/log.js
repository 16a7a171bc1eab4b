/* Event log: one page of entries (newest first), paging, lines per page and clearing with a
   confirmation. The first page and the labels come from resources.js.do (NodrixPage.list,
   NodrixMessages); other texts from data-* attributes of the page. Entry texts may hold
   switch names typed by users: they are always set as text. */
(() => {
  'use strict';

  const list = document.getElementById('log-list');
  const empty = document.getElementById('log-empty');
  const prev = document.getElementById('log-prev');
  const next = document.getElementById('log-next');
  const position = document.getElementById('log-position');
  const lines = document.getElementById('log-lines');
  const clear = document.getElementById('log-clear');
  const dialog = document.getElementById('confirm-dialog');
  const statusLine = document.getElementById('log-status');
  const errorLine = document.getElementById('log-error');

  // The page shown: {n, p, nl, l} as the service sends it.
  let shown = { n: 0, p: 0, nl: 10, l: [] };
  // One request at a time: a second click while a page loads is ignored.
  let loading = false;
  const SEVERITY_TEXT = { w: list.dataset.warning, e: list.dataset.error };

  const element = Nodrix.element;

  function showError(failed) {
    Nodrix.showError(errorLine, failed);
  }

  function whole(value, fallback) {
    const number = Number(value);
    return Number.isInteger(number) && number >= 0 ? number : fallback;
  }

  function pageCount() {
    return Math.max(1, Math.ceil(shown.n / shown.nl));
  }

  // A marker for every entry keeps the texts aligned; warnings and errors say so in words.
  function entryItem(entry) {
    const severity = SEVERITY_TEXT[entry.co] ? entry.co : 'n';
    const item = element('li', 'log-entry');
    item.dataset.severity = severity;
    const marker = element('span', `log-sev log-sev-${severity}`);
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
    const value = String(count);
    if (!lines.querySelector(`option[value="${value}"]`)) {
      const option = element('option', '', value);
      option.value = value;
      lines.appendChild(option);
    }
    lines.value = value;
  }

  function render(answer) {
    const { n, p, nl, l } = answer || {};
    shown = {
      n: whole(n, 0),
      p: whole(p, 0),
      nl: Math.max(1, whole(nl, shown.nl)),
      l: Array.isArray(l) ? l : []
    };
    list.replaceChildren(...shown.l.map((entry) => entryItem(entry)));
    const none = shown.l.length === 0;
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

  async function fetchPage(fields) {
    render(await Nodrix.post('getLogPage.do', fields));
    // Entries went away since the page was shown: go to the last page there is.
    if (shown.l.length === 0 && shown.p > 0 && shown.n > 0) {
      await fetchPage({ page: pageCount() - 1 });
    }
  }

  async function load(fields, button) {
    if (loading) {
      return;
    }
    loading = true;
    showError(false);
    try {
      await fetchPage(fields);
      if (button) {
        keepFocus(button, button === prev ? next : prev);
      }
    } catch {
      showError(true);
    } finally {
      loading = false;
    }
  }

  prev.addEventListener('click', () => {
    load({ page: shown.p - 1 }, prev);
  });

  next.addEventListener('click', () => {
    load({ page: shown.p + 1 }, next);
  });

  lines.addEventListener('change', () => {
    load({ page: 0, nl: lines.value });
  });

  clear.addEventListener('click', async () => {
    if (!(await Nodrix.confirm(dialog, dialog.dataset.text, dialog.dataset.ok))) {
      return;
    }
    showError(false);
    try {
      const answer = await Nodrix.post('clearLog.do');
      render(answer?.list);
      Nodrix.announce(statusLine, dialog.dataset.cleared);
      lines.focus();
    } catch {
      showError(true);
    }
  });

  // A page shown again from the history cache would show old entries: load it afresh.
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) {
      window.location.reload();
    }
  });

  prev.textContent = Nodrix.label('lbl_prev');
  next.textContent = Nodrix.label('lbl_next');
  render(Nodrix.page().list);
})();
