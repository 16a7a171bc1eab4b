'use strict';
// Log-in, remember-me across a restart of the service, and log-off, as a
// person does them in the browser.
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');
const { fitsWidth, launch, openContext, screenshot } = require('./support/browser');
const { NodrixService } = require('./support/service');

const USER = 'admin';
const PASSWORD = 'Pässword 1';
// Above 2^53: the page must keep the salt as the decimal text it was given.
const SALT = '9007199254740993';

async function logIn(page, service, { password = PASSWORD, remember = false } = {}) {
  await page.goto(service.url('login.do'));
  await page.fill('#username', USER);
  await page.fill('#password', password);
  if (remember) await page.check('#rememberme');
  await page.click('#login-button');
}

const onPage = (page, name) => new URL(page.url()).pathname === `/nodrix/${name}`;

describe('log-in', { timeout: 180000 }, () => {
  let browser;
  let service;

  before(async () => {
    browser = await launch();
    service = await NodrixService.create();
    service.setPassword(USER, PASSWORD);
    await service.start();
  });

  after(async () => {
    await browser?.close();
    await service?.dispose();
  });

  test('a wrong password shows the error in the browser\'s language', async () => {
    for (const [locale, button, error] of [
      ['en-US', 'Log in', 'The user name or the password is not correct.'],
      ['es-ES', 'Iniciar sesión', 'El nombre de usuario o la contraseña no son correctos.'],
    ]) {
      const context = await openContext(browser, { locale });
      const page = await context.newPage();
      await page.goto(service.url('login.do'));
      assert.equal((await page.textContent('#login-button')).trim(), button);
      await logIn(page, service, { password: 'wrong' });
      await page.waitForSelector('#login-error', { state: 'visible' });
      assert.equal((await page.textContent('#login-error')).trim(), error);
      assert.ok(onPage(page, 'login.do'), page.url());
      await screenshot(page, `login-error-${locale}`);
      await page.goto(service.url('dashboard.do'));
      assert.ok(onPage(page, 'login.do'), `the dashboard opened: ${page.url()}`);
      assert.deepEqual([context.blocked, context.errors], [[], []]);
      await context.close();
    }
  });

  test('the right password opens the dashboard; log-off closes it', async () => {
    const context = await openContext(browser);
    const page = await context.newPage();
    await page.goto(service.url('login.do'));
    assert.equal(await page.isVisible('#login-error'), false);
    await screenshot(page, 'login-1280');
    await logIn(page, service);
    await page.waitForURL(/\/nodrix\/dashboard\.do$/);
    await page.waitForSelector('#power-buttons button');
    await screenshot(page, 'dashboard-logged-in-1280');
    await page.click('#logoff');
    await page.waitForURL(/\/nodrix\/login\.do$/);
    await page.goto(service.url('dashboard.do'));
    assert.ok(onPage(page, 'login.do'), `still logged in: ${page.url()}`);
    assert.deepEqual([context.blocked, context.errors], [[], []]);
    await context.close();
  });

  test('the form has labels and works by keyboard alone', async () => {
    const context = await openContext(browser);
    const page = await context.newPage();
    await page.goto(service.url('login.do'));
    assert.equal(await page.getByLabel('User name').getAttribute('id'), 'username');
    assert.equal(await page.getByLabel('Password').getAttribute('id'), 'password');
    assert.equal(await page.getByLabel('Keep me logged in').getAttribute('id'), 'rememberme');
    await page.focus('#username');
    await page.keyboard.type(USER);
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'password');
    await page.keyboard.type(PASSWORD);
    await page.keyboard.press('Enter');
    await page.waitForURL(/\/nodrix\/dashboard\.do$/);
    assert.deepEqual([context.blocked, context.errors], [[], []]);
    await context.close();
  });

  test('a salt above 2^53 reaches the page exactly', async () => {
    const own = await NodrixService.create();
    try {
      own.storeAccount(USER, PASSWORD, SALT);
      await own.start();
      const context = await openContext(browser);
      const page = await context.newPage();
      await logIn(page, own);
      await page.waitForURL(/\/nodrix\/dashboard\.do$/);
      await context.close();
    } finally {
      await own.dispose();
    }
  });

  test('the log-in page fits a phone and a desktop', async () => {
    for (const width of [375, 1280]) {
      const context = await openContext(browser, { width, height: 740 });
      const page = await context.newPage();
      await page.goto(service.url('login.do'));
      for (const id of ['#username', '#password', '#rememberme', '#login-button']) {
        assert.ok(await page.isVisible(id), `${id} at ${width} px`);
      }
      assert.ok(await fitsWidth(page), `the log-in page scrolls sideways at ${width} px`);
      await screenshot(page, `login-${width}`);
      await context.close();
    }
  });

  test('remember-me survives a restart of the service, a plain log-in does not', async () => {
    const remembered = await openContext(browser);
    const plain = await openContext(browser);
    const pages = { remembered: await remembered.newPage(), plain: await plain.newPage() };
    await logIn(pages.remembered, service, { remember: true });
    await logIn(pages.plain, service);
    for (const page of Object.values(pages)) await page.waitForURL(/dashboard\.do$/);

    await service.restart();

    for (const page of Object.values(pages)) await page.goto(service.url('dashboard.do'));
    assert.ok(onPage(pages.remembered, 'dashboard.do'), pages.remembered.url());
    await pages.remembered.waitForSelector('#power-buttons button');
    assert.ok(onPage(pages.plain, 'login.do'), pages.plain.url());
    await remembered.close();
    await plain.close();
  });
});
