'use strict';
// The dashboard in the browser (no log-in needed in these data folders):
// switches, power buttons, the offline page, the countdowns, the dry-run band,
// languages and window sizes.
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');
const { closeClean, fitsWidth, launch, openContext, openDashboard, screenshot } = require('./support/browser');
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

  function dashboard(service, options) {
    return openDashboard(browser, service, options);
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

  // Each switch says when it acts next, worked out by the service: a date and time, what it
  // waits for, or "Expired" (greyed) once its period is over.
  test('each switch says when it acts next', () => withService(async (service) => {
    const { context, page } = await dashboard(service);
    await page.waitForSelector('#switch-list li .switch-next');
    const rows = await page.$$eval('#switch-list li', (list) => list.map((li) => ({
      name: li.querySelector('.switch-name').textContent.trim(),
      next: li.querySelector('.switch-next')?.textContent.trim(),
      kind: li.querySelector('.switch-next')?.className,
      expired: li.classList.contains('switch-expired'),
    })));
    assert.equal(rows.length, 3);
    assert.match(rows[0].next, /^Next: .*2099 at 0?7:30( AM)?$/);
    assert.match(rows[0].kind, /switch-next-at/);
    assert.deepEqual(rows.slice(1).map(({ next, expired }) => ({ next, expired })), [
      { next: 'When idle for 30 min', expired: false },
      { next: 'Expired', expired: true },
    ]);
    assert.equal(rows[0].expired, false);
    const colours = await page.$$eval('#switch-list li .switch-name',
      (list) => list.map((e) => getComputedStyle(e).opacity));
    assert.deepEqual(colours, ['1', '1', '0.75']);
    await screenshot(page, 'dashboard-next-due');
    await closeClean(context);
  }, (service) => service.configSet('switch-data', [
    { ...storedSwitch(1, 'Summer morning', 2, '07:30:00'),
      period: { period: 1, startDate: '2099-06-01', endDate: '', days: '' } },
    { ...storedSwitch(2, 'Idle evening', 1, ''), cond: { condition: 3, idleTime: 30 } },
    { ...storedSwitch(3, 'Old holidays', 3, '08:00:00'),
      period: { period: 3, startDate: '2020-01-01', endDate: '2020-01-05', days: '' } },
  ])));

  // The default button is only the first; Shut Down, Reboot and Sleep act at once and look it,
  // the delayed ones stay plain.
  test('the immediate power buttons look dangerous, the default one is not the loudest', () =>
    withService(async (service) => {
      const { context, page } = await dashboard(service);
      const shown = await page.$$eval('#power-buttons button[data-action]', (list) => list.map((b) => ({
        id: b.dataset.action,
        primary: b.classList.contains('btn-primary'),
        danger: b.classList.contains('btn-danger-outline'),
        color: getComputedStyle(b).color,
        border: getComputedStyle(b).borderTopColor,
      })));
      const danger = await page.evaluate(() =>
        getComputedStyle(document.documentElement).getPropertyValue('--danger').trim());
      assert.equal(danger, '#b42318');
      assert.equal(shown[0].id, 'shutdown', 'the default button first');
      for (const button of shown) {
        const immediate = ['shutdown', 'reboot', 'sleep'].includes(button.id);
        assert.equal(button.primary, false, `${button.id} is the loudest button`);
        assert.equal(button.danger, immediate, button.id);
        assert.equal(button.border === 'rgb(180, 35, 24)', immediate, `${button.id}: ${button.border}`);
        assert.equal(button.color === 'rgb(180, 35, 24)', immediate, `${button.id}: ${button.color}`);
      }
      await closeClean(context);
    }));

  test('says so when there are no switches', () => withService(async (service) => {
    const { context, page } = await dashboard(service);
    assert.ok(await page.isVisible('#no-switches'));
    assert.equal(await page.locator('#switch-list li').count(), 0);
    await closeClean(context);
  }));

  test('Shut Down asks, powers off once in the dry-run log and the offline page says so',
    () => withService(async (service) => {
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
    // The computer stays up in a dry run: the page says what happened and leads back.
    assert.equal((await page.textContent('#offline-reason')).trim(), 'Shutdown only logged');
    assert.match(await page.textContent('#offline-panel'),
      /was not shut down: Nodrix runs as a dry run\.\s+Nodrix is still running\.\s+The action was written to power-actions\.log/);
    assert.equal(await page.locator('#offline-status').count(), 0, 'it waits for a computer that never went');
    assert.ok(await page.isVisible('#dryrun-band'));
    await screenshot(page, 'offline-after-shutdown-1280');

    // The immediate action runs about 3 s after the request.
    const actions = await waitFor(() => {
      const logged = service.powerActions();
      return logged.length > 0 && logged;
    });
    assert.ok(actions, 'no power operation in power-actions.log');
    assert.deepEqual(actions.map((a) => a.action), ['poweroff']);
    assert.equal(posts.length, 1, `switchAction.do posted ${posts.length} times`);
    assert.ok(service.eventIds().includes('log-event.action.shutdown.dryrun'));
    assert.match(service.ctl(['log']), /The computer was shut down \(dry run\)/);
    await page.click('#offline-panel a[href="/nodrix/dashboard.do"]');
    await page.waitForSelector('#power-buttons button[data-action]');
    await closeClean(context);
  }));

  test('every page says that power actions are only logged', () => withService(async (service) => {
    const context = await openContext(browser);
    const page = await context.newPage();
    const band = async (name) => {
      await page.waitForSelector('#dryrun-band', { state: 'visible' });
      assert.equal((await page.textContent('#dryrun-band')).trim(),
        'Dry run: power actions are only logged', name);
      assert.equal(await page.getAttribute('#dryrun-band', 'role'), 'note', name);
    };
    await page.goto(service.url('login.do'));
    await band('login');
    assert.equal(await page.evaluate(() => window.NodrixPage.powerMode), 'dry-run');
    await page.fill('#username', 'admin');
    await page.fill('#password', 'a password');
    await page.click('#login-button');
    await page.waitForURL(/dashboard\.do$/);
    for (const name of ['dashboard.do', 'new.do', 'settings.do', 'log.do']) {
      await page.goto(service.url(name));
      await band(name);
      await page.waitForFunction(() => window.NodrixPage && window.NodrixPage.page);
      assert.equal(await page.evaluate(() => window.NodrixPage.powerMode), 'dry-run', name);
    }
    await page.goto(service.url('offline.do?act=sleep'));
    await band('offline');
    await closeClean(context);

    const spanish = await openContext(browser, { locale: 'es-ES', width: 375 });
    const phone = await spanish.newPage();
    await phone.goto(service.url('login.do'));
    assert.equal((await phone.textContent('#dryrun-band')).trim(),
      'Simulación: las acciones de energía solo se registran');
    assert.ok(await fitsWidth(phone), 'the band scrolls sideways at 375 px');
    await closeClean(spanish);
  }, (service) => service.setPassword('admin', 'a password')));

  // No helper runs here: the dashboard alone shows the countdown, and its Cancel stops the switch.
  test('a switch counting down shows up with its due time and Cancel stops it',
    () => withService(async (service) => {
      const { context, page } = await dashboard(service);
      assert.equal(await page.isVisible('#switch-countdown'), false);
      // Saved while the page is open: it fires about 3 s later and the page hears of it.
      const answer = await page.evaluate(() => window.Nodrix.post('saveSwitch.do', {
        id: '-1', name: 'Night <b>off</b>', action: 'shutdown', paused: 'false', sync: 'false',
        time: 'always', condition: 'none', confirmFiresNow: 'true',
      }));
      assert.deepEqual(answer, { ok: true });
      await page.waitForSelector('#switch-countdown', { state: 'visible', timeout: 20000 });
      assert.equal((await page.textContent('#switch-countdown-title')).trim(),
        'Switch “Night <b>off</b>” is about to act');
      assert.match(await page.textContent('#switch-countdown-text'),
        /^The computer will shut down in 00:[0-5]\d$/);
      assert.match(await page.textContent('#switch-countdown-due'),
        /^It acts at \d\d:\d\d [AP]M unless it is cancelled\.$/);
      assert.ok(await page.isVisible('#dryrun-band'));
      await screenshot(page, 'dashboard-countdown');
      const phone = await context.newPage();
      await phone.setViewportSize({ width: 375, height: 800 });
      await phone.goto(service.url('dashboard.do'));
      await phone.waitForSelector('#switch-countdown', { state: 'visible' });
      assert.ok(await fitsWidth(phone), 'the countdown scrolls sideways at 375 px');
      await screenshot(phone, 'dashboard-countdown-375');
      await phone.close();

      await page.click('#switch-countdown-cancel');
      await page.waitForSelector('#switch-countdown', { state: 'hidden' });
      assert.equal((await page.textContent('#switch-countdown-result')).trim(),
        'The switch was cancelled.');
      assert.ok(service.eventIds().includes('log-event.user.cancel.switch'));
      assert.match(service.ctl(['log']), /Switch "Night <b>off<\/b>" was cancelled by web/);
      // The cancel starts the pause after an activation; nothing was powered off.
      await page.reload();
      await page.waitForSelector('#grace-panel', { state: 'visible' });
      assert.equal(await page.isVisible('#switch-countdown'), false);
      assert.deepEqual(service.powerActions(), []);
      await closeClean(context);
    }, (service) => service.configSet('nodrix.settings', { 'allow.user.cancel.shutdown': true })));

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

  // The requests of every page: a form POST that asks for JSON, the answer parsed, null for an
  // empty body, and a rejection for no answer, an error status (with that status) and a request
  // that got no answer within its time-out.
  test('Nodrix.post: what it sends, what it resolves with and when it rejects', () =>
    withService(async (service) => {
      const { context, page } = await dashboard(service);
      const sent = [];
      let answer = null;
      await page.route('**/nodrix/probe.do', (route) => {
        const request = route.request();
        sent.push({ method: request.method(), accept: request.headers().accept,
          type: request.headers()['content-type'], body: request.postData() });
        return answer(route);
      });
      const post = (timeoutMs) => page.evaluate(async (ms) => {
        try {
          return { value: await window.Nodrix.post('probe.do', { a: '1', b: 'x y&z' }, ms) };
        } catch (error) {
          return { error: error.name, status: error.status ?? null };
        }
      }, timeoutMs);

      const cases = [
        ['JSON', (route) => route.fulfill({ status: 200, contentType: 'application/json',
          body: '{"ok":true,"n":[1]}' }), { value: { ok: true, n: [1] } }],
        ['an empty body', (route) => route.fulfill({ status: 202, body: '' }), { value: null }],
        ['an error status', (route) => route.fulfill({ status: 501, body: '{"error":"x"}' }),
          { error: 'Error', status: 501 }],
        ['no answer', (route) => route.abort('connectionrefused'), { error: 'TypeError', status: null }],
      ];
      for (const [what, reply, expected] of cases) {
        answer = reply;
        assert.deepEqual(await post(), expected, what);
      }
      // Held until the page gave up on it.
      let release = null;
      const held = new Promise((resolve) => { release = resolve; });
      answer = async (route) => {
        await held;
        await route.abort().catch(() => {});
      };
      assert.deepEqual(await post(100), { error: 'AbortError', status: null }, 'time-out');
      release();

      assert.equal(sent.length, cases.length + 1);
      for (const request of sent) {
        assert.equal(request.method, 'POST');
        assert.equal(request.accept, 'application/json');
        assert.match(request.type, /^application\/x-www-form-urlencoded/);
        assert.equal(request.body, 'a=1&b=x+y%26z');
      }
      await closeClean(context);
    }));

  // A failed request says so in the error line and leaves the page usable: the buttons work
  // again, and so does the countdown's Cancel.
  test('a failed power request or Cancel says so; the page goes on', () => withService(async (service) => {
    const { context, page } = await dashboard(service);
    const failed = await page.getAttribute('#dash-error', 'data-failed');
    assert.ok(failed);
    const failures = [
      ['no answer', (route) => route.abort('connectionrefused')],
      ['an error status', (route) => route.fulfill({ status: 500, body: '{}' })],
    ];
    const reboot = '#power-buttons button[data-action="reboot10min"]';
    const failWith = async (action, click) => {
      for (const [what, fail] of failures) {
        await page.route(`**/nodrix/${action}`, fail);
        await page.click(click);
        await page.waitForSelector('#dash-error', { state: 'visible' });
        assert.equal((await page.textContent('#dash-error')).trim(), failed, `${action}: ${what}`);
        assert.ok(await page.isEnabled(click), `${action}: ${what}`);
        await page.unroute(`**/nodrix/${action}`);
      }
    };

    await failWith('switchAction.do', reboot);
    assert.ok(await page.isEnabled('#power-buttons button[data-action="shutdown"]'));
    assert.equal(await page.isVisible('#countdown'), false);
    await page.click(reboot);
    await page.waitForSelector('#countdown', { state: 'visible' });
    assert.equal(await page.isVisible('#dash-error'), false);

    await failWith('cancelSwitchAction.do', '#countdown-cancel');
    assert.ok(await page.isVisible('#countdown'));
    await page.click('#countdown-cancel');
    await page.waitForSelector('#countdown', { state: 'hidden' });
    assert.equal(await page.isVisible('#dash-error'), false);
    assert.ok(await waitFor(() => service.eventIds().includes('log-event.cancel.reboot')),
      `no cancel event: ${service.eventIds()}`);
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
