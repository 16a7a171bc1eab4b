'use strict';
// The dashboard's "Wake up" card: an entry added by keyboard, listed with the next wake-up and
// the clock alarm (a file of the test's data folder), removed again; refused input shows the
// service's message at the field at fault.
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');
const { closeClean, fitsWidth, launch, openDashboard, screenshot } = require('./support/browser');
const { withService } = require('./support/service');

const SHORT_DAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
// The labels of the card's weekday boxes, as the switch editor writes them.
const BOX_LABELS = ['Sun', 'Mon', 'Tues', 'Wed', 'Thurs', 'Fri', 'Sat'];
const PLURAL_DAYS = ['Sundays', 'Mondays', 'Tuesdays', 'Wednesdays', 'Thursdays', 'Fridays',
  'Saturdays'];

// Tomorrow at 07:00 local time: the next wake-up of an entry for tomorrow's weekday.
function tomorrowAtSeven() {
  const now = new Date();
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 7, 0, 0);
}

// The card's value of a weekday box: 1 = Monday ... 7 = Sunday.
function boxValue(date) {
  return String(date.getDay() === 0 ? 7 : date.getDay());
}

async function entries(page) {
  return page.$$eval('#wake-list li', (list) => list.map((li) => li.querySelector('.wake-entry').textContent));
}

describe('wake-up card', { timeout: 240000 }, () => {
  let browser;

  before(async () => {
    browser = await launch();
  });

  after(async () => {
    await browser?.close();
  });

  const withAlarmFile = (service) => {
    service.configSet('rtc.wakealarm.path', service.file('wakealarm'));
  };

  test('an entry added by keyboard is listed, sets the next wake-up and is removed again', () => withService(async (service) => {
    const { context, page } = await openDashboard(browser, service);
    assert.equal(await page.textContent('#wake-next'), 'No wake-up scheduled');
    assert.ok(await page.isVisible('#wake-empty'));
    assert.equal(await page.isVisible('#wake-list'), false);

    const wake = tomorrowAtSeven();
    const box = page.locator(`#wake-days input[value="${boxValue(wake)}"]`);
    // The boxes and the time field are named by their labels.
    assert.equal(await page.getByRole('checkbox', { name: BOX_LABELS[wake.getDay()], exact: true })
      .getAttribute('value'), boxValue(wake));
    assert.equal(await page.getByLabel('Time').getAttribute('id'), 'wake-hour');
    await box.focus();
    await page.keyboard.press('Space');
    await page.fill('#wake-hour', '07:00');
    await page.focus('#wake-hour');
    await page.keyboard.press('Enter');

    const next = `Next wake-up: ${SHORT_DAYS[wake.getDay()]} 07:00 AM`;
    await page.waitForFunction((text) => document.getElementById('wake-next').textContent === text, next);
    assert.deepEqual(await entries(page), [`${PLURAL_DAYS[wake.getDay()]} 07:00 AM`]);
    assert.equal(await page.isVisible('#wake-empty'), false);
    assert.equal(await box.isChecked(), false, 'the days are cleared for the next entry');
    assert.equal(await page.isVisible('#wake-error'), false);
    assert.deepEqual(service.configGet('wake-data'),
      [{ days: boxValue(wake), hour: '07:00:00' }]);
    assert.equal(service.read('wakealarm'), `0\n${wake.getTime() / 1000}\n`);
    assert.ok(service.eventIds().includes('log-event.save.wake'));

    // A second entry; the first one's Remove button is named by its entry.
    await page.check('#wake-days input[value="6"]');
    await page.check('#wake-days input[value="7"]');
    await page.fill('#wake-hour', '09:30');
    await page.focus('#wake-add');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#wake-list li:nth-child(2)');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'wake-add',
      'Add keeps the focus');
    assert.equal((await entries(page))[1], 'Saturdays and Sundays 09:30 AM');
    assert.ok(await fitsWidth(page));
    await screenshot(page, 'dashboard-wakeup');

    await page.getByRole('button', { name: `Remove wake-up ${PLURAL_DAYS[wake.getDay()]}, 07:00 AM` })
      .click();
    await page.waitForFunction(() => document.querySelectorAll('#wake-list li').length === 1);
    assert.deepEqual(await entries(page), ['Saturdays and Sundays 09:30 AM']);
    assert.equal(await page.evaluate(() => document.activeElement.closest('#wake-list li') !== null),
      true, 'the focus stays on the list');
    assert.match(await page.textContent('#wake-next'), /^Next wake-up: (Sat|Sun) 09:30 AM$/);

    await page.click('#wake-list button');
    await page.waitForSelector('#wake-empty:not([hidden])');
    assert.equal(await page.textContent('#wake-next'), 'No wake-up scheduled');
    assert.equal(await page.evaluate(() => document.activeElement.name), 'wake-day');
    assert.deepEqual(service.configGet('wake-data'), []);
    assert.equal(service.read('wakealarm'), '0\n', 'an empty schedule clears the alarm');
    await closeClean(context);
  }, withAlarmFile));

  test('refused input shows its message at the field at fault and changes nothing', () => withService(async (service) => {
    const cases = [
      { locale: 'en-US', days: [], hour: '07:00', focus: 'wake-day', invalid: 'false',
        message: 'Choose at least one day.' },
      { locale: 'en-US', days: ['1'], hour: '', focus: 'hour', invalid: 'true',
        message: 'Enter a time such as 07:00.' },
      { locale: 'es-ES', width: 375, days: [], hour: '07:00', focus: 'wake-day', invalid: 'false',
        message: 'Elija al menos un día.' },
    ];
    for (const c of cases) {
      const { context, page } = await openDashboard(browser, service,
        { locale: c.locale, width: c.width });
      for (const day of c.days) {
        await page.check(`#wake-days input[value="${day}"]`);
      }
      await page.fill('#wake-hour', c.hour);
      await page.click('#wake-add');
      await page.waitForSelector('#wake-error:not([hidden])');
      assert.equal(await page.textContent('#wake-error'), c.message, c.message);
      assert.equal(await page.evaluate(() => document.activeElement.name), c.focus, c.message);
      assert.equal(await page.getAttribute('#wake-hour', 'aria-invalid'), c.invalid, c.message);
      assert.equal(await page.isVisible('#wake-empty'), true, c.message);
      assert.equal(await page.isVisible('#dash-error'), false, c.message);
      assert.ok(await fitsWidth(page), c.message);
      if (c.width) {
        await screenshot(page, 'dashboard-wakeup-refused-375');
      }
      await closeClean(context);
    }
    assert.equal(service.read('wakealarm'), '', 'the alarm was never set');
    assert.equal(service.eventIds().includes('log-event.save.wake'), false);
  }, withAlarmFile));

  test('a removal of an entry that is gone says so and shows the schedule as it is', () => withService(async (service) => {
    const { context, page } = await openDashboard(browser, service);
    await page.check('#wake-days input[value="3"]');
    await page.click('#wake-add');
    await page.waitForSelector('#wake-list li');
    // Another page removed it meanwhile.
    const other = await context.newPage();
    await other.goto(service.url('dashboard.do'));
    await other.click('#wake-list button');
    await other.waitForSelector('#wake-empty:not([hidden])');
    await other.close();

    await page.click('#wake-list button');
    await page.waitForSelector('#wake-error:not([hidden])');
    assert.equal(await page.textContent('#wake-error'), 'That entry was already removed.');
    assert.ok(await page.isVisible('#wake-empty'));
    assert.equal(await page.textContent('#wake-next'), 'No wake-up scheduled');
    await closeClean(context);
  }, withAlarmFile));
});
