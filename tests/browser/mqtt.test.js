'use strict';
// The settings page's MQTT section against a real broker (mosquitto on
// 127.0.0.1, tests/support/testdata/mqtt_broker.py): saved without a restart,
// the status line following the link (connected; a refused password as an
// alert), and the broker's password never back in the page.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { closeClean, launch, openContext, screenshotOf } = require('./support/browser');
const { waitFor, withService } = require('./support/service');

const BROKER_SCRIPT = path.resolve(__dirname, '../support/testdata/mqtt_broker.py');
const PLACEHOLDER = '****\u024F****';
const BROKER_PASSWORD = 'pc-broker-pass';

// The broker, until stopped by its pid.
async function startBroker(folder) {
  const portsFile = path.join(folder, 'ports.json');
  const child = spawn('/usr/bin/python3', [BROKER_SCRIPT, '--ports-file', portsFile,
    '--user', 'pc', BROKER_PASSWORD, '--acl', 'pc', 'readwrite', '#'], { stdio: 'ignore' });
  const started = await waitFor(() => fs.existsSync(portsFile) || child.exitCode !== null, 60000);
  assert.ok(started && child.exitCode === null, 'the broker did not start');
  return { child, ports: JSON.parse(fs.readFileSync(portsFile, 'utf8')) };
}

describe('mqtt settings', { timeout: 180000 }, () => {
  let browser;
  let broker;
  let folder;

  before(async () => {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'nodrix-browser-mqtt-'));
    broker = await startBroker(folder);
    browser = await launch();
  });

  after(async () => {
    await browser?.close();
    if (broker?.child.exitCode === null) {
      broker.child.kill('SIGTERM');
      await waitFor(() => broker.child.exitCode !== null, 30000);
    }
    fs.rmSync(folder, { recursive: true, force: true });
  });

  test('links the computer to a broker and says why it cannot', () => withService(async (service) => {
    const context = await openContext(browser);
    const page = await context.newPage();
    await page.goto(service.url('settings.do'));
    await page.waitForFunction(() => window.NodrixPage && window.NodrixPage.page === 'settings');
    assert.equal(await page.isChecked('#mqtt'), false);
    assert.equal(await page.isChecked('#mqttDiscovery'), true);
    assert.equal(await page.inputValue('#mqttDiscoveryPrefix'), 'homeassistant');
    assert.match(await page.getAttribute('#mqttTopic', 'placeholder'), /^nodrix\//);
    assert.equal(await page.isVisible('#mqttStatus'), false);

    // A wrong password: the line says so, as an alert, while the service keeps trying.
    await page.check('#mqtt');
    await page.fill('#mqttUrl', `mqtt://127.0.0.1:${broker.ports.plain}`);
    await page.fill('#mqttUser', 'pc');
    await page.fill('#mqttPassword', 'not the password');
    await page.fill('#mqttTopic', 'nodrix/office');
    await page.click('#settings-save');
    await page.waitForSelector('#settings-notice', { state: 'visible' });
    const status = page.locator('#mqttStatus');
    await page.waitForFunction(() => /user name or password/.test(
      document.getElementById('mqttStatus').textContent), null, { timeout: 30000 });
    assert.ok(await status.evaluate((line) => line.classList.contains('alert')));
    assert.equal(await page.inputValue('#mqttPassword'), PLACEHOLDER);
    await screenshotOf(page.locator('#mqtt-group'), 'settings-mqtt-refused');

    // The right one: connected, without a restart.
    await page.fill('#mqttPassword', BROKER_PASSWORD);
    await page.check('#mqttCommands');
    await page.click('#settings-save');
    await page.waitForFunction(() => /^Connected to /.test(
      document.getElementById('mqttStatus').textContent), null, { timeout: 30000 });
    assert.equal(await status.evaluate((line) => line.classList.contains('alert')), false);
    assert.equal(service.configGet('mqtt.password'), BROKER_PASSWORD);
    assert.equal(service.configGet('mqtt.topic'), 'nodrix/office');
    assert.equal(service.configGet('mqtt.commands'), true);

    // Shown again from the stored values, never the password itself.
    await page.reload();
    await page.waitForFunction(() => window.NodrixPage && window.NodrixPage.page === 'settings');
    assert.equal(await page.isChecked('#mqtt'), true);
    assert.equal(await page.isChecked('#mqttCommands'), true);
    assert.equal(await page.inputValue('#mqttPassword'), PLACEHOLDER);
    assert.match(await status.textContent(), /^Connected to mqtt:\/\/127\.0\.0\.1:\d+ \(MQTT 5\)\.$/);
    const script = await page.evaluate(() =>
      fetch('/nodrix/resources.js.do?p=settings', { cache: 'no-store' }).then((r) => r.text()));
    assert.ok(!script.includes(BROKER_PASSWORD));
    await screenshotOf(page.locator('#mqtt-group'), 'settings-mqtt');

    // A URL the link cannot use is refused with the field marked; nothing stored.
    await page.fill('#mqttUrl', 'broker.lan:1883');
    await page.click('#settings-save');
    await page.waitForSelector('#settings-error', { state: 'visible' });
    assert.equal(await page.getAttribute('#mqttUrl', 'aria-invalid'), 'true');
    assert.match(service.configGet('mqtt.url'), /^mqtt:\/\/127\.0\.0\.1:/);
    await closeClean(context);
  }));
});
