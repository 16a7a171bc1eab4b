'use strict';
// Debian's chromium, headless, through playwright-core (which never downloads
// a browser of its own). Every request that leaves 127.0.0.1 is aborted and
// remembered, and so is every script error of a page.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

const CHROMIUM = process.env.NODRIX_CHROMIUM || '/usr/bin/chromium';
const SCREENSHOTS = process.env.NODRIX_SCREENSHOTS || path.resolve('build/screenshots');

function launch() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true });
}

// A browser profile of its own: cookies, language, window size;
// ignoreHTTPSErrors accepts a certificate no authority signed (the service's
// own). blocked collects the addresses that were refused, errors the page errors.
async function openContext(browser,
  { locale = 'en-US', width = 1280, height = 800, ignoreHTTPSErrors = false } = {}) {
  const context = await browser.newContext({
    locale,
    ignoreHTTPSErrors,
    extraHTTPHeaders: { 'Accept-Language': `${locale},${locale.split('-')[0]};q=0.9` },
    viewport: { width, height },
  });
  context.blocked = [];
  context.errors = [];
  await context.route('**/*', (route) => {
    const address = route.request().url();
    if (new URL(address).hostname === '127.0.0.1') return route.continue();
    context.blocked.push(address);
    return route.abort('blockedbyclient');
  });
  context.on('page', (page) => page.on('pageerror', (error) => context.errors.push(error.message)));
  return context;
}

async function screenshot(page, name) {
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
  const file = path.join(SCREENSHOTS, `${name}.png`);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}

// One part of a page, such as a section of the settings.
async function screenshotOf(locator, name) {
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
  const file = path.join(SCREENSHOTS, `${name}.png`);
  await locator.screenshot({ path: file });
  return file;
}

// Whether the page fits its window: nothing scrolls sideways.
function fitsWidth(page) {
  return page.evaluate(() => document.scrollingElement.scrollWidth <= window.innerWidth);
}

// Closes a profile after checking that its pages asked no other host and
// raised no script error.
async function closeClean(context) {
  assert.deepEqual(context.blocked, [], 'requests to other hosts');
  assert.deepEqual(context.errors, [], 'script errors');
  await context.close();
}

/** A page of a new context on the service's dashboard, once its power buttons are drawn. */
async function openDashboard(browser, service, options) {
  const context = await openContext(browser, options);
  const page = await context.newPage();
  await page.goto(service.url('dashboard.do'));
  await page.waitForSelector('#power-buttons button[data-action]');
  return { context, page };
}

module.exports = {
  launch, openContext, openDashboard, screenshot, screenshotOf, fitsWidth, closeClean,
};
