/* Settings: fills the form from the page data of resources.js.do, posts every field to
   saveSettings.do, fills the mail server from a provider's preset, sends a test e-mail, generates a
   network pass phrase, lists the other computers and resets the synchronisation, and links a
   Twitter account. Actions the service does not offer yet answer 501: the page says so in one
   line and goes on working. The stored passwords never reach the page; their fields hold the
   placeholder, which the service reads as "keep the stored one". */
(() => {
  'use strict';

  const PLACEHOLDER = '****\u024F****';
  const TEXTS = ['user', 'hostnames', 'smtpServer', 'smtpPort', 'smtpUser', 'smtpFrom', 'smtpTo', 'avatarEmail',
    'inhibitMaxWait', 'httpsPort', 'tlsCert', 'tlsKey', 'mqttUrl', 'mqttUser', 'mqttCafile', 'mqttTopic',
    'mqttDiscoveryPrefix'];
  const FLAGS = [
    'loginReq',
    'notifications',
    'smtpSsl',
    'avatarEnabled',
    'syncSettings',
    'syncSwitches',
    'syncCredentials',
    'allowUserCancel',
    'allowRemoteActions',
    'hibernate',
    'respectInhibitors',
    'https',
    'mqtt',
    'mqttCommands',
    'mqttDiscovery'
  ];
  const SMTP = ['smtpServer', 'smtpPort', 'smtpUser', 'smtpPwd', 'smtpSsl', 'smtpFrom', 'smtpTo'];

  const data = Nodrix.page();
  const shownLanguage = data.language === 1 || data.language === 2 ? data.language : 0;
  const providers = data.smtpProviders || {};
  const form = document.getElementById('settings-form');
  const saveButton = document.getElementById('settings-save');
  const errorLine = document.getElementById('settings-error');
  const notice = document.getElementById('settings-notice');
  const loginError = document.getElementById('login-error');
  const providerSelect = document.getElementById('smtpProvider');

  function field(id) {
    return document.getElementById(id);
  }

  function text(id) {
    return field(id).value.trim();
  }

  /** The text of a failed request: 501 means the service does not offer the action yet. */
  function failureText(error) {
    return error?.status === 501 ? form.dataset.unavailable : form.dataset.failed;
  }

  function showLine(line, message) {
    line.textContent = message || '';
    line.hidden = !message;
  }

  // What a button's request came to: a text for its result line, and whether it failed.
  function done(text) {
    return { text, failed: false };
  }

  function failed(text) {
    return { text, failed: true };
  }

  // A failure looks like one, not like the line's usual quiet text.
  function showResult(line, result) {
    showLine(line, result.text);
    line.classList.toggle('form-status-error', result.failed);
  }

  // Runs one request of a button: the button is disabled meanwhile and the result line says
  // "Please wait…", then what show(answer) returns (done or failed), or why the request failed.
  async function run(button, resultLine, action, fields, show) {
    button.disabled = true;
    showResult(resultLine, done(form.dataset.busy));
    try {
      const answer = await Nodrix.post(action, fields);
      showResult(resultLine, show(answer || {}));
    } catch (error) {
      showResult(resultLine, failed(failureText(error)));
    } finally {
      button.disabled = false;
    }
  }

  /* ---- mail providers ---- */

  // Each provider by the name users know it by; its key is the option's value.
  function fillProviders() {
    for (const [key, preset] of Object.entries(providers)) {
      const option = Nodrix.element('option', null, String(preset.name || key));
      option.value = key;
      providerSelect.appendChild(option);
    }
    const server = text('smtpServer').toLowerCase();
    const match = Object.keys(providers).find(
      (name) => String(providers[name].host || '').toLowerCase() === server && server !== ''
    );
    providerSelect.value = match ?? '';
    showExample();
  }

  function showExample() {
    const preset = providers[providerSelect.value];
    const example = preset?.email ? String(preset.email) : '';
    field('smtpUser').placeholder = example;
    field('smtpFrom').placeholder = example;
  }

  providerSelect.addEventListener('change', () => {
    const preset = providers[providerSelect.value];
    if (preset) {
      field('smtpServer').value = String(preset.host || '');
      field('smtpPort').value = String(preset.port || '');
      field('smtpSsl').checked = preset.ssl === true;
    }
    showExample();
  });

  /* ---- the form ---- */

  function fill() {
    for (const id of TEXTS) {
      field(id).value = String(data[id] ?? '');
    }
    for (const id of FLAGS) {
      field(id).checked = data[id] === true;
    }
    const button = String(data.defaultSwitch || 'shutdown');
    field('defaultSwitch').value = field('defaultSwitch').querySelector(`option[value="${CSS.escape(button)}"]`)
      ? button
      : 'shutdown';
    field('language').value = String(data.language === 1 || data.language === 2 ? data.language : 0);
    field('pwd').value = data.pwd || '';
    field('pwd2').value = data.pwd || '';
    field('smtpPwd').value = data.smtpPwd || '';
    field('syncPassphrase').value = data.syncPassphrase || '';
    field('mqttPassword').value = data.mqttPassword || '';
    field('mqttTopic').placeholder = String(data.mqttTopicDefault || '');
    field('pwd-hint').hidden = !data.pwd;
    field(data.avatarRandom === true ? 'avatar-random' : 'avatar-email').checked = true;
    showHttpsStatus();
    showMqttStatus({ text: data.mqttStatus, failed: data.mqttFailed });
    fillProviders();
  }

  // Whether HTTPS is served, with the certificate's fingerprint, or why not.
  function showHttpsStatus() {
    const status = field('httpsStatus');
    showLine(status, data.httpsStatus);
    status.classList.toggle('alert', data.httpsFailed === true);
  }

  /* ---- MQTT ---- */

  // Whether the link to the broker stands, or why not.
  function showMqttStatus(status) {
    const line = field('mqttStatus');
    showLine(line, status.text);
    line.classList.toggle('alert', status.failed === true);
  }

  // While the link is on, the line follows it: connecting, connected, or why it cannot.
  let mqttTimer = 0;
  function followMqttStatus() {
    window.clearTimeout(mqttTimer);
    if (!field('mqtt').checked) {
      return;
    }
    mqttTimer = window.setTimeout(async () => {
      if (!document.hidden) {
        try {
          showMqttStatus((await Nodrix.post('mqttStatus.do')) || {});
        } catch {
          // The next round asks again.
        }
      }
      followMqttStatus();
    }, 3000);
  }

  function fields() {
    const posted = {
      defaultSwitch: field('defaultSwitch').value,
      language: field('language').value,
      pwd: field('pwd').value,
      smtpPwd: field('smtpPwd').value,
      syncPassphrase: field('syncPassphrase').value,
      mqttPassword: field('mqttPassword').value,
      avatarRandom: String(field('avatar-random').checked)
    };
    for (const id of TEXTS) {
      posted[id] = text(id);
    }
    for (const id of FLAGS) {
      posted[id] = String(field(id).checked);
    }
    return posted;
  }

  function markInvalid(id) {
    const input = field(id);
    if (input) {
      input.setAttribute('aria-invalid', 'true');
      input.focus();
    }
  }

  function clearErrors() {
    showLine(errorLine, '');
    showLine(loginError, '');
    for (const input of form.querySelectorAll('[aria-invalid]')) {
      input.removeAttribute('aria-invalid');
    }
  }

  // A log-in needs both a name and a password, typed the same twice; without them the service
  // would store the setting but not ask.
  function checkLogin() {
    if (!field('loginReq').checked) {
      return true;
    }
    const missing = !text('user') ? 'user' : !field('pwd').value.trim() ? 'pwd' : '';
    if (missing) {
      showLine(loginError, loginError.dataset.login);
      markInvalid(missing);
      return false;
    }
    if (field('pwd').value !== field('pwd2').value) {
      showLine(loginError, loginError.dataset.pwd2);
      markInvalid('pwd2');
      return false;
    }
    return true;
  }

  function saved(posted, answer) {
    const loginOn = posted.loginReq === 'true' && posted.user !== '' && posted.pwd.trim() !== '';
    field('logoff-item').hidden = !loginOn;
    // The passwords are stored now: the fields stand for them from here on.
    if (loginOn) {
      field('pwd').value = PLACEHOLDER;
      field('pwd2').value = PLACEHOLDER;
      field('pwd-hint').hidden = false;
    }
    if (posted.smtpPwd !== '') {
      field('smtpPwd').value = PLACEHOLDER;
    }
    if (posted.mqttPassword !== '') {
      field('mqttPassword').value = PLACEHOLDER;
    }
    if (!field('mqtt').checked) {
      showMqttStatus({});
    }
    followMqttStatus();
    if (posted.syncPassphrase !== '') {
      field('syncPassphrase').value = PLACEHOLDER;
      field('syncPassphrase').type = 'password';
    }
    let message = saveButton.dataset.saved;
    if (answer.syncEnabledMsg) {
      message += ` ${answer.syncEnabledMsg}`;
    }
    showLine(notice, message);
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (saveButton.disabled) {
      return;
    }
    clearErrors();
    showLine(notice, '');
    if (!checkLogin()) {
      return;
    }
    const posted = fields();
    saveButton.disabled = true;
    try {
      const answer = (await Nodrix.post('saveSettings.do', posted)) || {};
      if (answer.ok === false) {
        showLine(errorLine, answer.msg ? String(answer.msg) : form.dataset.failed);
        markInvalid(String(answer.fail || ''));
        return;
      }
      // Another language is in force at once: the page comes again in it, and says it saved.
      if (posted.language !== String(shownLanguage)) {
        window.location.assign(Nodrix.url('settings.do?saved=true'));
        return;
      }
      saved(posted, answer);
    } catch (error) {
      showLine(errorLine, failureText(error));
    } finally {
      saveButton.disabled = false;
    }
  });

  /* ---- test e-mail ---- */

  field('smtp-test').addEventListener('click', () => {
    const posted = fields();
    const smtp = Object.fromEntries(SMTP.map((name) => [name, posted[name]]));
    run(field('smtp-test'), field('smtp-test-result'), 'testNotification.do', smtp, (answer) => {
      if (answer.ok === true) {
        return done(answer.msg ? String(answer.msg) : '');
      }
      return failed(answer.msg ? String(answer.msg) : form.dataset.failed);
    });
  });

  /* ---- Twitter account: a request token first, then the PIN Twitter shows ---- */

  const twitterResult = field('twitter-result');

  // "Linked account: NAME", the name a link to the account's page when the service gave one.
  function showAccount(name, link) {
    const account = field('twitter-account');
    const parts = String(account.dataset.linked || '{1}').split('{1}');
    const shown = Nodrix.element(/^https:\/\//i.test(link || '') ? 'a' : 'span', null, name);
    if (shown.tagName === 'A') {
      shown.href = link;
      shown.target = '_blank';
      shown.rel = 'noopener noreferrer';
    }
    account.textContent = parts[0];
    account.appendChild(shown);
    account.appendChild(document.createTextNode(parts.slice(1).join('{1}')));
    account.hidden = false;
  }

  if (data.twitterAccount) {
    showAccount(String(data.twitterAccount), data.twitterLink);
  }
  // Without the application's consumer key and secret nothing can be linked: a plain note says how
  // to set them; the editor warns where a tweet switch is being made.
  showLine(field('twitter-setup'), data.twitterSetup ? String(data.twitterSetup) : '');

  field('twitter-authorize').addEventListener('click', () => {
    run(field('twitter-authorize'), twitterResult, 'authorizeTwitter.do', {}, (answer) => {
      // Only a web address may become the link: never a script address from elsewhere.
      if (typeof answer.twurl === 'string' && /^https?:\/\//i.test(answer.twurl)) {
        field('twitter-open').href = answer.twurl;
        field('twitter-pin-step').hidden = false;
        return done('');
      }
      return failed(answer.errMsg ? String(answer.errMsg) : form.dataset.failed);
    });
  });

  field('twitter-enable').addEventListener('click', () => {
    const pin = { pin: text('twitter-pin') };
    run(field('twitter-enable'), twitterResult, 'enableTwitter.do', pin, (answer) => {
      if (answer.twitteraccount) {
        showAccount(String(answer.twitteraccount), answer.twitterlink);
        field('twitter-pin-step').hidden = true;
        return done('');
      }
      return failed(answer.errMsg ? String(answer.errMsg) : form.dataset.failed);
    });
  });

  /* ---- the other computers and their synchronisation ---- */

  const peerList = field('peer-list');

  // {"n", "l": [{"hs", "ip", "v", "ts", "syncsett", "syncsw"}]}; every value as text.
  function showPeers(table) {
    const peers = Array.isArray(table.l) ? table.l : [];
    peerList.replaceChildren(
      ...peers.map((peer) => {
        const item = Nodrix.element('li');
        const host = String(peer.hs || '') + (peer.ip ? ` (${peer.ip})` : '');
        item.appendChild(Nodrix.element('strong', null, host));
        item.appendChild(
          Nodrix.element('span', null, Nodrix.format(peerList.dataset.line, [peer.v || '-', peer.ts || '-']))
        );
        item.appendChild(
          Nodrix.element(
            'span',
            null,
            Nodrix.format(peerList.dataset.state, [peer.syncsett || '-', peer.syncsw || '-'])
          )
        );
        return item;
      })
    );
    peerList.hidden = peers.length === 0;
    return done(peers.length === 0 ? field('peers-result').dataset.none : '');
  }

  field('peers-show').addEventListener('click', () => {
    run(field('peers-show'), field('peers-result'), 'getDiagnostics.do', {}, showPeers);
  });

  field('peers-reset').addEventListener('click', () => {
    run(field('peers-reset'), field('peers-result'), 'resetSync.do', {}, showPeers);
  });

  /* ---- the devices to wake ---- */

  const wakeList = field('wake-list');
  const wakeResult = field('wake-result');

  function wakeButton(label, className, onClick) {
    const button = Nodrix.element('button', className, label);
    button.type = 'button';
    button.addEventListener('click', () => onClick(button));
    return button;
  }

  // {"ok", "msg" when refused, "devices": [{"name", "mac"}]}: names come from the user, set as text.
  function showDevices(answer) {
    const devices = Array.isArray(answer.devices) ? answer.devices : [];
    wakeList.replaceChildren(
      ...devices.map((device) => {
        const item = Nodrix.element('li');
        item.appendChild(Nodrix.element('strong', null, String(device.name || '')));
        item.appendChild(Nodrix.element('span', null, String(device.mac || '')));
        const buttons = Nodrix.element('span', 'btn-group');
        buttons.appendChild(wakeButton(wakeList.dataset.wake, 'btn', (button) => {
          run(button, wakeResult, 'wake.do', { target: String(device.name) }, (woken) =>
            (woken.ok === true ? done : failed)(String(woken.msg || form.dataset.failed)));
        }));
        buttons.appendChild(wakeButton(wakeList.dataset.remove, 'btn', (button) => {
          run(button, wakeResult, 'deleteWakeDevice.do', { name: String(device.name) }, showDevices);
        }));
        item.appendChild(buttons);
        return item;
      })
    );
    wakeList.hidden = devices.length === 0;
    if (answer.ok === false) {
      return failed(String(answer.msg || form.dataset.failed));
    }
    return done(devices.length === 0 ? wakeResult.dataset.none : '');
  }

  function addDevice() {
    run(field('wake-add'), wakeResult, 'saveWakeDevice.do',
      { name: field('wake-name').value, mac: field('wake-mac').value }, (answer) => {
        if (answer.ok === true) {
          field('wake-name').value = '';
          field('wake-mac').value = '';
        }
        return showDevices(answer);
      });
  }

  field('wake-add').addEventListener('click', addDevice);
  // Enter in these fields adds the device; it does not save the settings.
  for (const id of ['wake-name', 'wake-mac']) {
    field(id).addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        addDevice();
      }
    });
  }
  run(field('wake-add'), wakeResult, 'wakeDevices.do', {}, showDevices);

  /* ---- the network pass phrase ---- */

  // 32 letters and digits that cannot be taken for one another, so each character is 5 random bits.
  const PHRASE_CHARACTERS = 'abcdefghijkmnpqrstuvwxyz23456789';

  // 20 characters (100 random bits) in groups of five, easy to type on the other computers.
  function randomPassPhrase() {
    const bytes = crypto.getRandomValues(new Uint8Array(20));
    let phrase = '';
    bytes.forEach((byte, index) => {
      phrase += (index > 0 && index % 5 === 0 ? '-' : '') + PHRASE_CHARACTERS.charAt(byte & 31);
    });
    return phrase;
  }

  // Shown in clear: it has to be read here and typed on every other computer.
  field('syncPassphrase-generate').addEventListener('click', () => {
    const input = field('syncPassphrase');
    input.type = 'text';
    input.value = randomPassPhrase();
    input.removeAttribute('aria-invalid');
    input.select();
  });

  /* ---- synchronisation status ---- */

  function showSyncStatus(status) {
    const line = field('sync-status');
    if (!status || typeof status !== 'object') {
      return;
    }
    showLine(line, status.syncEnabled ? String(status.msg || '') : line.dataset.off);
  }

  fill();
  followMqttStatus();
  showSyncStatus(data.syncStatus);
  if (new URLSearchParams(window.location.search).get('saved') === 'true') {
    showLine(notice, saveButton.dataset.saved);
    window.history.replaceState(null, '', window.location.pathname);
  }
})();
