'use strict';
// The dashboard's "Computers" section: the other computers of the peer network
// as the service's sync.dat knows them (no multicast between services of one
// machine), their power buttons and the answer of a computer that is off.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { after, before, describe, test } = require('node:test');
const { closeClean, fitsWidth, launch, openDashboard, screenshot } = require('./support/browser');
const { withService } = require('./support/service');

const DAY_MS = 86400000;
// Port 9 (discard) on loopback addresses: nothing answers there.
const NOBODY_PORT = 9;

// A time as sync.dat stores it: days since 1899-12-30, local time, marked by a tab.
function storedTime(ms) {
  const local = ms - new Date(ms).getTimezoneOffset() * 60000;
  return `\t${local / DAY_MS + 25569}`;
}

// One computer: in the registry of the synchronisation and in the discovery's table with the
// status of its last check.
function peer(id, name, host, status, seenMs, mac = []) {
  return {
    registry: { id, hs: name, ip: host, p: NOBODY_PORT, lc: storedTime(seenMs), v: '', mac },
    table: {
      id, nm: name, ls: storedTime(seenMs), vf: true, st: status,
      ep: [{ h: host, p: NOBODY_PORT, l: storedTime(seenMs), v: true, s: status, d: 3 }],
    },
  };
}

function writeSyncData(service, peers) {
  const data = { peers: {}, p2p: {} };
  for (const { registry, table } of peers) {
    data.peers[registry.id] = registry;
    data.p2p[table.id] = table;
  }
  fs.writeFileSync(service.file('sync.dat'), JSON.stringify(data));
}

async function rows(page) {
  return page.$$eval('#computer-list li', (list) => list.map((li) => ({
    name: li.querySelector('.switch-name').textContent,
    address: li.querySelector('.computer-address').textContent,
    state: li.querySelector('.badge').textContent,
    seen: li.querySelector('.computer-seen').textContent,
    buttons: Array.from(li.querySelectorAll('button'), (b) => b.dataset.action),
  })));
}

describe('computers', { timeout: 240000 }, () => {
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

  test('without other computers one line says how to make them appear', () => withService(async (service) => {
    const { context, page } = await dashboard(service);
    assert.ok(await page.isVisible('#computers-title'));
    assert.match(await page.textContent('#no-computers'), /turn on the synchronisation/);
    assert.ok(await page.isVisible('#no-computers'));
    assert.equal(await page.isVisible('#computer-list'), false);
    await closeClean(context);
  }));

  test('each computer has its row; one that is off answers with a clear failure', () => withService(async (service) => {
    const { context, page } = await dashboard(service);
    await page.waitForSelector('#computer-list li');
    const ACTIONS = ['shutdown', 'reboot', 'sleep', 'shutdown10min', 'reboot10min', 'sleep10min',
      'cancel'];
    const shown = await rows(page);
    assert.deepEqual(shown.map(({ name, address, state, buttons }) => ({ name, address, state, buttons })), [
      { name: 'office', address: '127.0.0.2', state: 'Online', buttons: ACTIONS },
      { name: 'workshop <b>2</b>', address: '127.0.0.3', state: 'Offline', buttons: ['wake', ...ACTIONS] },
    ], 'by name, the name as text; Wake for one that is off and told its MAC address');
    assert.match(shown[0].seen, /^Last seen: \(Today\) /);
    assert.match(shown[1].seen, /^Last seen: \(Yesterday\) /);
    assert.equal(await page.isVisible('#no-computers'), false);

    const workshop = page.locator('#computer-list li', { hasText: 'workshop' });
    // An immediate action asks first, as the own buttons do: declined, nothing is sent.
    await workshop.locator('button[data-action="reboot"]').click();
    await page.waitForSelector('#confirm-dialog[open]');
    assert.equal(await page.textContent('#confirm-text'), 'Reboot on “workshop <b>2</b>”?');
    await page.click('#confirm-cancel');
    assert.equal(await workshop.locator('.computer-result').isVisible(), false);

    await workshop.locator('button[data-action="reboot"]').click();
    await page.click('#confirm-ok');
    const result = workshop.locator('.computer-result.form-status-error');
    await result.waitFor();
    assert.equal(await result.textContent(),
      'That computer does not answer: it may be off or unreachable.');
    assert.equal(await page.locator('#computer-list li', { hasText: 'office' })
      .locator('.computer-result').isVisible(), false, 'only that row answers');
    // The status poll redraws the list: the answer stays in its row.
    await page.waitForResponse((r) => r.url().endsWith('/dashboardStatus.do'));
    assert.equal(await result.textContent(),
      'That computer does not answer: it may be off or unreachable.');
    assert.equal(await workshop.locator('button[data-action="reboot"]').isEnabled(), true);
    assert.deepEqual(service.powerActions(), [], 'this computer did nothing');

    // Wake is answered here: a packet the service sent would leave the machine.
    await page.route('**/nodrix/wake.do', (route) => route.fulfill({ status: 200,
      contentType: 'application/json',
      body: JSON.stringify({ ok: true, result: 'sent', msg: 'Wake-up sent to workshop.' }) }));
    const [wake] = await Promise.all([
      page.waitForRequest('**/nodrix/wake.do'),
      workshop.locator('button[data-action="wake"]').click(),
    ]);
    assert.equal(new URLSearchParams(wake.postData()).get('target'), 'B7D3806A1E9C4F27');
    await workshop.locator('.computer-result:not(.form-status-error)').waitFor();
    assert.equal(await workshop.locator('.computer-result').textContent(), 'Wake-up sent to workshop.');
    assert.ok(await fitsWidth(page));
    await screenshot(page, 'dashboard-computers');
    await closeClean(context);
  }, (service) => {
    // A strong pass phrase seals the request; synchronisation stays off, so this service
    // never joins a network.
    service.configSet('sync.passphrase', 'orchard lantern copper meadow 42');
    const now = Date.now();
    writeSyncData(service, [
      peer('B7D3806A1E9C4F27', 'workshop <b>2</b>', '127.0.0.3', 'offline', now - DAY_MS,
        ['00:1b:21:3c:4d:5e']),
      peer('5F0C2A9E41B7D380', 'office', '127.0.0.2', 'active', now - 60000, ['00:1b:21:3c:4d:5f']),
    ]);
  }));
});
