// The phone app in a real browser (headless chromium driven by
// puppeteer-core) against a real server. Run by the test program
// test_browser_app, which starts the server and acts on its side when this
// script asks: the script prints "WAIT <step>" and reads one line back,
// "GO" to go on or anything else to stop.
//
//   node browser_app.mjs BASE_URL
//
// BASE_URL is the app's address (http://127.0.0.1:PORT/). The browser is
// /usr/bin/chromium unless PELMORA_CHROMIUM names another. Each step prints
// "ok - <step>" or "not ok - <step>: <why>"; the exit code is 0 only when
// every step passed. With PELMORA_SHOTS naming a folder, the first phone's
// screen is saved there after each step (NN.png), for a person to look at.
import puppeteer from 'puppeteer-core';
import readline from 'node:readline';
import { t } from '../../webapp/js/texts.js';

const base = process.argv[2];
const STEP_MS = 15000;

const answers = readline.createInterface({ input: process.stdin })[Symbol.asyncIterator]();
async function harness(step) {
  console.log(`WAIT ${step}`);
  const { value, done } = await answers.next();
  if (done || value.trim() !== 'GO') throw new Error(`the test program answered ${JSON.stringify(value ?? '')} to ${step}`);
}

const browser = await puppeteer.launch({
  executablePath: process.env.PELMORA_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--lang=en-US',
  ],
});

// A page of its own (a separate browser context: no shared storage or
// tab-to-tab messages) at phone size, in English.
async function newPage(width = 360, height = 740) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.setDefaultTimeout(STEP_MS);
  page.on('pageerror', (e) => console.log(`# page error: ${e.message}`));
  await page.setViewport({ width, height });
  await page.goto(base, { waitUntil: 'load' });
  await page.waitForSelector('form input[name=login]');
  return page;
}

async function logIn(page, login, password, admin = false) {
  await page.type('input[name=login]', login);
  await page.type('input[name=password]', password);
  if (admin) await page.click('input[name=admin]');
  await page.click('button[type=submit]');
}

const title = (page) => page.$eval('#title', (e) => e.textContent);
async function waitForTitle(page, text) {
  await page.waitForFunction((x) => document.querySelector('#title')?.textContent === x, {}, text);
}
async function clickItem(page, name) {
  await page.waitForFunction(
    (x) => [...document.querySelectorAll('.list .item .name, .list .item')].some((e) => e.textContent === x),
    {},
    name,
  );
  await page.evaluate((x) => {
    const item = [...document.querySelectorAll('.list .item')].find(
      (e) => (e.querySelector('.name')?.textContent ?? e.textContent) === x,
    );
    item.click();
  }, name);
}
const loginStatus = (page, text) =>
  page.waitForFunction((x) => document.querySelector('#status')?.textContent === x, {}, text);
const noticeShows = (page, text) =>
  page.waitForFunction((x) => {
    const n = document.querySelector('.notice.shown');
    return n && n.textContent.includes(x);
  }, {}, text);

let failed = 0;
let shots = 0;
async function step(name, body) {
  try {
    await body();
    console.log(`ok - ${name}`);
    if (process.env.PELMORA_SHOTS && anna && !anna.isClosed()) {
      const file = `${process.env.PELMORA_SHOTS}/${String(++shots).padStart(2, '0')}.png`;
      await anna.screenshot({ path: file }).catch(() => {});
    }
  } catch (e) {
    failed++;
    console.log(`not ok - ${name}: ${e.message.split('\n')[0]}`);
  }
}

let anna;
await step('login shows the greeting and the granted tables', async () => {
  anna = await newPage();
  await logIn(anna, 'anna', 'pw');
  await waitForTitle(anna, t('tables'));
  await anna.waitForFunction(() => document.querySelector('.greeting')?.textContent === 'Добро пожаловать, Анна!');
  await clickItem(anna, 'SHOP');
  await waitForTitle(anna, 'Меню');
});

await step('the way down to a picture that the browser decodes, and back', async () => {
  await clickItem(anna, 'Group');
  await waitForTitle(anna, 'Group');
  await clickItem(anna, 'Picture');
  await waitForTitle(anna, 'Picture');
  await anna.waitForFunction(() => document.querySelector('img.picture')?.naturalWidth > 0);
  await anna.goBack();
  await waitForTitle(anna, 'Group');
  await anna.goBack();
  await waitForTitle(anna, 'Меню');
});

await step('a comment on an item is stored in the journal', async () => {
  await clickItem(anna, 'Текст');
  await waitForTitle(anna, 'Текст');
  await anna.type('textarea[name=comment]', 'Очень <вкусно>');
  await anna.click('form.card button[type=submit]');
  await anna.waitForFunction((x) => document.querySelector('form.card .info')?.textContent === x, {}, t('commentSent'));
  await harness('comment-stored');
});

await step('a message written in the console shows at once, on the same screen', async () => {
  await harness('console-message');
  await noticeShows(anna, 'Скидка 10% сегодня');
  if ((await title(anna)) !== 'Текст') throw new Error('the screen changed');
  await anna.waitForFunction(() => document.querySelector('#badge')?.textContent === '1');
});

await step('a message another program writes into the database shows at once', async () => {
  await harness('other-program-message');
  await noticeShows(anna, 'Written elsewhere');
  if ((await title(anna)) !== 'Текст') throw new Error('the screen changed');
});

await step('a choice message is answered into the journal', async () => {
  await harness('choice-message');
  await noticeShows(anna, 'Придёте завтра?');
  await anna.click('#messages');
  await anna.waitForSelector('#inbox .card button.primary');
  await anna.evaluate((yes) => {
    const card = [...document.querySelectorAll('#inbox .card')].find((c) => c.textContent.includes('Придёте завтра?'));
    [...card.querySelectorAll('button')].find((b) => b.textContent === yes).click();
  }, t('yes'));
  await anna.waitForFunction((x) => document.querySelector('#inbox')?.textContent.includes(x), {}, t('answered'));
  await harness('choice-answered');
});

await step('a full server is told so', async () => {
  await anna.click('#logout');
  await anna.waitForSelector('form input[name=login]');
  await harness('fill-server');
  const page = await newPage();
  await logIn(page, 'anna', 'pw');
  await loginStatus(page, t('full'));
  await page.close();
  await harness('free-server');
});

await step('a browser that prefers Russian gets the app in Russian', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.evaluateOnNewDocument(() => Object.defineProperty(navigator, 'language', { get: () => 'ru-RU' }));
  await page.goto(base, { waitUntil: 'load' });
  await page.waitForFunction(() => document.documentElement.lang === 'ru' && document.querySelector('#title')?.textContent === 'Войти');
  await context.close();
});

await step('a wrong password is refused with a clear message', async () => {
  const page = await newPage();
  await logIn(page, 'anna', 'not-the-password');
  await loginStatus(page, t('wrongPassword'));
  await page.close();
});

await step("the administrator's client list, and closing an address", async () => {
  await harness('second-phone');
  const admin = await newPage(1280, 800);
  await logIn(admin, 'admin', 'moss-and-fern', true);
  await waitForTitle(admin, t('admin'));
  await admin.waitForFunction(() => document.querySelector('section .entry')?.textContent.includes('127.0.0.2 — bob'));
  await admin.evaluate(() => {
    const entry = [...document.querySelectorAll('section .entry')].find((e) => e.textContent.includes('127.0.0.2'));
    entry.querySelector('button').click();
  });
  await admin.waitForSelector('dialog[open]');
  await admin.click('#askYes');
  await admin.waitForFunction(() => ![...document.querySelectorAll('section .entry')].some((e) => e.textContent.includes('127.0.0.2')));
  await harness('second-phone-closed');
  await admin.close();
});

await step('a banned account is told so', async () => {
  const page = await newPage();
  await logIn(page, 'late', 'pw');
  await waitForTitle(page, t('tables'));
  await harness('supervision-tick');
  await loginStatus(page, t('banned'));
  await page.close();
});

await step('the server stopped under an open page', async () => {
  const page = await newPage();
  await logIn(page, 'anna', 'pw');
  await clickItem(page, 'SHOP');
  await waitForTitle(page, 'Меню');
  await harness('stop-server');
  await loginStatus(page, t('stopped'));
  await page.waitForFunction((x) => [...document.querySelectorAll('button')].some((b) => b.textContent === x), {}, t('reconnect'));
});

await browser.close();
console.log(`${failed === 0 ? 'all steps passed' : `${failed} step(s) failed`}`);
process.exit(failed === 0 ? 0 : 1);
