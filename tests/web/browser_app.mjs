// The phone app in a real browser (headless chromium driven by
// puppeteer-core) against a real server. Run by the test program
// test_browser_app, which starts the server and acts on its side when this
// script asks: the script prints "WAIT <step>" and reads one line back,
// "GO" to go on or anything else to stop.
//
//   node browser_app.mjs BASE_URL GUEST_TOKEN
//
// BASE_URL is the app's address (http://127.0.0.1:PORT/), GUEST_TOKEN the
// token of the guest's address (BASE_URL#guest=GUEST_TOKEN). The browser is
// /usr/bin/chromium unless PELMORA_CHROMIUM names another; with
// PELMORA_BROWSER=firefox it is Firefox ESR (PELMORA_FIREFOX, else
// /usr/bin/firefox-esr) over WebDriver BiDi, which walks the customer's
// steps (the first ones) and skips those of the staff and the server. Each step prints
// "ok - <step>" or "not ok - <step>: <why>"; the exit code is 0 only when
// every step passed. With PELMORA_SHOTS naming a folder, the first phone's
// screen is saved there after each step (NN.png), for a person to look at.
import puppeteer from 'puppeteer-core';
import readline from 'node:readline';
import { t } from '../../webapp/js/texts.js';

const base = process.argv[2];
const guestAddress = `${base}#guest=${process.argv[3]}`;
const STEP_MS = 15000;

const answers = readline.createInterface({ input: process.stdin })[Symbol.asyncIterator]();
async function harness(step) {
  console.log(`WAIT ${step}`);
  const { value, done } = await answers.next();
  if (done || value.trim() !== 'GO') throw new Error(`the test program answered ${JSON.stringify(value ?? '')} to ${step}`);
}

const firefox = process.env.PELMORA_BROWSER === 'firefox';
const browser = await puppeteer.launch(firefox ? {
  browser: 'firefox',
  executablePath: process.env.PELMORA_FIREFOX || '/usr/bin/firefox-esr',
  headless: true,
  extraPrefsFirefox: { 'intl.accept_languages': 'en-US', 'intl.locale.requested': 'en-US' },
} : {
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
async function newPage(width = 360, height = 740, address = base, loginForm = true, deviceScaleFactor = 1) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.setDefaultTimeout(STEP_MS);
  page.on('pageerror', (e) => console.log(`# page error: ${e.message}`));
  page.on('console', (m) => m.type() === 'error' && console.log(`# console error: ${m.text()} ${m.location()?.url ?? ''}:${m.location()?.lineNumber ?? ''}`));
  await page.setViewport({ width, height, deviceScaleFactor });
  await page.goto(address, { waitUntil: 'load' });
  if (loginForm) await page.waitForSelector('form input[name=login]');
  shown = page;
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
// A screen worth a look of its own, saved by name.
async function shot(page, name) {
  if (process.env.PELMORA_SHOTS) await page.screenshot({ path: `${process.env.PELMORA_SHOTS}/${name}.png` });
}

// The page a person would be looking at: the one the step used last.
let shown;
// Set once the customer's steps are done: Firefox walks on only through
// the steps marked for every browser.
let customerWalkDone = false;
async function step(name, body, everyBrowser = false) {
  if (firefox && customerWalkDone && !everyBrowser) {
    console.log(`ok - ${name} # SKIP in Firefox`);
    return;
  }
  try {
    await body();
    console.log(`ok - ${name}`);
  } catch (e) {
    failed++;
    console.log(`not ok - ${name}: ${e.message.split('\n')[0]}`);
  }
  const page = [shown, anna, guest].find((p) => p && !p.isClosed());
  if (process.env.PELMORA_SHOTS && page) {
    const file = `${process.env.PELMORA_SHOTS}/${String(++shots).padStart(2, '0')}.png`;
    await page.screenshot({ path: file }).catch(() => {});
  }
}

let anna;
let guest;
await step("the guest's address opens the menus, nothing typed, in the business's words", async () => {
  guest = await newPage(390, 844, guestAddress, false, 2);
  await waitForTitle(guest, t('menus'));
  // The table's caption, not its database name; the business's name in
  // the bar and the page's title; the token out of the address bar.
  await guest.waitForFunction(() => [...document.querySelectorAll('.list .item')].map((e) => e.textContent).join() === 'Меню');
  await guest.waitForFunction(() => document.querySelector('#brand').textContent === 'Кафе «Сириус»');
  if (!(await guest.title()).endsWith('Кафе «Сириус»')) throw new Error(`page title ${await guest.title()}`);
  if (guest.url().includes('guest=')) throw new Error(`the token stays in the address ${guest.url()}`);
  if (await guest.$('input[name=admin]')) throw new Error('the administrator is offered to a guest');
  await clickItem(guest, 'Меню');
  await waitForTitle(guest, 'Меню');
  // Prices in the list, nothing opened.
  await guest.waitForFunction(() => document.querySelector('.item .price')?.textContent === '12.50 грн');
});

await step("a search finds an item in the table's groups", async () => {
  await guest.type('input[name=q]', 'pict');
  await guest.waitForFunction(() => [...document.querySelectorAll('#results .name')].some((e) => e.firstChild.textContent === 'Picture'));
  await guest.click('input[name=q]', { count: 3 });
  await guest.keyboard.press('Backspace');
  await guest.waitForFunction(() => !document.querySelector('.list:not(#results)').hidden);
});

await step('a reload keeps the session and the screen', async () => {
  await guest.reload({ waitUntil: 'load' });
  await waitForTitle(guest, 'Меню');
  if (await guest.$('input[name=password]')) throw new Error('the login form was shown');
  if (!(await guest.evaluate(() => JSON.stringify(sessionStorage)).then((x) => !x.includes('pw')))) throw new Error('a password is kept');
});

await step('an address typed while logged in leads to a screen', async () => {
  await guest.evaluate(() => (location.hash = '#somewhere'));
  await waitForTitle(guest, t('menus'));
  // The back button within the page (no load to wait for).
  await guest.evaluate(() => history.back());
  await waitForTitle(guest, 'Меню');
});

await step('a picture as sharp as the screen, full screen when tapped', async () => {
  await clickItem(guest, 'Group');
  await waitForTitle(guest, 'Group');
  await guest.waitForSelector('.item .thumb');
  await shot(guest, 'group');
  await clickItem(guest, 'Picture');
  await waitForTitle(guest, 'Picture');
  // 390 px at two device pixels each: 780 asked for.
  await guest.waitForFunction(() => document.querySelector('img.picture')?.naturalWidth >= 600);
  await shot(guest, 'picture');
  await guest.click('button.zoom');
  await guest.waitForSelector('dialog#viewer[open] img');
  await shot(guest, 'full-screen');
  await guest.keyboard.press('Escape');
  await guest.waitForFunction(() => !document.querySelector('dialog#viewer').open);
  await guest.close();
});

await step('login shows the greeting and the granted menus', async () => {
  anna = await newPage();
  if (await anna.$('input[name=admin]')) throw new Error('the administrator is offered at the plain address');
  await logIn(anna, 'anna', 'pw');
  await waitForTitle(anna, t('menus'));
  await anna.waitForFunction(() => document.querySelector('.greeting')?.textContent === 'Добро пожаловать, Анна!');
  await clickItem(anna, 'Меню');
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

customerWalkDone = true;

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

await step('a reload keeps the messages received', async () => {
  await anna.reload({ waitUntil: 'load' });
  await waitForTitle(anna, t('messages'));
  await anna.waitForFunction(() => document.querySelector('#inbox')?.textContent.includes('Скидка 10% сегодня'));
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

await step("a browser that prefers Russian gets the app, the server's notices and prices in Russian", async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.setDefaultTimeout(STEP_MS);
  await page.evaluateOnNewDocument(() => Object.defineProperty(navigator, 'language', { get: () => 'ru-RU' }));
  shown = page;
  await page.goto(base, { waitUntil: 'load' });
  await page.waitForFunction(() => document.documentElement.lang === 'ru' && document.querySelector('#title')?.textContent === 'Войти');
  await logIn(page, 'anna', 'pw');
  await waitForTitle(page, 'Меню');
  await clickItem(page, 'Меню');
  await page.waitForFunction(() => document.querySelector('.item .price')?.textContent === '12,50 грн');
  // The server writes its notice in the operator's language (English here).
  await harness('not-found-notice');
  await noticeShows(page, 'Телефон, которому вы писали, сейчас не на связи');
  await page.click('#messages');
  await page.waitForFunction(() => document.querySelector('#inbox')?.textContent.includes('сейчас не на связи'));
  if ((await page.$eval('#inbox', (e) => e.textContent)).includes('127.0.0.1')) throw new Error('an address is shown');
  await shot(page, 'russian');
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
  const admin = await newPage(1280, 800, `${base}#admin`);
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
  await waitForTitle(page, t('menus'));
  await harness('supervision-tick');
  await loginStatus(page, t('banned'));
  await page.close();
});

await step('the server restarted under an open page: the page comes back by itself', async () => {
  const page = await newPage();
  await logIn(page, 'anna', 'pw');
  await clickItem(page, 'Меню');
  await waitForTitle(page, 'Меню');
  await clickItem(page, 'Текст');
  await waitForTitle(page, 'Текст');
  await harness('stop-server');
  await loginStatus(page, t('stopped'));
  await harness('start-server');
  await page.waitForFunction(() => document.querySelector('#title')?.textContent === 'Текст', { timeout: 20000 });
  await page.close();
}, true);

await step('the database lost: a reloaded page keeps its login, waits and comes back by itself', async () => {
  const page = await newPage();
  await logIn(page, 'anna', 'pw');
  await clickItem(page, 'Меню');
  await waitForTitle(page, 'Меню');
  await harness('lose-database');
  // Its session resumed while the server has no database: refused, and
  // the server says to try again later.
  await page.reload();
  await loginStatus(page, t('lost'));
  await harness('database-back');
  await page.waitForFunction(() => document.querySelector('#title')?.textContent === 'Меню', { timeout: 20000 });
  await page.close();
}, true);

await browser.close();
console.log(`${failed === 0 ? 'all steps passed' : `${failed} step(s) failed`}`);
process.exit(failed === 0 ? 0 : 1);
