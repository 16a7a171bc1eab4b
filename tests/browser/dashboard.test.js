'use strict';
// The dashboard in the browser (no log-in needed in these data folders):
// switches, power buttons, the offline page, the countdown, languages and
// window sizes.
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');
const { closeClean, fitsWidth, launch, openContext, screenshot } = require('./support/browser');
const { waitFor, withService } = require('./support/service');

const BUTTON_IDS = ['shutdown', 'reboot', 'sleep', 'shutdown10min', 'reboot10min', 'sleep10min'];
const BUTTON_TEXTS = {
  en: ['Shut Down', 'Reboot', 'Sleep', 'Shut Down in 10 min', 'Reboot in 10 min',
    'Sleep in 10 min'],
  es: ['Apagar', 'Reiniciar', 'Suspender', 'Apagar en 10 min', 'Reiniciar en 10 min',
    'Suspender en 10 min'],
};

function storedSwitch(id, name, action, hour) {
  return {
    id, name, action, paused: false, version: 0, sync: false,
    period: { period: 0, startDate: '', endDate: '', days: '' },
    cond: { condition: 1, hour },
  };
}

// Two switches that never fire during a test; the second name is markup
// that must show as text.
const SWITCHES = [
  storedSwitch(1, 'Night shutdown', 1, '03:00:00'),
  storedSwitch(2, '<img src=x onerror="window.injected=1">Backup & reboot', 2, '04:00:00'),
];

async function buttons(page) {
  return page.$$eval('#power-buttons button[data-action]',
    (list) => list.map((b) => ({ id: b.dataset.action, text: b.textContent.trim() })));
}

describe('dashboard', { timeout: 240000 }, () => {
  let browser;

  before(async () => {
    browser = await launch();
  });

  after(async () => {
    await browser?.close();
  });

  async function dashboard(service, options) {
    const context = await openContext(browser, options);
    const page = await context.newPage();
    await page.goto(service.url('dashboard.do'));
    await page.waitForSelector('#power-buttons button[data-action]');
    return { context, page };
  }

  // Each test runs a service of its own (withService): power actions change its state.
  test('lists the switches and the power buttons', () => withService(async (service) => {
    const { context, page } = await dashboard(service);
    await page.waitForSelector('#switch-list li');
    const names = await page.$$eval('#switch-list li .switch-name',
      (list) => list.map((e) => e.textContent.trim()));
    assert.deepEqual(names, SWITCHES.map((s) => s.name));
    assert.equal(await page.evaluate(() => window.injected), undefined);
    assert.equal(await page.isVisible('#no-switches'), false);
    assert.deepEqual(await buttons(page),
      BUTTON_IDS.map((id, i) => ({ id, text: BUTTON_TEXTS.en[i] })));
    assert.ok(await page.isVisible('#uptime'));
    assert.equal(await page.isVisible('#countdown'), false);
    await screenshot(page, 'dashboard-1280');
    await closeClean(context);
  }, (service) => service.configSet('switch-data', SWITCHES)));

  test('says so when there are no switches', () => withService(async (service) => {
    const { context, page } = await dashboard(service);
    assert.ok(await page.isVisible('#no-switches'));
    assert.equal(await page.locator('#switch-list li').count(), 0);
    await closeClean(context);
  }));

  test('Shut Down asks, goes offline and powers off once', () => withService(async (service) => {
    const { context, page } = await dashboard(service);
    const posts = [];
    page.on('request', (r) => r.url().includes('switchAction.do') && posts.push(r.postData()));

    // Declined twice, with the Cancel button and with Escape: nothing is sent.
    const declines = [() => page.click('#confirm-cancel'), () => page.keyboard.press('Escape')];
    for (const decline of declines) {
      await page.click('#power-buttons button[data-action="shutdown"]');
      await page.waitForSelector('#confirm-dialog', { state: 'visible' });
      await decline();
      await page.waitForSelector('#confirm-dialog', { state: 'hidden' });
    }
    assert.deepEqual(posts, [], 'a declined confirmation sent the action');

    await page.click('#power-buttons button[data-action="shutdown"]');
    await page.waitForSelector('#confirm-dialog', { state: 'visible' });
    await page.click('#confirm-ok');
    await page.waitForURL(/\/nodrix\/offline\.do\?act=shutdown$/);
    await page.waitForSelector('#offline-panel', { state: 'visible' });
    assert.equal((await page.textContent('#offline-reason')).trim(), 'Shutdown');
    await screenshot(page, 'offline-after-shutdown-1280');

    // The immediate action runs about 3 s after the request.
    const actions = await waitFor(() => {
      const logged = service.powerActions();
      return logged.length > 0 && logged;
    });
    assert.ok(actions, 'no power operation in power-actions.log');
    assert.deepEqual(actions.map((a) => a.action), ['poweroff']);
    assert.equal(posts.length, 1, `switchAction.do posted ${posts.length} times`);
    assert.ok(service.eventIds().includes('log-event.action.shutdown'));
    await closeClean(context);
  }));

  test('Reboot in 10 min shows the countdown until Cancel', () => withService(async (service) => {
    const { context, page } = await dashboard(service);
    await page.click('#power-buttons button[data-action="reboot10min"]');
    await page.waitForSelector('#countdown', { state: 'visible' });
    assert.equal(await page.isVisible('#confirm-dialog'), false);
    assert.match(await page.textContent('#countdown-text'), /restart in \d/);
    await screenshot(page, 'dashboard-countdown-1280');
    // The countdown comes from the service: it is still there after a reload.
    await page.reload();
    await page.waitForSelector('#countdown', { state: 'visible' });

    await page.click('#countdown-cancel');
    await page.waitForSelector('#countdown', { state: 'hidden' });
    assert.ok(await waitFor(() => service.eventIds().includes('log-event.cancel.reboot')),
      `no cancel event: ${service.eventIds()}`);
    assert.match(service.ctl(['log']), /Reboot in 10 min canceled/);
    await page.reload();
    await page.waitForSelector('#power-buttons button[data-action]');
    assert.equal(await page.isVisible('#countdown'), false);
    assert.deepEqual(service.powerActions(), []);
    await closeClean(context);
  }));

  test('a Spanish browser sees Spanish texts', () => withService(async (service) => {
    const { context, page } = await dashboard(service, { locale: 'es-ES' });
    assert.deepEqual((await buttons(page)).map((b) => b.text), BUTTON_TEXTS.es);
    await page.click('#power-buttons button[data-action="shutdown"]');
    await page.waitForSelector('#confirm-dialog', { state: 'visible' });
    assert.match(await page.textContent('#confirm-dialog'), /está a punto de apagarse/);
    await page.click('#confirm-cancel');
    await screenshot(page, 'dashboard-es-1280');
    await closeClean(context);
  }));

  test('the pages fit a phone and a desktop', () => withService(async (service) => {
    for (const width of [375, 1280]) {
      const { context, page } = await dashboard(service, { width, height: 800 });
      assert.ok(await fitsWidth(page), `the dashboard scrolls sideways at ${width} px`);
      for (const id of BUTTON_IDS) {
        const button = `#power-buttons button[data-action="${id}"]`;
        assert.ok(await page.isVisible(button), `${id} at ${width} px`);
      }
      await screenshot(page, `dashboard-${width}`);
      await page.goto(service.url('offline.do?act=shutdown'));
      await page.waitForSelector('#offline-panel', { state: 'visible' });
      assert.ok(await fitsWidth(page), `the offline page scrolls sideways at ${width} px`);
      await screenshot(page, `offline-${width}`);
      await closeClean(context);
    }
  }, (service) => service.configSet('switch-data', SWITCHES)));
});
