/* Shared by every Nodrix page: labels, posting forms to actions, the confirmation dialog
   and time texts. Plain browser JavaScript, no framework. Texts never live here: they come
   from window.NodrixMessages (resources.js.do) or from the page's own markup. */
(() => {
  'use strict';

  const CONTEXT = '/nodrix/';

  /** Fills {1}, {2} ... of a text with the values given. */
  function format(text, values) {
    return String(text).replace(/\{(\d+)\}/g, (whole, index) => {
      const value = values[Number(index) - 1];
      return value === undefined ? whole : String(value);
    });
  }

  /** A label of the page script (NodrixMessages) with {1}, {2} ... filled in. */
  function label(name, ...values) {
    const messages = window.NodrixMessages || {};
    const text = Object.prototype.hasOwnProperty.call(messages, name) ? messages[name] : '';
    return format(text, values);
  }

  /** The page data of resources.js.do (never null). */
  function page() {
    return window.NodrixPage || {};
  }

  /**
   * POSTs the fields as a form to an action of the context ("switchAction.do") and resolves
   * with the JSON answer, or null when the answer has no body (202, 204). Rejects on a
   * network failure, a time-out or an HTTP error status; for the last, the error's "status"
   * is the HTTP status (501: the service does not offer the action yet).
   */
  async function post(action, fields = {}, timeoutMs = 15000) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), timeoutMs);
    try {
      const response = await fetch(CONTEXT + action, {
        method: 'POST',
        credentials: 'same-origin',
        cache: 'no-store',
        headers: { Accept: 'application/json' },
        body: new URLSearchParams(fields),
        signal: controller.signal
      });
      if (!response.ok) {
        const failure = new Error(`HTTP ${response.status}`);
        failure.status = response.status;
        throw failure;
      }
      // The time-out covers the body too.
      const text = await response.text();
      return text ? JSON.parse(text) : null;
    } finally {
      clearTimeout(timer);
    }
  }

  /**
   * Asks with the page's <dialog>: shows the text, resolves true when the user chose
   * the OK button, false on Cancel or Escape. The dialog is modal (the page behind it is
   * inert) and gives the focus back to the element that opened it.
   */
  function confirmWith(dialog, text, okLabel) {
    const opener = document.activeElement;
    dialog.querySelector('[data-confirm-text]').textContent = text;
    dialog.querySelector('[data-confirm-ok]').textContent = okLabel;
    dialog.returnValue = '';
    return new Promise((resolve) => {
      dialog.addEventListener(
        'close',
        () => {
          if (typeof opener?.focus === 'function') {
            opener.focus();
          }
          resolve(dialog.returnValue === 'ok');
        },
        { once: true }
      );
      dialog.showModal();
      dialog.querySelector('[data-confirm-cancel]').focus();
    });
  }

  function twoDigits(number) {
    return (number < 10 ? '0' : '') + number;
  }

  /** Seconds as "mm:ss" (minutes may exceed 59: "75:00"). */
  function minutesAndSeconds(totalSeconds) {
    const seconds = Math.max(0, Math.floor(totalSeconds));
    return `${twoDigits(Math.floor(seconds / 60))}:${twoDigits(seconds % 60)}`;
  }

  /** Writes a text into a live region so that screen readers announce it. */
  function announce(element, text) {
    element.textContent = '';
    // A fresh text node is announced even when the same text is set twice in a row.
    window.requestAnimationFrame(() => {
      element.textContent = text;
    });
  }

  /** A new element with an optional class and text (always as text, never as HTML). */
  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) {
      node.className = className;
    }
    if (text !== undefined) {
      node.textContent = text;
    }
    return node;
  }

  /** Shows or hides a page's error line; its text is in its data-failed attribute. */
  function showError(errorLine, shown) {
    errorLine.textContent = shown ? errorLine.dataset.failed : '';
    errorLine.hidden = !shown;
  }

  window.Nodrix = {
    element,
    showError,
    format,
    label,
    page,
    post,
    confirm: confirmWith,
    minutesAndSeconds,
    announce,
    url: (action) => CONTEXT + action
  };
})();
