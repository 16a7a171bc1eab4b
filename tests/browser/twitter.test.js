'use strict';
// Linking a Twitter account in the browser: the settings page asks for the
// authorisation page (the fake API on 127.0.0.1, opened in a new tab, shows
// the PIN), a wrong PIN is refused, the right one links the account, which
// the settings page and the editor show, and a tweet switch is accepted.
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');
const { closeClean, launch, openContext } = require('./support/browser');
const { withService } = require('./support/service');
const { withTwitterApi } = require('./support/twitterApi');

describe('twitter', { timeout: 240000 }, () => {
  let browser;

  before(async () => {
    browser = await launch();
  });

  after(async () => {
    await browser?.close();
  });

  async function settingsPage(context, service) {
    const page = await context.newPage();
    await page.goto(service.url('settings.do'));
    await page.waitForFunction(() => window.NodrixPage && window.NodrixPage.page === 'settings');
    return page;
  }

  async function linkedAccount(page) {
    await page.waitForSelector('#twitter-account', { state: 'visible' });
    return {
      text: (await page.textContent('#twitter-account')).trim(),
      link: await page.getAttribute('#twitter-account a', 'href'),
    };
  }

  test('links an account with the PIN flow and makes a tweet switch', () => withTwitterApi((api) =>
    withService(async (service) => {
      const context = await openContext(browser);
      const page = await settingsPage(context, service);
      assert.equal(await page.isVisible('#twitter-setup'), false);
      assert.equal(await page.isVisible('#twitter-account'), false);

      await page.click('#twitter-authorize');
      await page.waitForSelector('#twitter-pin-step', { state: 'visible' });
      const authorization = await page.getAttribute('#twitter-open', 'href');
      assert.ok(authorization.startsWith(`${api.url}/oauth/authorize?oauth_token=`), authorization);
      const [tab] = await Promise.all([context.waitForEvent('page'), page.click('#twitter-open')]);
      await tab.waitForSelector('#pin');
      const pin = (await tab.textContent('#pin')).trim();
      await tab.close();

      await page.fill('#twitter-pin', '0000000');
      await page.click('#twitter-enable');
      await page.waitForFunction(() =>
        /invalid PIN/.test(document.getElementById('twitter-result').textContent));
      assert.equal(await page.isVisible('#twitter-account'), false);

      await page.fill('#twitter-pin', pin);
      await page.click('#twitter-enable');
      const expected =
        { text: 'Linked account: nodrix_fan', link: 'https://twitter.com/nodrix_fan' };
      assert.deepEqual(await linkedAccount(page), expected);
      assert.equal(await page.isVisible('#twitter-pin-step'), false);
      await page.reload();
      assert.deepEqual(await linkedAccount(page), expected, 'shown again from the page data');

      await page.goto(service.url('new.do'));
      await page.waitForFunction(() => window.NodrixPage && window.NodrixPage.page === 'edit');
      assert.equal((await page.textContent('#tweet-account-state')).trim(),
        'Linked Twitter account: nodrix_fan');
      await page.fill('#sw-name', 'Lab off');
      await page.selectOption('#sw-condition', 'tweet');
      assert.equal(await page.isVisible('#tweet-setup'), false, 'the keys are set');
      await page.fill('#sw-tweet-account', 'nodrix_fan');
      await page.fill('#sw-tweet-text', 'power off');
      await Promise.all([page.waitForURL(/\/nodrix\/dashboard\.do$/), page.click('#edit-save')]);
      const [stored] = service.configGet('switch-data');
      assert.equal(stored.name, 'Lab off');
      assert.equal(stored.cond.tweetAccount, 'nodrix_fan');
      assert.match(stored.cond.oauthtoken, /^access-/);
      await closeClean(context);
    }, (service) => {
      service.configSet('twitter.api.url', api.url);
      service.configSet('twitter.consumer.key', api.consumerKey);
      service.configSet('twitter.consumer.secret', api.consumerSecret);
    })));

  // Every new installation lacks the keys: the settings page says so in a plain note, and only
  // the editor's tweet condition, where a switch that cannot work is being made, warns.
  test('without a consumer key the page says how to set it', () => withService(async (service) => {
    const context = await openContext(browser);
    const page = await settingsPage(context, service);
    await page.waitForSelector('#twitter-setup', { state: 'visible' });
    assert.match(await page.textContent('#twitter-setup'), /twitter\.consumer\.key/);
    assert.equal(await page.locator('.alert:visible').count(), 0, 'an alert on the settings page');
    await page.click('#twitter-authorize');
    await page.waitForFunction(() =>
      /twitter\.consumer\.secret/.test(document.getElementById('twitter-result').textContent));
    assert.equal(await page.isVisible('#twitter-pin-step'), false);

    await page.goto(service.url('new.do'));
    await page.waitForFunction(() => window.NodrixPage && window.NodrixPage.page === 'edit');
    for (const condition of ['time', 'process', 'none', 'tweet', 'ping']) {
      await page.selectOption('#sw-condition', condition);
      assert.equal(await page.locator('.alert:visible').count(), condition === 'tweet' ? 1 : 0,
        condition);
    }
    await page.selectOption('#sw-condition', 'tweet');
    assert.match(await page.textContent('#tweet-setup.alert'), /twitter\.consumer\.key/);
    await closeClean(context);
  }));
});
