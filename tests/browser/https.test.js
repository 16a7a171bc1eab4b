'use strict';
// The web interface over HTTPS with the certificate the service made for
// itself: log-in, Secure cookies, and the settings page's HTTPS section with
// the port and the fingerprint the user compares with the browser's.
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');
const { closeClean, launch, openContext, screenshot } = require('./support/browser');
const { withService } = require('./support/service');

const USER = 'anna';
const PASSWORD = 'tls pass 9';

describe('https', { timeout: 120000 }, () => {
  let browser;

  before(async () => {
    browser = await launch();
  });

  after(async () => {
    await browser?.close();
  });

  test('logs in over HTTPS and shows the served port and fingerprint', () => withService(async (service) => {
    assert.notEqual(service.httpsPort, 0);
    const fingerprint = service.ctl(['tls', 'fingerprint']).trim();
    // The certificate is the service's own: no authority the browser knows signed it.
    const context = await openContext(browser, { ignoreHTTPSErrors: true });
    const page = await context.newPage();
    await page.goto(service.httpsUrl('login.do'));
    await page.fill('#username', USER);
    await page.fill('#password', PASSWORD);
    await Promise.all([page.waitForURL(service.httpsUrl('dashboard.do')),
      page.click('#login-button')]);
    const cookies = await context.cookies(service.httpsUrl(''));
    assert.ok(cookies.length > 0);
    for (const cookie of cookies) assert.ok(cookie.secure, cookie.name);

    await page.goto(service.httpsUrl('settings.do'));
    await page.waitForFunction(() => window.NodrixPage && window.NodrixPage.page === 'settings');
    assert.ok(await page.isChecked('#https'));
    const status = page.locator('#httpsStatus');
    await status.waitFor({ state: 'visible' });
    const text = await status.textContent();
    assert.match(text, new RegExp(`^Served on port ${service.httpsPort}\\. `));
    assert.ok(text.includes(fingerprint), text);
    assert.equal(await status.evaluate((line) => line.classList.contains('alert')), false);
    // The fingerprint is one long word: it wraps inside the section.
    const inside = await status.evaluate((line) => {
      const box = line.getBoundingClientRect();
      const section = line.closest('fieldset').getBoundingClientRect();
      return line.scrollWidth <= line.clientWidth && box.right <= section.right;
    });
    assert.ok(inside, 'the status line stays inside its section');
    await page.locator('#https-group').scrollIntoViewIfNeeded();
    await screenshot(page, 'settings-https');
    await closeClean(context);
  }, async (service) => {
    service.storeAccount(USER, PASSWORD, 77);
    await service.serveHttps();
  }));
});
