'use strict';
// The switch editor in the browser (no log-in needed in these data folders):
// a switch of every condition and every period type made through the form
// and read back from the service's switch list, editing one, the checks made
// before posting in English and Spanish, the name clash the service reports,
// deleting switches from the dashboard, markup in a name, window sizes, the question before
// saving a switch that would act at once.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { closeClean, fitsWidth, launch, openContext, screenshot } = require('./support/browser');
const { waitFor, withService } = require('./support/service');

// Condition and period numbers of the stored switch.
const COND = { none: 0, time: 1, process: 2, idle: 3, ping: 4, tweet: 5, battery: 6 };
const PERIOD = { always: 0, date: 1, weekdays: 2, period: 3 };
const ACTION = { shutdown: 1, reboot: 2, sleep: 3 };

function storedSwitch(id, name, { version = 0, sync = false, period, cond }) {
  return {
    id, name, action: 1, paused: true, version, sync,
    period: period || { period: 0, startDate: '', endDate: '', days: '' },
    cond: cond || { condition: 1, hour: '03:00:00' },
  };
}

const machineHasBattery = () => {
  const root = '/sys/class/power_supply';
  try {
    return fs.readdirSync(root).some((name) =>
      fs.readFileSync(path.join(root, name, 'type'), 'utf8').trim() === 'Battery');
  } catch {
    return false;
  }
};

// The stored switches of the service, read from nodrix.cfg (none before the
// first is saved).
function storedSwitches(service) {
  try {
    return service.configGet('switch-data') || [];
  } catch (error) {
    if (/no key "switch-data"/.test(error.message)) return [];
    throw error;
  }
}
const storedNamed = (service, name) => storedSwitches(service).find((s) => s.name === name);

// A time of day typed as the page's clock shows it.
function typedTime(settings, hhmm) {
  if (settings.is24) return hhmm;
  const [h, m] = hhmm.split(':').map(Number);
  return `${String(h % 12 === 0 ? 12 : h % 12).padStart(2, '0')}:${String(m).padStart(2, '0')} ${h < 12 ? 'AM' : 'PM'}`;
}

const timeSettings = (page) => page.evaluate(() => window.NodrixPage.timesettings);
const overview = async (page) => (await page.textContent('#overview')).replace(/\s+/g, ' ').trim();

// Fills the editor from a description of the switch; only what is given is touched.
async function fillSwitch(page, sw) {
  const settings = await timeSettings(page);
  if (sw.name !== undefined) await page.fill('#sw-name', sw.name);
  if (sw.action) await page.selectOption('#sw-action', sw.action);
  if (sw.paused !== undefined) await page.setChecked('#sw-paused', sw.paused);
  if (sw.time) await page.check(`#time-${sw.time}`);
  // Date inputs: their value is an ISO date, whatever the browser shows.
  if (sw.date) await page.fill('#sw-date', sw.date);
  if (sw.start) await page.fill('#sw-date-start', sw.start);
  if (sw.end) await page.fill('#sw-date-end', sw.end);
  if (sw.days) {
    for (const day of ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday']) {
      await page.setChecked(`#day-${day}`, sw.days.includes(day));
    }
  }
  if (sw.condition) await page.selectOption('#sw-condition', sw.condition);
  if (sw.hour) await page.fill('#sw-time', typedTime(settings, sw.hour));
  if (sw.process) await page.fill('#sw-process', sw.process);
  if (sw.running !== undefined) await page.check(sw.running ? '#proc-running' : '#proc-notrunning');
  if (sw.idleTime) await page.fill('#sw-idle-time', sw.idleTime);
  if (sw.idleWho) await page.check(`#idle-${sw.idleWho}`);
  if (sw.idleUser !== undefined) await page.fill('#sw-idle-user', sw.idleUser);
  if (sw.pingHost) await page.fill('#sw-ping-host', sw.pingHost);
  if (sw.pingTime) await page.fill('#sw-ping-time', sw.pingTime);
  if (sw.tweetAccount) await page.fill('#sw-tweet-account', sw.tweetAccount);
  if (sw.tweetText) await page.fill('#sw-tweet-text', sw.tweetText);
  if (sw.battery) await page.fill('#sw-battery', sw.battery);
}

// Every condition and every period type at least once. All are paused, so
// that none fires while the test runs; the ping host is this computer.
const CREATED = [
  {
    form: { name: 'Nightly', action: 'shutdown', paused: true, time: 'always', condition: 'time', hour: '22:30' },
    overview: /The system will shut down This switch will be in effect all week, at precisely \S+ ?\S*$/,
    stored: { action: ACTION.shutdown, period: { period: PERIOD.always },
      cond: { condition: COND.time, hour: '22:30:00' } },
  },
  {
    form: { name: 'No backup', action: 'reboot', paused: true, time: 'date', date: '2099-12-24',
      condition: 'process', process: 'backup.sh', running: false },
    overview: /The system will restart .* all day Only if backup\.sh is not running/,
    stored: { action: ACTION.reboot, period: { period: PERIOD.date, startDate: /^2099-12-24/ },
      cond: { condition: COND.process, process: 'backup.sh', processRunning: false } },
  },
  {
    form: { name: 'Idle evenings', action: 'sleep', paused: true, time: 'weekdays',
      days: ['monday', 'wednesday', 'friday'], condition: 'idle', idleTime: '30', idleUser: 'root' },
    overview: /go to sleep This switch will be in effect Mondays, Wednesdays, Fridays, all day Only if user root is idle for 30 min/,
    stored: { action: ACTION.sleep, period: { period: PERIOD.weekdays, days: '1,3,5' },
      cond: { condition: COND.idle, idleTime: 30, idleUser: 'root', idleUserOnly: true } },
  },
  {
    form: { name: 'Router down', action: 'shutdown', paused: true, time: 'period', start: '2099-01-01',
      end: '2099-01-31', condition: 'ping', pingHost: '127.0.0.1', pingTime: '5' },
    overview: /in effect from \S+ to \S+, all day Only if 127\.0\.0\.1 is unreachable for 5 min/,
    stored: { action: ACTION.shutdown,
      period: { period: PERIOD.period, startDate: /^2099-01-01/, endDate: /^2099-01-31/, days: '' },
      cond: { condition: COND.ping, pingHost: '127.0.0.1', pingTime: 5 } },
  },
  {
    form: { name: 'Whenever', action: 'reboot', paused: true, time: 'always', condition: 'none' },
    overview: /The system will restart This switch will be always in effect No conditions/,
    stored: { action: ACTION.reboot, period: { period: PERIOD.always },
      cond: { condition: COND.none } },
  },
];

// Compares the stored switch with the expected members; a RegExp matches a text.
function assertStored(actual, expected, where) {
  for (const [key, value] of Object.entries(expected)) {
    if (value instanceof RegExp) {
      assert.match(String(actual?.[key]), value, `${where}.${key}`);
    } else if (value && typeof value === 'object') {
      assertStored(actual?.[key], value, `${where}.${key}`);
    } else {
      assert.equal(actual?.[key], value, `${where}.${key}`);
    }
  }
}

describe('switch editor', { timeout: 300000 }, () => {
  let browser;

  before(async () => {
    browser = await launch();
  });

  after(async () => {
    await browser?.close();
  });

  // A page of the service in a profile of its own; dialogs (alert) are
  // recorded and dismissed.
  async function open(service, address, options) {
    const context = await openContext(browser, options);
    const page = await context.newPage();
    page.dialogs = [];
    page.on('dialog', (dialog) => {
      page.dialogs.push(dialog.message());
      return dialog.dismiss();
    });
    await page.goto(service.url(address));
    return { context, page };
  }

  async function editor(service, address = 'new.do', options = {}) {
    const opened = await open(service, address, options);
    await opened.page.waitForFunction(() => document.getElementById('overview-action').textContent !== '');
    return opened;
  }

  async function save(page) {
    await Promise.all([page.waitForURL(/\/nodrix\/dashboard\.do$/), page.click('#edit-save')]);
  }

  test('makes a switch of every condition and period type', () => withService(async (service) => {
    for (const { form, overview: sentence, stored } of CREATED) {
      const { context, page } = await editor(service);
      await fillSwitch(page, form);
      assert.match(await overview(page), sentence, form.name);
      await save(page);
      assertStored(storedNamed(service, form.name), { ...stored, paused: true }, form.name);
      await page.waitForSelector('#switch-list li');
      await closeClean(context);
    }
    const names = storedSwitches(service).map((s) => s.name);
    assert.deepEqual(names.sort(), CREATED.map((c) => c.form.name).sort());
    assert.equal(service.eventIds().filter((id) => id === 'log-event.save.switch').length,
      CREATED.length);
  }));

  test('offers the battery only on a computer with one; keeps a battery switch', () => withService(async (service) => {
    const { context, page } = await editor(service, 'edit.do?id=4');
    const offered = await page.$$eval('#sw-condition option', (list) => list.map((o) => o.value));
    // The stored switch brings its own condition along even without a battery.
    assert.ok(offered.includes('battery'));
    assert.equal(await page.inputValue('#sw-battery'), '20');
    assert.match(await overview(page), /Only if battery charge is under 20%/);
    await fillSwitch(page, { battery: '15' });
    await save(page);
    assertStored(storedNamed(service, 'Low battery'),
      { id: 4, version: 1, cond: { condition: COND.battery, battertLevel: 15 } }, 'battery');
    await closeClean(context);

    const fresh = await editor(service);
    const newOffered = await fresh.page.$$eval('#sw-condition option', (list) => list.map((o) => o.value));
    assert.equal(newOffered.includes('battery'), machineHasBattery());
    await closeClean(fresh.context);
  }, (service) => service.configSet('switch-data', [storedSwitch(4, 'Low battery',
    { cond: { condition: COND.battery, battertLevel: 20 } })])));

  test('edits a switch from the dashboard: version up by one, the days of the form', () => withService(async (service) => {
    const { context, page } = await open(service, 'dashboard.do');
    await page.click('#switch-list a:text("Workdays")');
    await page.waitForURL(/\/nodrix\/edit\.do\?id=7$/);
    await page.waitForFunction(() => document.getElementById('overview-action').textContent !== '');
    const settings = await timeSettings(page);
    assert.equal(await page.inputValue('#sw-name'), 'Workdays');
    assert.equal(await page.inputValue('#sw-time'), typedTime(settings, '03:00'));
    assert.ok(await page.isChecked('#time-weekdays'));
    const days = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'];
    const checked = [];
    for (const day of days) if (await page.isChecked(`#day-${day}`)) checked.push(day);
    assert.deepEqual(checked, days.slice(0, 5));
    assert.match(await overview(page), /in effect on workdays, at precisely/);

    await fillSwitch(page, { name: 'Midweek', days: ['tuesday', 'wednesday', 'saturday'], hour: '04:15' });
    await save(page);
    const list = storedSwitches(service);
    assert.equal(list.length, 1);
    // It keeps its part in synchronisation.
    assertStored(list[0], { id: 7, name: 'Midweek', version: 3, sync: true,
      period: { period: PERIOD.weekdays, days: '2,3,6' },
      cond: { condition: COND.time, hour: '04:15:00' } }, 'edited');
    await closeClean(context);
  }, (service) => service.configSet('switch-data', [storedSwitch(7, 'Workdays', {
    version: 2, sync: true,
    period: { period: PERIOD.weekdays, startDate: '', endDate: '', days: '1,2,3,4,5' },
  })])));

  // A time of day ends the period's sentence; every other condition has a line of its own, and
  // only the lack of one reads "No conditions".
  test('the overview says "No conditions" only without a condition', () => withService(async (service) => {
    const { context, page } = await editor(service);
    const none = await page.evaluate(() => window.NodrixMessages.overview_cond_none);
    assert.equal(none, 'No conditions');
    const conditions = await page.$$eval('#sw-condition option', (list) => list.map((o) => o.value));
    assert.ok(conditions.length >= 6, conditions.join());
    for (const condition of conditions) {
      await page.selectOption('#sw-condition', condition);
      assert.equal((await overview(page)).includes(none), condition === 'none', condition);
      assert.equal(await page.isVisible('#overview-condition'), condition !== 'time', condition);
    }
    await fillSwitch(page, { condition: 'time', hour: '22:30' });
    assert.match(await overview(page), /in effect all week, at precisely \S+ ?\S*$/);
    await closeClean(context);
  }));

  // Days of the week picked by hand: none is ticked before, so Monday to Friday is the working
  // week, for a new switch and for one that had another period.
  test('the days of the week start unticked', () => withService(async (service) => {
    const days = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday'];
    for (const address of ['new.do', 'edit.do?id=3']) {
      const { context, page } = await editor(service, address);
      await page.check('#time-weekdays');
      assert.equal(await page.locator('#sw-days input:checked').count(), 0, address);
      for (const day of days) await page.click(`#day-${day}`);
      assert.match(await overview(page), /in effect on workdays/, address);
      await fillSwitch(page, { name: `Office ${address}`, paused: true, hour: '05:00' });
      await save(page);
      assertStored(storedNamed(service, `Office ${address}`),
        { period: { period: PERIOD.weekdays, days: '1,2,3,4,5' } }, address);
      await closeClean(context);
    }
  }, (service) => service.configSet('switch-data', [storedSwitch(3, 'Always', {})])));

  // Each case: what is typed, the field that gets the focus and the error in
  // both languages. Nothing is posted.
  const CHECKS = [
    { form: { name: '' }, field: '#sw-name',
      en: 'Enter a name for this switch.', es: 'Introduce un nombre para este interruptor.' },
    { form: { name: 'Late', condition: 'time', hour: '' }, field: '#sw-time',
      en: 'Enter a time.', es: 'Introduce una hora.' },
    { form: { name: 'Late', condition: 'time' }, rawTime: '25:61', field: '#sw-time',
      en: 'Invalid time.', es: 'Hora no válida.' },
    { form: { name: 'Late', time: 'weekdays', days: [] }, field: '#day-monday',
      en: 'Select one --or more-- week days.', es: 'Selecciona uno --o más-- días de la semana.' },
    { form: { name: 'Late', time: 'period', start: '2099-02-01', end: '2099-01-01' }, field: '#sw-date-end',
      en: 'Double-check the start and end dates.', es: 'Revisa las fechas de inicio y de fin.' },
    { form: { name: 'Late', condition: 'process', process: 'NodrixHelper' }, field: '#sw-process',
      en: 'Entered executable is not safe.', es: 'El ejecutable introducido no es seguro.' },
    { form: { name: 'Late', condition: 'ping', pingHost: '127.0.0.1' }, field: '#sw-ping-time',
      en: 'Enter a time in the No Response Time box, in minutes.',
      es: 'Introduce un tiempo en minutos en el cuadro Tiempo sin respuesta.' },
  ];

  for (const [language, locale] of [['en', 'en-US'], ['es', 'es-ES']]) {
    test(`checks the form before posting (${language})`, () => withService(async (service) => {
      const { context, page } = await editor(service, 'new.do', { locale });
      const posts = [];
      page.on('request', (r) => r.url().includes('saveSwitch.do') && posts.push(r.postData()));
      for (const { form, rawTime, field, [language]: message } of CHECKS) {
        await page.reload();
        await page.waitForFunction(() => document.getElementById('overview-action').textContent !== '');
        await fillSwitch(page, form);
        if (rawTime) await page.fill('#sw-time', rawTime);
        await page.click('#edit-save');
        await page.waitForSelector('#edit-error', { state: 'visible' });
        assert.equal((await page.textContent('#edit-error')).trim(), message);
        assert.ok(await page.$eval(field, (e) => e === document.activeElement), `focus on ${field}`);
        assert.equal(await page.getAttribute(field, 'aria-invalid'), 'true');
      }
      assert.deepEqual(posts, []);
      assert.deepEqual(storedSwitches(service), []);
      if (language === 'es') {
        await fillSwitch(page, { name: 'Noche', condition: 'time', hour: '23:05' });
        assert.match(await overview(page), /El sistema va a apagarse .*exactamente a las/);
      }
      await closeClean(context);
    }));
  }

  // The date fields are date inputs: the browser writes their dates its own way, their value is
  // an ISO date. The overview and the dashboard write dates as the page's language does.
  for (const { locale, written, listed } of [
    { locale: 'en-US', written: /in effect 12\/24\/2099, all day/, listed: /12\/24\/2099/ },
    { locale: 'es-ES', written: /activo 24\/12\/2099, todo el día/, listed: /24\/12\/2099/ },
  ]) {
    test(`saves the ISO date of a date input (${locale})`, () => withService(async (service) => {
      const { context, page } = await editor(service, 'new.do', { locale });
      const types = await page.$$eval('#sw-date, #sw-date-start, #sw-date-end',
        (inputs) => inputs.map((input) => input.type));
      assert.deepEqual(types, ['date', 'date', 'date']);
      await fillSwitch(page, { name: 'Eve', paused: true, time: 'date', date: '2099-12-24', condition: 'none' });
      assert.match(await overview(page), written);
      await save(page);
      assertStored(storedNamed(service, 'Eve'),
        { period: { period: PERIOD.date, startDate: /^2099-12-24/ } }, 'Eve');
      await page.waitForSelector('#switch-list li');
      assert.match(await page.textContent('#switch-list'), listed);
      await page.click('#switch-list a:text("Eve")');
      await page.waitForFunction(() => document.getElementById('overview-action').textContent !== '');
      assert.equal(await page.inputValue('#sw-date'), '2099-12-24');
      assert.match(await overview(page), written);
      await closeClean(context);
    }));
  }

  test('shows the name clash and the service\'s refusals; a switch deleted meanwhile', () => withService(async (service) => {
    const { context, page } = await editor(service);
    await fillSwitch(page, { name: 'BACKUP', paused: true, condition: 'time', hour: '05:00' });
    await page.click('#edit-save');
    await page.waitForSelector('#edit-error', { state: 'visible' });
    assert.equal((await page.textContent('#edit-error')).trim(),
      'The name BACKUP is already used by another switch.');
    assert.match(page.url(), /new\.do$/);
    assert.equal(await page.getAttribute('#sw-name', 'aria-invalid'), 'true');

    // A tweet switch needs a linked Twitter account; there is none here.
    await fillSwitch(page, { name: 'Tweeted', condition: 'tweet', tweetAccount: 'someone',
      tweetText: 'shut down now' });
    assert.match(await overview(page), /Only if shut down now is tweeted/);
    await page.click('#edit-save');
    await page.waitForFunction(() => /Twitter/.test(document.getElementById('edit-error').textContent));
    assert.equal((await page.textContent('#edit-error')).trim(), 'Could not authenticate Twitter account.');
    assert.ok(await page.$eval('#sw-tweet-account', (e) => e === document.activeElement));

    // The service's own check of the process, past the page's (which a
    // script could skip): posted directly with the page's session.
    const answer = await page.evaluate(() => window.Nodrix.post('saveSwitch.do', {
      id: '-1', name: 'Sneaky', action: 'shutdown', condition: 'process', process: 'NODRIX',
      processRunning: 'true', time: 'always', paused: 'true',
    }).then((a) => a, (e) => ({ status: e.status })));
    assert.deepEqual(answer, { ok: false, fail: 'processiswhitelist' });
    assert.equal(storedSwitches(service).length, 1);

    // Deleted on another page while it is edited here: the page says so, and
    // the next save makes it anew.
    const edit = await context.newPage();
    await edit.goto(service.url('edit.do?id=1'));
    await edit.waitForFunction(() => document.getElementById('overview-action').textContent !== '');
    assert.equal(await edit.isVisible('#edit-notfound'), false);
    await page.evaluate(() => window.Nodrix.post('deleteSwitch.do', { switches: '1' }));
    await edit.click('#edit-save');
    await edit.waitForSelector('#edit-notfound', { state: 'visible' });
    assert.equal((await edit.textContent('#edit-error')).trim(),
      'This switch does not exist any more. Saving creates a new switch.');
    assert.deepEqual(storedSwitches(service), []);
    await save(edit);
    const remade = storedSwitches(service);
    assert.deepEqual(remade.map((s) => s.name), ['Backup']);
    assert.notEqual(remade[0].id, 1);
    await closeClean(context);
  }, (service) => service.configSet('switch-data', [storedSwitch(1, 'Backup', {})])));

  // A save that got no answer or an error status says so below Save, which is ready again with
  // its own label; nothing is stored until a save gets through.
  test('a failed save says so and Save works again', () => withService(async (service) => {
    const { context, page } = await editor(service);
    // Paused, so that the question about a switch that would act at once never comes, whatever
    // the time of the run.
    await fillSwitch(page, { name: 'Later', paused: true, condition: 'time', hour: '05:00' });
    const label = (await page.textContent('#edit-save')).trim();
    const failed = await page.getAttribute('#edit-error', 'data-failed');
    assert.ok(failed);
    const failures = [
      ['no answer', (route) => route.abort('connectionrefused')],
      ['an error status', (route) => route.fulfill({ status: 500, body: '{}' })],
    ];
    for (const [what, fail] of failures) {
      await page.route('**/nodrix/saveSwitch.do', fail);
      await page.click('#edit-save');
      await page.waitForSelector('#edit-error', { state: 'visible' });
      assert.equal((await page.textContent('#edit-error')).trim(), failed, what);
      assert.ok(await page.isEnabled('#edit-save'), what);
      assert.equal((await page.textContent('#edit-save')).trim(), label, what);
      assert.match(page.url(), /new\.do$/, what);
      await page.unroute('**/nodrix/saveSwitch.do');
    }
    assert.deepEqual(storedSwitches(service), []);
    await save(page);
    assert.deepEqual(storedSwitches(service).map((s) => s.name), ['Later']);
    await closeClean(context);
  }));

  // The report: Reboot, always, a program that is not running: Save restarted the computer in
  // the same second. Now nothing is stored until the user confirms the question, by keyboard
  // here, and then the first evaluation restarts it.
  test('asks before saving a switch that would act at once', () => withService(async (service) => {
    const form = { name: 'After the backup', action: 'reboot', time: 'always', condition: 'process',
      process: 'rsync-of-a-nodrix-test', running: false };
    const { context, page } = await editor(service);
    const posts = [];
    page.on('request', (r) => r.url().includes('saveSwitch.do') && posts.push(r.postData()));
    await fillSwitch(page, form);
    await page.click('#edit-save');
    await page.waitForSelector('#confirm-dialog', { state: 'visible' });
    assert.equal((await page.textContent('#confirm-text')).trim(),
      'This condition holds now: the computer will restart as soon as you save.');
    assert.equal((await page.textContent('#confirm-ok')).trim(), 'Save and restart now');
    assert.ok(await page.$eval('#confirm-cancel', (e) => e === document.activeElement),
      'the safe choice has the focus');
    assert.deepEqual(storedSwitches(service), []);
    assert.deepEqual(service.powerActions(), []);
    await screenshot(page, 'editor-fires-now-1280');

    // Escape keeps the form as it is, with the focus back on Save.
    await page.keyboard.press('Escape');
    await page.waitForSelector('#confirm-dialog', { state: 'hidden' });
    assert.ok(await page.$eval('#edit-save', (e) => e === document.activeElement));
    assert.match(page.url(), /new\.do$/);
    assert.equal(await page.inputValue('#sw-name'), form.name);
    assert.deepEqual(storedSwitches(service), []);

    // Saved again and confirmed, by keyboard alone.
    await page.keyboard.press('Enter');
    await page.waitForSelector('#confirm-dialog', { state: 'visible' });
    await page.keyboard.press('Tab');
    assert.ok(await page.$eval('#confirm-ok', (e) => e === document.activeElement));
    await Promise.all([page.waitForURL(/\/nodrix\/dashboard\.do$/), page.keyboard.press('Enter')]);
    assert.equal(posts.length, 3);
    assert.ok(posts.slice(0, 2).every((p) => !/confirmFiresNow/.test(p)), posts.join('\n'));
    assert.match(posts[2], /(^|&)confirmFiresNow=true(&|$)/);
    assertStored(storedNamed(service, form.name), { action: ACTION.reboot, paused: false,
      period: { period: PERIOD.always },
      cond: { condition: COND.process, process: form.process, processRunning: false } }, 'confirmed');
    const actions = await waitFor(() => {
      const logged = service.powerActions();
      return logged.length > 0 && logged;
    }, 60000);
    assert.ok(actions, 'the confirmed switch never acted');
    assert.deepEqual(actions.map((a) => a.action), ['restart']);
    await closeClean(context);
  }));

  test('asks in Spanish on a phone; Cancel stores nothing', () => withService(async (service) => {
    const { context, page } = await editor(service, 'new.do', { locale: 'es-ES', width: 375, height: 800 });
    await fillSwitch(page, { name: 'Ya', action: 'shutdown', time: 'always', condition: 'none' });
    await page.click('#edit-save');
    await page.waitForSelector('#confirm-dialog', { state: 'visible' });
    assert.equal((await page.textContent('#confirm-text')).trim(),
      'Esta condición se cumple ahora: el equipo se apagará en cuanto guardes.');
    assert.equal((await page.textContent('#confirm-ok')).trim(), 'Guardar y apagar ahora');
    assert.equal((await page.textContent('#confirm-title')).trim(), 'Este interruptor actuaría de inmediato');
    assert.ok(await fitsWidth(page), 'the question scrolls sideways at 375 px');
    await screenshot(page, 'editor-fires-now-es-375');
    await page.click('#confirm-cancel');
    await page.waitForSelector('#confirm-dialog', { state: 'hidden' });
    assert.match(page.url(), /new\.do$/);
    assert.deepEqual(storedSwitches(service), []);
    assert.deepEqual(service.powerActions(), []);
    await closeClean(context);
  }));

  // A new installation has no countdown: the overview warns, and its link leads to the setting.
  test('warns while switches act without a countdown', () => withService(async (service) => {
    const { context, page } = await editor(service, 'new.do', { locale: 'es-ES', width: 375 });
    assert.equal((await page.textContent('#overview-nocountdown strong')).trim(),
      'Sin cuenta atrás: el equipo actuará sin avisar.');
    assert.ok(await fitsWidth(page), 'the warning scrolls sideways at 375 px');
    await closeClean(context);

    const english = await editor(service);
    const warned = english.page;
    assert.ok(await warned.isVisible('#overview-nocountdown'));
    assert.equal((await warned.textContent('#overview-nocountdown strong')).trim(),
      'No countdown: the computer will act without warning.');
    await Promise.all([warned.waitForURL(/settings\.do#allowUserCancel$/),
      warned.click('#nocountdown-link')]);
    await warned.waitForFunction(() => window.NodrixPage && window.NodrixPage.page === 'settings');
    assert.equal(await warned.isChecked('#allowUserCancel'), false);
    assert.match(await warned.textContent('#allowUserCancel-hint'),
      /count down 60 seconds with a Cancel button, and the computer acts only if nobody cancels/);
    await warned.check('#allowUserCancel');
    await warned.click('#settings-save');
    await warned.waitForSelector('#settings-notice', { state: 'visible' });
    assert.equal(service.configGet('nodrix.settings')['allow.user.cancel.shutdown'], true);
    await warned.goto(service.url('new.do'));
    await warned.waitForFunction(() => document.getElementById('overview-action').textContent !== '');
    assert.equal(await warned.locator('#overview-nocountdown').count(), 0);
    await closeClean(english.context);
  }));

  // The idle condition waits for every logged-on user, or for one user of this computer; the
  // service refuses a name the computer does not know.
  test('the idle condition: every logged-on user or one user of this computer', () => withService(async (service) => {
    const { context, page } = await editor(service);
    const posts = [];
    page.on('request', (r) => r.url().includes('saveSwitch.do') && posts.push(r.postData()));
    await fillSwitch(page, { name: 'Away', paused: true, condition: 'idle', idleTime: '20' });
    assert.ok(await page.isChecked('#idle-any'), 'a new switch waits for every user');
    assert.match(await overview(page), /Only if every logged-on user is idle for 20 min$/);

    // "This user:" without a name: the page asks for one.
    await page.check('#idle-one');
    assert.match(await overview(page), /Only if user … is idle for 20 min$/);
    await page.click('#edit-save');
    await page.waitForSelector('#edit-error', { state: 'visible' });
    assert.equal((await page.textContent('#edit-error')).trim(), 'Enter the name of the user who must be idle.');
    assert.ok(await page.$eval('#sw-idle-user', (e) => e === document.activeElement));
    assert.deepEqual(posts, []);

    // Typing a name chooses that user; one this computer does not have is refused by the service.
    await page.check('#idle-any');
    await page.fill('#sw-idle-user', 'no-such-user-of-nodrix');
    assert.ok(await page.isChecked('#idle-one'));
    assert.match(await overview(page), /Only if user no-such-user-of-nodrix is idle for 20 min$/);
    await page.click('#edit-save');
    await page.waitForFunction(() => /no-such-user/.test(document.getElementById('edit-error').textContent));
    assert.equal((await page.textContent('#edit-error')).trim(),
      'There is no user no-such-user-of-nodrix on this computer.');
    assert.ok(await page.$eval('#sw-idle-user', (e) => e === document.activeElement));
    assert.equal(await page.getAttribute('#sw-idle-user', 'aria-invalid'), 'true');
    assert.match(posts[0], /(^|&)idleUser=no-such-user-of-nodrix(&|$)/);
    assert.deepEqual(storedSwitches(service), []);
    await screenshot(page, 'editor-idle-unknown-user-1280');

    await page.fill('#sw-idle-user', 'root');
    await save(page);
    assertStored(storedNamed(service, 'Away'),
      { cond: { condition: COND.idle, idleTime: 20, idleUser: 'root', idleUserOnly: true } }, 'root');
    await page.waitForSelector('#switch-list li');
    assert.match(await page.textContent('#switch-list'), /If user root is idle for 20 min/);

    // Edited back to every user: the name is not posted.
    await page.click('#switch-list a:text("Away")');
    await page.waitForURL(/\/nodrix\/edit\.do\?id=\d+$/);
    await page.waitForFunction(() => document.getElementById('overview-action').textContent !== '');
    assert.ok(await page.isChecked('#idle-one'));
    assert.equal(await page.inputValue('#sw-idle-user'), 'root');
    await screenshot(page, 'editor-idle-user-1280');
    await fillSwitch(page, { idleWho: 'any' });
    assert.match(await overview(page), /Only if every logged-on user is idle for 20 min$/);
    await save(page);
    assertStored(storedNamed(service, 'Away'),
      { cond: { condition: COND.idle, idleTime: 20, idleUser: '', idleUserOnly: false } }, 'every user');
    assert.match(posts[posts.length - 1], /(^|&)idleUser=(&|$)/);
    await closeClean(context);
  }));

  // A switch stored by the previous release names a user without the flag: it always waited for
  // every user, and the editor says so.
  test('an idle switch of the previous release waits for every user (Spanish, 375 px)', () => withService(async (service) => {
    const { context, page } = await editor(service, 'edit.do?id=5', { locale: 'es-ES', width: 375, height: 900 });
    assert.ok(await page.isChecked('#idle-any'));
    assert.equal(await page.inputValue('#sw-idle-user'), '');
    assert.match(await overview(page),
      /Solo si todos los usuarios con sesión iniciada están inactivos durante 15 min$/);
    assert.equal((await page.textContent('.idle-who legend')).trim(), 'Quién debe estar inactivo');
    await fillSwitch(page, { idleUser: 'root' });
    assert.match(await overview(page), /Solo si el usuario root está inactivo durante 15 min$/);
    assert.ok(await fitsWidth(page), 'the idle condition scrolls sideways at 375 px');
    await screenshot(page, 'editor-idle-es-375');
    await closeClean(context);
  }, (service) => service.configSet('switch-data', [storedSwitch(5, 'Siesta', {
    cond: { condition: COND.idle, idleTime: 15, idleUser: 'ana' } })])));

  test('a name with markup shows as text', () => withService(async (service) => {
    const name = '<img src=x onerror=alert(1)>';
    const { context, page } = await editor(service);
    await fillSwitch(page, { name, paused: true, condition: 'process', process: '<b>x</b>' });
    assert.match(await overview(page), /Only if <b>x<\/b> is running/);
    await save(page);
    await page.waitForSelector('#switch-list li');
    assert.equal((await page.textContent('#switch-list .switch-name')).trim(), name);
    assert.equal(await page.locator('#switch-list img').count(), 0);
    await page.click('#switch-list .switch-name a');
    await page.waitForURL(/edit\.do\?id=\d+$/);
    await page.waitForFunction(() => document.getElementById('overview-action').textContent !== '');
    assert.equal(await page.inputValue('#sw-name'), name);
    assert.equal(await page.locator('main img').count(), 0);
    assert.deepEqual(page.dialogs, []);
    await closeClean(context);
  }));

  test('deletes two switches at once, then all', () => withService(async (service) => {
    const { context, page } = await open(service, 'dashboard.do');
    await page.waitForSelector('#switch-list li');
    assert.ok(await page.isDisabled('#switch-delete'));
    await page.check('#switch-list li[data-switch-id="1"] input[type="checkbox"]');
    await page.check('#switch-list li[data-switch-id="3"] input[type="checkbox"]');
    // Declined first: nothing goes.
    await page.click('#switch-delete');
    await page.waitForSelector('#confirm-dialog', { state: 'visible' });
    assert.match(await page.textContent('#confirm-text'), /\(2\)/);
    await page.click('#confirm-cancel');
    assert.equal(storedSwitches(service).length, 3);

    await page.click('#switch-delete');
    await page.click('#confirm-ok');
    await page.waitForFunction(() => document.querySelectorAll('#switch-list li').length === 1);
    assert.deepEqual(storedSwitches(service).map((s) => s.name), ['Two']);
    assert.equal(service.eventIds().filter((id) => id === 'log-event.delete.switch').length, 2);

    await page.click('#switch-delete-all');
    await page.click('#confirm-ok');
    await page.waitForSelector('#no-switches', { state: 'visible' });
    assert.deepEqual(storedSwitches(service), []);
    assert.ok(await waitFor(() => service.eventIds().includes('log-event.clear.switches')));
    await page.reload();
    await page.waitForSelector('#no-switches', { state: 'visible' });
    await closeClean(context);
  }, (service) => service.configSet('switch-data',
    [storedSwitch(1, 'One', {}), storedSwitch(2, 'Two', {}), storedSwitch(3, 'Three', {})])));

  test('the editor fits a phone and a desktop', () => withService(async (service) => {
    const shots = [
      ['time', 'edit.do?id=1'],
      ['process', 'edit.do?id=2'],
      ['ping', 'edit.do?id=3'],
    ];
    for (const width of [375, 1280]) {
      for (const [kind, address] of shots) {
        const { context, page } = await editor(service, address, { width, height: 900 });
        assert.ok(await fitsWidth(page), `the ${kind} editor scrolls sideways at ${width} px`);
        assert.ok(await page.isVisible('#edit-save'));
        await screenshot(page, `editor-${kind}-${width}`);
        await closeClean(context);
      }
      const { context, page } = await editor(service, 'new.do', { width, height: 900 });
      await fillSwitch(page, { name: '', time: 'period' });
      await page.click('#edit-save');
      await page.waitForSelector('#edit-error', { state: 'visible' });
      assert.ok(await fitsWidth(page), `the editor with an error scrolls sideways at ${width} px`);
      await screenshot(page, `editor-error-${width}`);
      await closeClean(context);
    }
  }, (service) => service.configSet('switch-data', [
    storedSwitch(1, 'Night shutdown', {}),
    storedSwitch(2, 'After the backup', { period: { period: PERIOD.weekdays, startDate: '', endDate: '', days: '1,2,3,4,5' },
      cond: { condition: COND.process, process: 'backup-with-a-rather-long-name.sh', processRunning: false } }),
    storedSwitch(3, 'Router down for long', { period: { period: PERIOD.period, startDate: '2099-01-01', endDate: '2099-03-31', days: '' },
      cond: { condition: COND.ping, pingHost: 'localhost', pingTime: 10 } }),
  ])));
});
