'use strict';
// The settings page in the browser: every field saved and shown again, the
// log-in turned on without locking the user out, the placeholder that keeps
// the stored passwords, the mail provider presets, actions the service does
// not offer yet, languages and window sizes.
const assert = require('node:assert/strict');
const net = require('node:net');
const { after, before, describe, test } = require('node:test');
const { closeClean, fitsWidth, launch, openContext, screenshot } = require('./support/browser');
const { withService } = require('./support/service');

// What the page shows instead of a stored password.
const PLACEHOLDER = '****\u024F****';
const USER = 'anna';
const PASSWORD = 'Nüevo pass 7';
const SMTP_PASSWORD = 'mail-secret-42';

// The settings as nodrix.cfg holds them ({} before the first save).
function settingsOf(service) {
  try {
    return service.configGet('nodrix.settings');
  } catch (error) {
    if (/no key "nodrix.settings"/.test(error.message)) return {};
    throw error;
  }
}

// The settings page's script data as the browser gets it, with the page's session.
const pageScript = (page) => page.evaluate(() =>
  fetch('/nodrix/resources.js.do?p=settings', { cache: 'no-store' }).then((r) => r.text()));

// Mail provider presets of the kind the service sends; what the presets are
// is the mail service's business, the page only copies them into the form.
const PROVIDERS = {
  Gmail: { host: 'smtp.gmail.com', port: 465, ssl: true, email: 'you@gmail.com' },
  Custom2: { host: 'mail.example.net', port: 587, ssl: false, email: 'you@example.net' },
};

async function logIn(page, service, user, password) {
  await page.goto(service.url('login.do'));
  await page.fill('#username', user);
  await page.fill('#password', password);
  await Promise.all([page.waitForURL(/\/nodrix\/dashboard\.do$/), page.click('#login-button')]);
}

async function saveAndWait(page) {
  await page.click('#settings-save');
  await page.waitForSelector('#settings-notice', { state: 'visible' });
}

describe('settings', { timeout: 240000 }, () => {
  let browser;

  before(async () => {
    browser = await launch();
  });

  after(async () => {
    await browser?.close();
  });

  async function settingsPage(service, options, existing) {
    const context = existing || await openContext(browser, options);
    const page = await context.newPage();
    await page.goto(service.url('settings.do'));
    await page.waitForFunction(() => document.getElementById('smtpProvider').options.length > 0 &&
      window.NodrixPage && window.NodrixPage.page === 'settings');
    return { context, page };
  }

  test('saves every field and shows it again', () => withService(async (service) => {
    const { context, page } = await settingsPage(service);
    await page.selectOption('#defaultSwitch', 'sleep10min');
    await page.check('#hibernate');
    await page.setChecked('#allowUserCancel', false);
    await page.check('#notifications');
    await page.fill('#smtpServer', '127.0.0.1');
    await page.fill('#smtpPort', '2525');
    await page.setChecked('#smtpSsl', false);
    await page.fill('#smtpUser', 'mailer');
    await page.fill('#smtpPwd', SMTP_PASSWORD);
    await page.fill('#smtpFrom', 'nodrix@example.com');
    await page.fill('#smtpTo', 'a@example.com;b@example.com');
    await page.check('#avatarEnabled');
    await page.check('#avatar-email');
    await page.fill('#avatarEmail', 'me@example.com');
    await page.fill('#hostnames', 'nodrix.example.org proxy.lan');
    await saveAndWait(page);
    assert.equal((await page.textContent('#settings-notice')).trim(), 'Settings saved.');
    assert.deepEqual(service.configGet('server.hostnames'), ['nodrix.example.org', 'proxy.lan']);

    const stored = settingsOf(service);
    assert.equal(stored['default.switch.button'], 'sleep10min');
    assert.equal(stored['settings.hibernate'], true);
    assert.equal(stored['allow.user.cancel.shutdown'], false);
    assert.equal(stored['email.notifications.enabled'], true);
    assert.equal(stored['smtp.server'], '127.0.0.1');
    assert.equal(stored['smtp.serverport'], 2525);
    assert.equal(stored['smtp.username'], 'mailer');
    assert.equal(stored['smtp.from'], 'nodrix@example.com');
    // Recipients separated by ";" are stored separated by ",".
    assert.equal(stored['email.send.to'], 'a@example.com,b@example.com');
    assert.equal(stored['avatar.enabled'], true);
    assert.equal(stored['avatar.random'], false);
    assert.equal(stored['avatar.email'], 'me@example.com');
    assert.equal(stored['login.required'], false);
    assert.ok(service.eventIds().includes('log-event.settings.saved'));

    // Shown again: the SMTP password only as the placeholder, and nowhere in
    // the page's script data.
    await page.reload();
    await page.waitForFunction(() => window.NodrixPage && window.NodrixPage.page === 'settings');
    assert.equal(await page.inputValue('#defaultSwitch'), 'sleep10min');
    assert.equal(await page.inputValue('#smtpPort'), '2525');
    assert.equal(await page.inputValue('#smtpTo'), 'a@example.com,b@example.com');
    assert.equal(await page.inputValue('#hostnames'), 'nodrix.example.org, proxy.lan');
    assert.ok(await page.isChecked('#hibernate'));
    assert.equal(await page.isChecked('#allowUserCancel'), false);
    assert.equal(await page.inputValue('#smtpPwd'), PLACEHOLDER);
    const script = await pageScript(page);
    assert.match(script, /NodrixPage/);
    assert.equal(script.includes(SMTP_PASSWORD), false, 'the SMTP password reached the page');

    // The placeholder posted back keeps the stored SMTP password.
    await page.fill('#smtpUser', 'mailer2');
    await saveAndWait(page);
    const again = settingsOf(service);
    assert.equal(again['smtp.username'], 'mailer2');
    assert.equal(again['smtp.password'], stored['smtp.password']);
    assert.notEqual(again['smtp.password'], PLACEHOLDER);
    await closeClean(context);
  }));

  test('a provider fills the server, the port and SSL', () => withService(async (service) => {
    const context = await openContext(browser);
    await context.route('**/nodrix/resources.js.do?p=settings', async (route) => {
      const script = await (await route.fetch({ headers: { 'accept-encoding': 'identity' } })).text();
      await route.fulfill({ contentType: 'application/javascript',
        body: `${script}\nwindow.NodrixPage.smtpProviders = ${JSON.stringify(PROVIDERS)};\n` });
    });
    const { page } = await settingsPage(service, {}, context);
    const offered = await page.$$eval('#smtpProvider option', (list) => list.map((o) => o.value));
    assert.deepEqual(offered, ['', ...Object.keys(PROVIDERS)]);
    for (const [name, preset] of Object.entries(PROVIDERS)) {
      await page.selectOption('#smtpProvider', name);
      assert.equal(await page.inputValue('#smtpServer'), preset.host, name);
      assert.equal(await page.inputValue('#smtpPort'), String(preset.port), name);
      assert.equal(await page.isChecked('#smtpSsl'), preset.ssl, name);
      assert.equal(await page.getAttribute('#smtpFrom', 'placeholder'), preset.email, name);
    }
    await saveAndWait(page);
    assert.equal(settingsOf(service)['smtp.server'], 'mail.example.net');
    // Shown again, the stored server selects its provider.
    await page.reload();
    await page.waitForFunction(() => window.NodrixPage && window.NodrixPage.smtpProviders);
    assert.equal(await page.inputValue('#smtpProvider'), 'Custom2');
    await closeClean(context);
  }));

  test('the mail providers show by their names', () => withService(async (service) => {
    const { context, page } = await settingsPage(service);
    const presets = await page.evaluate(() => window.NodrixPage.smtpProviders);
    const offered = await page.$$eval('#smtpProvider option',
      (list) => list.filter((o) => o.value !== '').map((o) => ({ key: o.value, text: o.textContent })));
    assert.deepEqual(offered.map((o) => o.key), Object.keys(presets));
    assert.ok(offered.length >= 5, JSON.stringify(offered));
    for (const { key, text } of offered) {
      assert.equal(text, presets[key].name, key);
      assert.notEqual(text, key, 'a raw key shown');
    }
    await closeClean(context);
  }));

  // The service's own failure (nothing listens on the port) reads as one; a success stays plain.
  test('a failed test e-mail looks like a failure', () => withService(async (service) => {
    const { context, page } = await settingsPage(service);
    const closedPort = await new Promise((resolve) => {
      const probe = net.createServer().listen(0, '127.0.0.1', () => {
        const { port } = probe.address();
        probe.close(() => resolve(port));
      });
    });
    await page.fill('#smtpServer', '127.0.0.1');
    await page.fill('#smtpPort', String(closedPort));
    await page.fill('#smtpFrom', 'nodrix@example.com');
    await page.fill('#smtpTo', 'me@example.com');
    await page.click('#smtp-test');
    await page.waitForFunction(() =>
      /Unable to connect/.test(document.getElementById('smtp-test-result').textContent), null, { timeout: 60000 });
    const look = () => page.$eval('#smtp-test-result', (line) => ({
      failure: line.classList.contains('form-status-error'),
      color: getComputedStyle(line).color,
      border: getComputedStyle(line).borderLeftColor,
    }));
    assert.deepEqual(await look(), { failure: true, color: 'rgb(122, 26, 18)', border: 'rgb(180, 35, 24)' });

    await page.route('**/nodrix/testNotification.do', (route) => route.fulfill({
      status: 200, contentType: 'application/json',
      body: JSON.stringify({ ok: true, msg: 'Test email sent! Remember to save your changes!' }) }));
    await page.click('#smtp-test');
    await page.waitForFunction(() => /Test email sent/.test(document.getElementById('smtp-test-result').textContent));
    assert.equal((await look()).failure, false);
    await closeClean(context);
  }));

  test('turning the log-in on keeps the user logged in; the new password logs in', () => withService(async (service) => {
    const { context, page } = await settingsPage(service);
    assert.equal(await page.isVisible('#logoff'), false);
    await page.check('#loginReq');
    // Without a password the page says what is missing and posts nothing.
    await page.fill('#user', USER);
    await page.click('#settings-save');
    await page.waitForSelector('#login-error', { state: 'visible' });
    assert.equal((await page.textContent('#login-error')).trim(),
      'Enter a user name and a password to ask for a log-in.');
    await page.fill('#pwd', PASSWORD);
    await page.fill('#pwd2', 'something else');
    await page.click('#settings-save');
    assert.equal((await page.textContent('#login-error')).trim(), 'The two passwords differ.');
    assert.equal(settingsOf(service)['login.required'] ?? false, false);

    await page.fill('#pwd2', PASSWORD);
    await saveAndWait(page);
    assert.ok(await page.isVisible('#logoff'));
    const stored = settingsOf(service);
    assert.equal(stored['login.required'], true);
    assert.equal(stored['user.name'], USER);
    assert.match(String(stored['user.passw']), /^[0-9A-F]{64}$/);

    // Still logged in, on every page.
    await page.goto(service.url('dashboard.do'));
    await page.waitForSelector('#power-buttons button');
    assert.ok(page.url().endsWith('/nodrix/dashboard.do'), page.url());
    await page.click('#logoff');
    await page.waitForURL(/\/nodrix\/login\.do$/);
    await page.goto(service.url('settings.do'));
    assert.ok(page.url().includes('login.do'), `the settings opened without a log-in: ${page.url()}`);
    await logIn(page, service, USER, PASSWORD);
    await closeClean(context);
  }));

  test('the placeholder keeps the password', () => withService(async (service) => {
    const context = await openContext(browser);
    const login = await context.newPage();
    await logIn(login, service, USER, PASSWORD);
    const before = settingsOf(service);
    const { page } = await settingsPage(service, {}, context);
    assert.equal(await page.inputValue('#pwd'), PLACEHOLDER);
    assert.equal(await page.inputValue('#pwd2'), PLACEHOLDER);
    assert.ok(await page.isVisible('#pwd-hint'));
    const script = await pageScript(page);
    assert.match(script, /NodrixPage/);
    assert.equal(script.includes(before['user.passw']), false, 'the password hash reached the page');

    // A new user name, the password left as it is.
    await page.fill('#user', 'bruno');
    await saveAndWait(page);
    const after = settingsOf(service);
    assert.equal(after['user.name'], 'bruno');
    assert.equal(after['user.passw'], before['user.passw']);
    assert.equal(after['login.required'], true);
    await page.click('#logoff');
    await page.waitForURL(/\/nodrix\/login\.do$/);
    await logIn(page, service, 'bruno', PASSWORD);
    await closeClean(context);
  }, (service) => service.setPassword(USER, PASSWORD)));

  // The service's answers are replaced in the browser: the page must cope
  // with each, and no request reaches a mail server or Twitter.
  test('actions not offered yet and odd answers leave the page working; the computers found', () => withService(async (service) => {
    const { context, page } = await settingsPage(service);
    const answers = {
      'testNotification.do': { status: 501, body: { error: 'Not implemented: testNotification' } },
      'authorizeTwitter.do': { status: 200, body: { twurl: 'javascript:alert(1)' } },
      'enableTwitter.do': { status: 200, body: { twitteraccount: '<b>bold</b>' } },
      'getDiagnostics.do': { status: 200, body: { n: 2, l: [
        { id: 'a1', hs: '<img src=x onerror="window.injected=1">', ip: '192.0.2.7', v: '1.0.0.0',
          ts: '(Today) 10:01', syncsett: 'Synced', syncsw: 'Out of sync', syncsettupd: true, syncswupd: false },
        { id: 'b2', hs: 'desk', ip: '192.0.2.8', v: '1.0.0.0', ts: '-', syncsett: '-', syncsw: '-' },
      ] } },
      'resetSync.do': { status: 501, body: { error: 'Not implemented: resetSync' } },
    };
    for (const [action, { status, body }] of Object.entries(answers)) {
      await page.route(`**/nodrix/${action}`, (route) =>
        route.fulfill({ status, contentType: 'application/json', body: JSON.stringify(body) }));
    }
    await page.click('#smtp-test');
    await page.waitForFunction(() => /not available/.test(document.getElementById('smtp-test-result').textContent));

    // An address that is no web address never becomes the link.
    await page.click('#twitter-authorize');
    await page.waitForFunction(() => document.getElementById('twitter-result').textContent !== 'Please wait…');
    assert.equal(await page.isVisible('#twitter-pin-step'), false);
    assert.equal((await page.textContent('#twitter-result')).trim(), 'The request failed. Please try again.');

    await page.unroute('**/nodrix/authorizeTwitter.do');
    await page.route('**/nodrix/authorizeTwitter.do', (route) => route.fulfill({
      status: 200, contentType: 'application/json',
      body: JSON.stringify({ twurl: 'https://twitter.invalid/oauth/authorize?oauth_token=t' }) }));
    await page.click('#twitter-authorize');
    await page.waitForSelector('#twitter-pin-step', { state: 'visible' });
    assert.equal(await page.getAttribute('#twitter-open', 'href'),
      'https://twitter.invalid/oauth/authorize?oauth_token=t');
    await page.fill('#twitter-pin', '1234567');
    await page.click('#twitter-enable');
    await page.waitForSelector('#twitter-account', { state: 'visible' });
    assert.equal((await page.textContent('#twitter-account')).trim(), 'Linked account: <b>bold</b>');

    // The other computers, every value as text; a reset the service cannot do yet.
    await page.click('#peers-show');
    await page.waitForSelector('#peer-list li');
    assert.deepEqual(await page.$$eval('#peer-list li', (items) => items.map((i) => i.innerText.split('\n'))), [
      ['<img src=x onerror="window.injected=1"> (192.0.2.7)', 'Version 1.0.0.0 · last contact (Today) 10:01',
        'Settings: Synced · Switches: Out of sync'],
      ['desk (192.0.2.8)', 'Version 1.0.0.0 · last contact -', 'Settings: - · Switches: -'],
    ]);
    assert.equal(await page.evaluate(() => window.injected), undefined);
    await page.click('#peers-reset');
    await page.waitForFunction(() => /not available/.test(document.getElementById('peers-result').textContent));

    // The service's own answer: without a consumer key, how to set one.
    await page.unroute('**/nodrix/authorizeTwitter.do');
    await page.click('#twitter-authorize');
    await page.waitForFunction(() => /twitter\.consumer\.key/.test(document.getElementById('twitter-result').textContent));
    // Saving still works.
    await saveAndWait(page);
    await closeClean(context);
  }));

  // Synchronisation stays off here: a service on this machine never joins the peer network.
  test('synchronisation asks for a pass phrase that never shows', () => withService(async (service) => {
    const { context, page } = await settingsPage(service);
    assert.equal(await page.inputValue('#syncPassphrase'), '');
    await page.check('#syncSwitches');
    await page.click('#settings-save');
    await page.waitForSelector('#settings-error', { state: 'visible' });
    assert.match(await page.textContent('#settings-error'), /pass phrase/);
    assert.equal(await page.getAttribute('#syncPassphrase', 'aria-invalid'), 'true');
    const before = (() => {
      try {
        return settingsOf(service);
      } catch {
        return {};
      }
    })();
    assert.notEqual(before['switches.synchronization'], true, 'nothing was stored');

    await page.setChecked('#syncSwitches', false);
    await page.fill('#syncPassphrase', 'our shared words');
    await saveAndWait(page);
    assert.equal(service.configGet('sync.passphrase'), 'our shared words');
    assert.equal(await page.inputValue('#syncPassphrase'), PLACEHOLDER);
    await page.reload();
    await page.waitForFunction(() => window.NodrixPage && window.NodrixPage.page === 'settings');
    assert.equal(await page.inputValue('#syncPassphrase'), PLACEHOLDER);
    const script = await page.evaluate(() => fetch('/nodrix/resources.js.do?p=settings').then((r) => r.text()));
    assert.ok(script.includes('syncPassphrase'));
    assert.equal(script.includes('our shared words'), false, 'the pass phrase reached the page');
    await saveAndWait(page);
    assert.equal(service.configGet('sync.passphrase'), 'our shared words', 'the placeholder keeps it');
    assert.match(await page.textContent('#sync-status'), /Synchronisation is off/);
    await closeClean(context);
  }));

  test('a weak pass phrase is refused and Generate makes a strong one', () => withService(async (service) => {
    const { context, page } = await settingsPage(service);
    for (const [weak, reason] of [['hunter2', /at least 12 characters/], ['Password1234', /anybody tries/]]) {
      await page.fill('#syncPassphrase', weak);
      await page.click('#settings-save');
      await page.waitForFunction((text) => new RegExp(text).test(document.getElementById('settings-error').textContent),
        reason.source);
      assert.equal(await page.getAttribute('#syncPassphrase', 'aria-invalid'), 'true', weak);
    }
    assert.throws(() => service.configGet('sync.passphrase'), /no key/, 'nothing was stored');

    await page.click('#syncPassphrase-generate');
    const generated = await page.inputValue('#syncPassphrase');
    assert.match(generated, /^[a-km-np-z2-9]{5}(-[a-km-np-z2-9]{5}){3}$/);
    assert.equal(await page.getAttribute('#syncPassphrase', 'type'), 'text', 'shown, to be typed elsewhere');
    assert.equal(await page.getAttribute('#syncPassphrase', 'aria-invalid'), null);
    await page.click('#syncPassphrase-generate');
    const chosen = await page.inputValue('#syncPassphrase');
    assert.notEqual(chosen, generated, 'a new one every time');
    await page.check('#syncCredentials');
    await saveAndWait(page);
    assert.equal(service.configGet('sync.passphrase'), chosen);
    assert.equal(settingsOf(service)['sync.credentials'], true);
    assert.equal(await page.inputValue('#syncPassphrase'), PLACEHOLDER);
    assert.equal(await page.getAttribute('#syncPassphrase', 'type'), 'password');
    await page.reload();
    await page.waitForFunction(() => window.NodrixPage && window.NodrixPage.page === 'settings');
    assert.ok(await page.isChecked('#syncCredentials'));
    await closeClean(context);
  }));

  // The log page's status line and table as a synchronising service would answer.
  test('the status line and the peer table show what the service reports', () => withService(async (service) => {
    const context = await openContext(browser);
    const page = await context.newPage();
    const peer = { id: 'A1', hs: '<b>box</b>', ip: '192.168.0.100', v: '1.0.0.0', ts: '-',
      syncsett: '-', syncsw: 'Out of sync', syncsettupd: true, syncswupd: false, wake: false };
    const off = { ...peer, id: 'B2', hs: 'attic', ip: '192.168.0.101', wake: true };
    const answers = {
      'syncStatus.do': { syncEnabled: true, status: 'error', msg: 'Out of sync: 1' },
      'getDiagnostics.do': { n: 2, l: [peer, off] },
      // Answered here: a packet the service sent would leave the machine.
      'wake.do': { ok: false, result: 'failed', msg: 'The wake-up for attic could not be sent: no' },
    };
    for (const [action, body] of Object.entries(answers)) {
      await page.route(`**/nodrix/${action}`, (route) =>
        route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) }));
    }
    await page.goto(service.url('log.do'));
    await page.waitForSelector('#peers', { state: 'visible' });
    await page.waitForFunction(() => document.querySelectorAll('#peer-table tbody tr').length === 2);
    const cells = await page.$$eval('#peer-table tbody tr:first-child td', (tds) => tds.map((td) => td.textContent));
    assert.deepEqual(cells, ['<b>box</b>', '192.168.0.100', '1.0.0.0', '-', '-', 'Out of sync', ''],
      "a peer's name is text, never markup; one that answers has no Wake");
    // One that does not answer and told its MAC address: Wake, and its answer below the table.
    const [request] = await Promise.all([
      page.waitForRequest('**/nodrix/wake.do'),
      page.click('#peer-table tbody tr:nth-child(2) button'),
    ]);
    assert.equal(new URLSearchParams(request.postData()).get('target'), 'B2');
    await page.waitForSelector('#peers-wake-result', { state: 'visible' });
    assert.match(await page.textContent('#peers-wake-result'), /could not be sent/);
    assert.ok(await page.$eval('#peers-wake-result', (line) => line.classList.contains('form-status-error')));
    assert.equal((await page.textContent('#sync-status')).trim(), 'Out of sync: 1');
    assert.equal(await page.isVisible('#peers-empty'), false);
    await closeClean(context);
  }));

  test('devices to wake are listed, refused with a reason and removed', () => withService(async (service) => {
    const { context, page } = await settingsPage(service);
    // Answered here: a packet the service sent would leave the machine.
    await page.route('**/nodrix/wake.do', (route) => route.fulfill({ status: 200,
      contentType: 'application/json',
      body: JSON.stringify({ ok: true, result: 'sent', msg: 'Wake-up sent to NAS.' }) }));
    await page.waitForFunction(() => /No devices/.test(document.getElementById('wake-result').textContent));
    await page.fill('#wake-name', 'NAS');
    await page.fill('#wake-mac', '00-1B-21-3C-4D-5E');
    await page.press('#wake-mac', 'Enter');
    await page.waitForSelector('#wake-list li');
    assert.deepEqual(await page.$$eval('#wake-list li > strong, #wake-list li > span:not(.btn-group)',
      (items) => items.map((item) => item.textContent)), ['NAS', '00:1b:21:3c:4d:5e']);
    assert.deepEqual(service.configGet('wake.devices'), [{ name: 'NAS', mac: '00:1b:21:3c:4d:5e' }]);
    assert.equal(await page.inputValue('#wake-name'), '', 'the form is emptied for the next one');

    await page.fill('#wake-name', 'printer');
    await page.fill('#wake-mac', '00:1b:21');
    await page.click('#wake-add');
    await page.waitForFunction(() => /six pairs/.test(document.getElementById('wake-result').textContent));
    assert.ok(await page.$eval('#wake-result', (line) => line.classList.contains('form-status-error')));
    assert.equal(await page.locator('#wake-list li').count(), 1);

    await page.click('#wake-list li button:first-child');
    await page.waitForFunction(() => /Wake-up sent to NAS/.test(document.getElementById('wake-result').textContent));
    await page.locator('#wake-group').scrollIntoViewIfNeeded();
    await screenshot(page, 'settings-wake');
    await page.click('#wake-list li button:last-child');
    await page.waitForFunction(() => /No devices/.test(document.getElementById('wake-result').textContent));
    assert.deepEqual(service.configGet('wake.devices'), []);
    await closeClean(context);
  }));

  // The pages' language: each browser's own, or one for everyone, in force from the save on.
  test('chooses the language of the pages', () => withService(async (service) => {
    const { context, page } = await settingsPage(service);
    const offered = await page.$$eval('#language option', (list) =>
      list.map((option) => [option.value, option.textContent.trim()]));
    assert.deepEqual(offered, [['0', 'Each browser\'s language'], ['1', 'English'],
      ['2', 'Espa\u00f1ol']]);
    assert.equal(await page.inputValue('#language'), '0');
    await screenshot(page, 'settings-language');

    // The page comes again in the chosen language and says it saved.
    await page.selectOption('#language', '2');
    await Promise.all([page.waitForEvent('load'), page.click('#settings-save')]);
    await page.waitForSelector('#settings-notice', { state: 'visible' });
    assert.equal((await page.textContent('#settings-notice')).trim(), 'Opciones guardadas.');
    assert.equal(await page.getAttribute('html', 'lang'), 'es');
    assert.equal(await page.inputValue('#language'), '2');
    assert.equal(new URL(page.url()).search, '', 'the address loses its "saved"');
    assert.equal(service.configGet('language.code'), 2);
    await page.goto(service.url('dashboard.do'));
    assert.equal((await page.textContent('#log-link')).trim(), 'Registro de eventos',
      'an English browser, Spanish pages');

    // Back to each browser's own.
    await page.goto(service.url('settings.do'));
    await page.waitForFunction(() => window.NodrixPage && window.NodrixPage.page === 'settings');
    await page.selectOption('#language', '0');
    await Promise.all([page.waitForEvent('load'), page.click('#settings-save')]);
    await page.waitForSelector('#settings-notice', { state: 'visible' });
    assert.equal((await page.textContent('#settings-notice')).trim(), 'Settings saved.');
    assert.equal(await page.getAttribute('html', 'lang'), 'en');
    assert.equal(service.configGet('language.code'), 0);
    await closeClean(context);
  }));

  test('a Spanish browser gets the help in Spanish', () => withService(async (service) => {
    const { context, page } = await settingsPage(service, { locale: 'es-ES' });
    await Promise.all([page.waitForURL(/\/help\/es\/User%20Interface\/Settings\.htm$/),
      page.click('header a:text("Ayuda")')]);
    assert.equal(await page.getAttribute('html', 'lang'), 'es');
    assert.equal((await page.textContent('article h1')).trim(), 'Opciones');
    await screenshot(page, 'help-es-1280');
    // Every page of the Spanish help links only to Spanish pages that exist.
    const pages = await page.$$eval('main nav a', (links) => links.map((a) => a.getAttribute('href')));
    assert.equal(pages.length, 8);
    for (const address of pages) {
      assert.match(address, /^\/help\/es\//);
      await page.goto(new URL(address, page.url()).href);
      assert.equal(await page.getAttribute('html', 'lang'), 'es', address);
      const links = await page.$$eval('main a[href^="/help/"]', (list) => list.map((a) => a.getAttribute('href')));
      for (const link of links) {
        assert.match(link, /^\/help\/es\//, `${address} links to ${link}`);
        const status = await page.evaluate((href) => fetch(href).then((r) => r.status), link);
        assert.equal(status, 200, link);
      }
    }
    // The same page in English is one link away.
    await Promise.all([page.waitForURL(/\/help\/Using%20Nodrix\/Troubleshooting\.htm$/),
      page.click('a[hreflang="en"]')]);
    assert.equal(await page.getAttribute('html', 'lang'), 'en');
    assert.equal((await page.textContent('article h1')).trim(), 'Troubleshooting');
    await closeClean(context);
  }));

  test('a Spanish browser sees Spanish texts', () => withService(async (service) => {
    const { context, page } = await settingsPage(service, { locale: 'es-ES' });
    assert.equal((await page.textContent('#settings-save')).trim(), 'Guardar opciones');
    await page.check('#loginReq');
    await page.click('#settings-save');
    await page.waitForSelector('#login-error', { state: 'visible' });
    assert.equal((await page.textContent('#login-error')).trim(),
      'Introduce un nombre de usuario y una contraseña para pedir el inicio de sesión.');
    await page.setChecked('#loginReq', false);
    await page.fill('#syncPassphrase', 'corto');
    await page.click('#settings-save');
    await page.waitForFunction(() => /al menos 12 caracteres/.test(document.getElementById('settings-error').textContent));
    await page.fill('#syncPassphrase', '');
    await saveAndWait(page);
    assert.equal((await page.textContent('#settings-notice')).trim(), 'Opciones guardadas.');
    await screenshot(page, 'settings-es-1280');
    await closeClean(context);
  }));

  test('the settings fit a phone and a desktop', () => withService(async (service) => {
    for (const width of [375, 1280]) {
      const context = await openContext(browser, { width, height: 900 });
      await logIn(await context.newPage(), service, USER, PASSWORD);
      const { page } = await settingsPage(service, {}, context);
      assert.ok(await fitsWidth(page), `the settings scroll sideways at ${width} px`);
      assert.ok(await page.isVisible('#settings-save'));
      await screenshot(page, `settings-${width}`);
      await closeClean(context);
    }
  }, (service) => service.setPassword(USER, PASSWORD)));
});
