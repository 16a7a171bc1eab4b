/* Log-in page: challenge-response with the service. prelogin.do gives the salt "s"
   (decimal text: a 64-bit salt does not survive a JavaScript number, so it is never parsed)
   and a single-use token "t". The page sends
     passwdhash = SHA256HEX(t + SHA256HEX(UTF-8 password + s))
   in upper case, never the password itself (its field has no name). */
(() => {
  'use strict';

  const form = document.getElementById('login-form');
  const username = document.getElementById('username');
  const password = document.getElementById('password');
  const button = document.getElementById('login-button');
  const status = document.getElementById('login-status');
  const loginError = document.getElementById('login-error');
  let busy = false;

  // jshash (sha256.min.js) hashes a JavaScript string as its UTF-8 bytes.
  function sha256Hex(text) {
    return window.hex_sha256(text).toUpperCase();
  }

  function setBusy(on, text) {
    busy = on;
    button.disabled = on;
    form.setAttribute('aria-busy', on ? 'true' : 'false');
    status.textContent = text || '';
  }

  async function challenge(user) {
    const answer = await Nodrix.post('prelogin.do', { u: user });
    if (typeof answer?.s !== 'string' || typeof answer.t !== 'string') {
      throw new Error('Unexpected prelogin answer');
    }
    return answer;
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (busy) {
      return;
    }
    setBusy(true, form.dataset.busy);
    try {
      const { s, t } = await challenge(username.value);
      const stored = sha256Hex(password.value + s);
      form.elements.passwdhash.value = sha256Hex(t + stored);
      form.elements.token.value = t;
      // submit() sends the form without another submit event; the password stays here.
      form.submit();
    } catch {
      setBusy(false, form.dataset.unreachable);
    }
  });

  // Coming back through the history shows the page from the cache: make it usable again.
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) {
      setBusy(false, '');
      password.value = '';
    }
  });

  // After a failed log-in the name is filled in again: the password is what to retype.
  if (loginError.classList.contains('error')) {
    password.setAttribute('aria-invalid', 'true');
    password.setAttribute('aria-describedby', 'login-error');
    password.focus();
  } else {
    username.focus();
  }
})();
