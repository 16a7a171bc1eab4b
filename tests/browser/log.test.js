'use strict';
// The event log page in the browser: entries newest first with their severity,
// the way there from the dashboard and back, paging with a chosen number of
// lines, clearing with a confirmation, languages and window sizes.
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');
const { closeClean, fitsWidth, launch, openContext, screenshot } = require('./support/browser');
const { waitFor, withService } = require('./support/service');

const STARTED = 'Nodrix has been started';
// A switch name with markup that must show as text, and one without a place
// to break the line.
const MARKUP_NAME = '<img src=x onerror="window.injected=1">Backup & reboot';
const LONG_NAME = `@${'n'.repeat(120)}`;
const SEEDED = [
  { id: 'log-event.twitter.notfound', severity: 1, params: [LONG_NAME], secondsAgo: 120 },
  { id: 'log-event.task.cancel', severity: 2, params: [MARKUP_NAME], secondsAgo: 60 },
];
const seed = (service) => service.writeEvents(SEEDED);

// What the list shows, newest first.
function entries(page) {
  return page.$$eval('#log-list li.log-entry', (items) => items.map((item) => ({
    severity: item.dataset.severity,
    marker: item.querySelector('.log-sev').textContent,
    text: item.querySelector('.log-text').textContent,
    hasTime: item.querySelector('.log-ts').textContent.trim() !== '',
  })));
}

// The texts, with the due time of a requested action (the clock's) left out.
const texts = async (page) => (await entries(page))
  .map((e) => e.text.replace(/, due at .+$/, ', due at <time>'));
const textOf = async (page, selector) => (await page.textContent(selector)).trim();

// The texts a delayed action leaves in the log: the request, then the cancel.
const REQUESTED = {
  shutdown10min: 'Shutdown in 10 min requested, due at <time>',
  reboot10min: 'Reboot in 10 min requested, due at <time>',
  sleep10min: 'Sleep in 10 min requested, due at <time>',
};
const CANCELED = {
  shutdown10min: 'Shutdown in 10 min canceled',
  reboot10min: 'Reboot in 10 min canceled',
  sleep10min: 'Sleep in 10 min canceled',
};

// Starts and cancels the delayed actions one after the other with the page's
// own session, as the dashboard does.
async function startAndCancel(page, actions) {
  for (const action of actions) {
    await page.evaluate(async (id) => {
      await window.Nodrix.post('switchAction.do', { switch: id });
      await window.Nodrix.post('cancelSwitchAction.do');
    }, action);
  }
}

describe('event log', { timeout: 240000 }, () => {
  let browser;

  before(async () => {
    browser = await launch();
  });

  after(async () => {
    await browser?.close();
  });

  async function logPage(service, options) {
    const context = await openContext(browser, options);
    const page = await context.newPage();
    await page.goto(service.url('log.do'));
    await page.waitForFunction(() => document.getElementById('log-position').textContent !== '');
    return { context, page };
  }

  // Each test runs a service of its own (withService): they change its log.
  test('lists the entries newest first with their severity', () => withService(async (service) => {
    const { context, page } = await logPage(service);
    assert.deepEqual(await entries(page), [
      { severity: 'n', marker: '', text: STARTED, hasTime: true },
      { severity: 'e', marker: 'Error', text: `${MARKUP_NAME} was canceled`, hasTime: true },
      { severity: 'w', marker: 'Warning', text: `Twitter account ${LONG_NAME} doesn't seem to be valid`,
        hasTime: true },
    ]);
    assert.equal(await page.evaluate(() => window.injected), undefined);
    assert.equal(await page.isVisible('#log-empty'), false);
    assert.equal(await textOf(page, '#log-position'), 'Page 1 of 1');
    assert.equal(await textOf(page, '#log-prev'), 'Previous');
    assert.equal(await textOf(page, '#log-next'), 'Next');
    assert.ok(await page.isDisabled('#log-prev'));
    assert.ok(await page.isDisabled('#log-next'));
    assert.equal(await page.getAttribute('header nav a:has-text("Help")', 'href'),
      '/help/User Interface/Log.htm');
    await closeClean(context);
  }, seed));

  test('the dashboard leads to the log, which shows a canceled reboot first', () =>
    withService(async (service) => {
      const context = await openContext(browser);
      const page = await context.newPage();
      await page.goto(service.url('dashboard.do'));
      await page.click('#power-buttons button[data-action="reboot10min"]');
      await page.waitForSelector('#countdown', { state: 'visible' });
      await page.click('#countdown-cancel');
      await page.waitForSelector('#countdown', { state: 'hidden' });
      assert.ok(await waitFor(() => service.eventIds().includes('log-event.cancel.reboot')));

      await page.click('#log-link');
      await page.waitForURL(/\/nodrix\/log\.do$/);
      await page.waitForSelector('#log-list li.log-entry');
      assert.deepEqual(await texts(page), [CANCELED.reboot10min, REQUESTED.reboot10min, STARTED]);
      assert.match((await entries(page))[1].text, /due at \d{1,2}:\d{2}/);
      assert.deepEqual((await entries(page)).map((e) => e.severity), ['n', 'n', 'n']);
      await page.click('#dashboard-link');
      await page.waitForURL(/\/nodrix\/dashboard\.do$/);
      await page.waitForSelector('#power-buttons button[data-action]');
      await closeClean(context);
    }));

  test('pages through the entries with the lines per page chosen', () =>
    withService(async (service) => {
      const { context, page } = await logPage(service);
      const actions = ['shutdown10min', 'reboot10min', 'sleep10min'];
      await startAndCancel(page, actions);
      const newestFirst = [...actions.flatMap((a) => [REQUESTED[a], CANCELED[a]]).reverse(), STARTED];
      const posts = [];
      page.on('request', (r) => r.url().endsWith('/getLogPage.do') && posts.push(r.postData()));

      await page.selectOption('#log-lines', '5');
      await page.waitForFunction(() => document.querySelectorAll('#log-list li').length === 5);
      assert.deepEqual(posts.map((p) => Object.fromEntries(new URLSearchParams(p))),
        [{ page: '0', nl: '5' }]);
      assert.deepEqual(await texts(page), newestFirst.slice(0, 5));
      assert.equal(await textOf(page, '#log-position'), 'Page 1 of 2');
      assert.ok(await page.isDisabled('#log-prev'));
      assert.ok(await page.isEnabled('#log-next'));

      await page.click('#log-next');
      await page.waitForFunction(() => document.querySelectorAll('#log-list li').length === 2);
      assert.deepEqual(await texts(page), newestFirst.slice(5));
      assert.equal(await textOf(page, '#log-position'), 'Page 2 of 2');
      assert.ok(await page.isEnabled('#log-prev'));
      assert.ok(await page.isDisabled('#log-next'));
      // The focus left the disabled button for the one that goes back.
      assert.equal(await page.evaluate(() => document.activeElement.id), 'log-prev');

      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelectorAll('#log-list li').length === 5);
      assert.deepEqual(await texts(page), newestFirst.slice(0, 5));
      assert.equal(await page.evaluate(() => document.activeElement.id), 'log-next');

      // The service keeps the choice: the page opens with it next time.
      await page.reload();
      await page.waitForSelector('#log-list li.log-entry');
      assert.equal(await page.inputValue('#log-lines'), '5');
      assert.deepEqual(await texts(page), newestFirst.slice(0, 5));
      assert.equal(await textOf(page, '#log-position'), 'Page 1 of 2');
      await closeClean(context);
    }));

  // A page that could not be loaded leaves the one shown as it was, says so, and does not stop
  // the next click from loading.
  test('a page that fails to load says so; the next click loads it', () => withService(async (service) => {
    const { context, page } = await logPage(service);
    await page.selectOption('#log-lines', '5');
    await page.waitForFunction(() => document.querySelectorAll('#log-list li').length === 5);
    const firstPage = await texts(page);
    const failed = await page.getAttribute('#log-error', 'data-failed');
    assert.ok(failed);
    const routed = [];
    const failures = [
      ['no answer', (route) => route.abort('connectionrefused')],
      ['an error status', (route) => route.fulfill({ status: 500, body: '{}' })],
    ];
    for (const [what, fail] of failures) {
      await page.route('**/nodrix/getLogPage.do', (route) => {
        routed.push(what);
        return fail(route);
      });
      await page.click('#log-next');
      await page.waitForSelector('#log-error', { state: 'visible' });
      assert.equal(await textOf(page, '#log-error'), failed, what);
      assert.deepEqual(await texts(page), firstPage, what);
      assert.equal(await textOf(page, '#log-position'), 'Page 1 of 2', what);
      assert.ok(await page.isEnabled('#log-next'), what);
      await page.unroute('**/nodrix/getLogPage.do');
    }
    assert.deepEqual(routed, failures.map(([what]) => what));

    await page.click('#log-next');
    await page.waitForFunction(() => document.getElementById('log-position').textContent.trim() === 'Page 2 of 2');
    assert.equal(await page.isVisible('#log-error'), false);
    assert.equal((await entries(page)).length, 2);
    await closeClean(context);
  }, (service) => service.writeEvents(['One', 'Two', 'Three', 'Four', 'Five', 'Six'].map((name, i) => (
    { id: 'log-event.task.cancel', severity: 0, params: [name], secondsAgo: 60 * (i + 1) })))));

  test('Clear log asks first, then empties the log', () => withService(async (service) => {
    const { context, page } = await logPage(service);
    const clears = [];
    page.on('request', (r) => r.url().endsWith('/clearLog.do') && clears.push(r.method()));

    // Declined twice, with the Cancel button and with Escape: nothing is sent.
    for (const decline of [() => page.click('#confirm-cancel'), () => page.keyboard.press('Escape')]) {
      await page.click('#log-clear');
      await page.waitForSelector('#confirm-dialog', { state: 'visible' });
      assert.match(await page.textContent('#confirm-text'), /cannot be undone/);
      await decline();
      await page.waitForSelector('#confirm-dialog', { state: 'hidden' });
      assert.equal(await page.evaluate(() => document.activeElement.id), 'log-clear');
    }
    assert.deepEqual(clears, [], 'a declined confirmation cleared the log');
    assert.equal((await entries(page)).length, SEEDED.length + 1);

    await page.click('#log-clear');
    await page.waitForSelector('#confirm-dialog', { state: 'visible' });
    assert.equal(await textOf(page, '#confirm-ok'), 'Clear log');
    await page.click('#confirm-ok');
    await page.waitForSelector('#log-empty', { state: 'visible' });
    assert.deepEqual(clears, ['POST']);
    assert.equal(await page.isVisible('#log-list'), false);
    assert.deepEqual(await entries(page), []);
    assert.equal(await textOf(page, '#log-empty'), 'The event log is empty.');
    assert.equal(await textOf(page, '#log-position'), 'Page 1 of 1');
    assert.ok(await page.isDisabled('#log-prev'));
    assert.ok(await page.isDisabled('#log-next'));
    assert.deepEqual(service.eventIds(), []);
    await page.reload();
    await page.waitForSelector('#log-empty', { state: 'visible' });
    await closeClean(context);
  }, seed));

  // An entry of 15 January 2026 at 21:05:30, local time: each language writes it its own way,
  // whatever the desktop's notation.
  const JANUARY = new Date(2026, 0, 15, 21, 5, 30);
  test('writes dates and times as the page\'s language does', () => withService(async (service) => {
    for (const [locale, written] of [['en-US', '01/15/2026 09:05 PM'], ['es-ES', '15/01/2026 21:05']]) {
      const { context, page } = await logPage(service, { locale });
      const stamps = await page.$$eval('#log-list .log-ts', (list) => list.map((e) => e.textContent.trim()));
      assert.equal(stamps[stamps.length - 1], written, locale);
      await closeClean(context);
    }
  }, (service) => service.writeEvents([{ id: 'log-event.halt.cancel', severity: 0, params: [],
    secondsAgo: (Date.now() - JANUARY.getTime()) / 1000 }])));

  test('a Spanish browser sees Spanish texts', () => withService(async (service) => {
    const { context, page } = await logPage(service, { locale: 'es-ES' });
    assert.equal(await textOf(page, '#log-title'), 'Registro de eventos');
    assert.deepEqual(await entries(page), [
      { severity: 'n', marker: '', text: 'Nodrix ha sido iniciado', hasTime: true },
    ]);
    assert.equal(await textOf(page, '#log-prev'), 'Anterior');
    assert.equal(await textOf(page, '#log-next'), 'Siguiente');
    assert.equal(await textOf(page, '#log-position'), 'Página 1 de 1');
    assert.equal(await textOf(page, '#dashboard-link'), 'Panel');
    await page.click('#log-clear');
    await page.waitForSelector('#confirm-dialog', { state: 'visible' });
    assert.match(await page.textContent('#confirm-text'), /No se puede deshacer/);
    assert.equal(await textOf(page, '#confirm-ok'), 'Borrar registro');
    await page.keyboard.press('Escape');
    await page.goto(service.url('dashboard.do'));
    assert.equal(await textOf(page, '#log-link'), 'Registro de eventos');
    await closeClean(context);
  }));

  test('the page fits a phone and a desktop', () => withService(async (service) => {
    for (const width of [375, 1280]) {
      const { context, page } = await logPage(service, { width, height: 800 });
      assert.equal((await entries(page)).length, SEEDED.length + 1);
      assert.ok(await fitsWidth(page), `the log page scrolls sideways at ${width} px`);
      for (const id of ['#log-prev', '#log-next', '#log-lines', '#log-clear']) {
        assert.ok(await page.isVisible(id), `${id} at ${width} px`);
      }
      // The log's card and the synchronisation's below it stand apart.
      const [log, sync] = await page.$$eval('main > .card', (cards) =>
        cards.map((card) => card.getBoundingClientRect()).map((box) => ({ top: box.top, bottom: box.bottom })));
      assert.ok(sync.top - log.bottom >= 8, `the cards touch at ${width} px: ${JSON.stringify([log, sync])}`);
      await screenshot(page, `log-${width}`);
      await page.click('#log-clear');
      await page.waitForSelector('#confirm-dialog', { state: 'visible' });
      assert.ok(await fitsWidth(page), `the dialog scrolls sideways at ${width} px`);
      await page.keyboard.press('Escape');
      await closeClean(context);
    }
  }, seed));
});
