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
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import readline from 'node:readline';
import { t } from '../../webapp/js/texts.js';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
// What the app may bring on its first load, compressed (headers included).
const FIRST_LOAD_BYTES = 60 * 1024;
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

// No accessibility rule of axe-core broken by the screen shown (once it
// is drawn). The script is evaluated through the debugging protocol, which
// the page's Content-Security-Policy does not stop.
const axeChecked = new Set();
async function checkAxe(page, where) {
  if (firefox || !page || page.isClosed()) return;
  await page.waitForFunction(() => document.querySelector('main')?.getAttribute('aria-busy') !== 'true');
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.map((v) => `${v.id} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`);
  });
  axeChecked.add(where);
  if (violations.length) throw new Error(`axe on ${where}: ${violations.join('; ')}`);
}

// A page of its own whose browser prefers Russian.
async function russianPage(width, height, address, deviceScaleFactor = 1) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.setDefaultTimeout(STEP_MS);
  page.on('pageerror', (e) => console.log(`# page error: ${e.message}`));
  await page.evaluateOnNewDocument(() => Object.defineProperty(navigator, 'language', { get: () => 'ru-RU' }));
  await page.setViewport({ width, height, deviceScaleFactor });
  await page.goto(address, { waitUntil: 'load' });
  await page.waitForFunction(() => document.documentElement.lang === 'ru');
  shown = page;
  return page;
}

const ru = (key) => t(key, true);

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
    if (shown && !shown.isClosed()) await checkAxe(shown, `the end of "${name}"`);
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

await step('the first load is small: at most 60 kB compressed', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.setDefaultTimeout(STEP_MS);
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2 });
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  const sizes = new Map();
  cdp.on('Network.loadingFinished', (e) => sizes.set(e.requestId, e.encodedDataLength));
  await page.goto(guestAddress, { waitUntil: 'networkidle0' });
  await waitForTitle(page, t('menus'));
  const total = [...sizes.values()].reduce((a, b) => a + b, 0);
  console.log(`# first load: ${sizes.size} requests, ${total} bytes`);
  if (total > FIRST_LOAD_BYTES) throw new Error(`the first load takes ${total} bytes`);
  if (sizes.size < 5) throw new Error(`only ${sizes.size} requests were seen`);
  await context.close();
});

// The guest's menus read once, then the server stopped: a reload shows them
// from what the page kept, said to be old, and the app is live again when
// the server is back.
async function offlineWalk(page, lang) {
  const tr = (key) => t(key, lang === 'ru');
  await waitForTitle(page, tr('menus'));
  await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
  await clickItem(page, 'Меню');
  await waitForTitle(page, 'Меню');
  await page.waitForSelector('.item .price');
  await clickItem(page, 'Group');
  await waitForTitle(page, 'Group');
  await page.waitForSelector('.item .thumb');
  await clickItem(page, 'Picture');
  await page.waitForFunction(() => document.querySelector('img.picture')?.naturalWidth >= 600);
  await page.goBack();
  await waitForTitle(page, 'Group');
  await harness('stop-server');
  await page.reload({ waitUntil: 'load' });
  const saying = [tr('unreachable'), tr('seenBefore').split('{when}')[0]];
  const offlineShows = () => page.waitForFunction((x) => x.every((w) => document.querySelector('.offline')?.textContent.includes(w)), {}, saying);
  await offlineShows();
  await waitForTitle(page, 'Group');
  await page.waitForSelector('.item .thumb');
  await checkAxe(page, `the group read offline (${lang})`);
  await shot(page, `offline-${lang}`);
  await clickItem(page, 'Picture');
  await waitForTitle(page, 'Picture');
  await offlineShows();
  await page.waitForFunction(() => document.querySelector('img.picture')?.naturalWidth >= 600);
  await page.goBack();
  await page.goBack();
  await waitForTitle(page, 'Меню');
  await page.waitForFunction(() => document.querySelector('.item .price')?.textContent.startsWith('12'));
  await checkAxe(page, `the menu read offline (${lang})`);
  await harness('start-server');
  await page.waitForFunction(() => !document.querySelector('.offline') && document.querySelector('input[name=q]'), { timeout: 30000 });
  await waitForTitle(page, 'Меню');
}

await step('offline: the menus seen before, after a reload, said to be out of date', async () => {
  const page = await newPage(390, 844, guestAddress, false, 2);
  await offlineWalk(page, 'en');
  await page.browserContext().close();
  const russian = await russianPage(390, 844, guestAddress, 2);
  await offlineWalk(russian, 'ru');
  await russian.browserContext().close();
});

// Writing to another phone of one's own account: chosen by name from those
// logged in, never by address; the notice leaves the Send button free.
async function writeToOwnPhone(page, lang, text) {
  const tr = (key) => t(key, lang === 'ru');
  await page.waitForSelector('form input[name=login]');
  await logIn(page, 'anna', 'pw');
  await waitForTitle(page, tr('menus'));
  await page.click('#messages');
  await waitForTitle(page, tr('messages'));
  await checkAxe(page, `the messages (${lang})`);
  await page.evaluate((x) => [...document.querySelectorAll('button')].find((b) => b.textContent === x).click(), tr('write'));
  await waitForTitle(page, tr('write'));
  const label = await page.waitForFunction((x) => [...document.querySelectorAll('fieldset label')].find((l) => l.textContent.startsWith(x))?.textContent, {}, `${tr('ownPhone')} (Anna) · ${tr('since')} `);
  if ((await page.$eval('main', (m) => m.textContent)).includes('127.0.0.')) throw new Error('an address is shown');
  await checkAxe(page, `the receiver chooser (${lang})`);
  await shot(page, `chooser-${lang}`);
  await page.evaluate((x) => [...document.querySelectorAll('fieldset label')].find((l) => l.textContent === x).querySelector('input').click(), await label.jsonValue());
  await page.type('textarea[name=text]', text);
  // A message comes while one types with the keyboard up (a short screen).
  await page.setViewport({ width: 390, height: 420, deviceScaleFactor: 1 });
  await harness('console-message');
  await page.waitForSelector('.notice.shown');
  const free = await page.evaluate(() => {
    const send = document.querySelector('form button[type=submit]');
    send.scrollIntoView({ block: 'nearest' });
    const r = send.getBoundingClientRect();
    return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === send;
  });
  if (!free) throw new Error('the notice covers the Send button');
  await page.click('form button[type=submit]');
  await page.waitForFunction((x) => document.querySelector('form .info')?.textContent === x, {}, tr('sent'));
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1 });
}

await step("writing to another phone of one's account, chosen by name", async () => {
  await harness('annas-phone');
  const page = await newPage(390, 844);
  await writeToOwnPhone(page, 'en', 'Hello, phone');
  await harness('annas-phone-got-en');
  // A picture message from the operator names its sender and its date.
  await harness('picture-message');
  await page.click('#messages');
  await page.waitForFunction(() => document.querySelector('#inbox img.picture')?.naturalWidth > 0);
  const meta = await page.evaluate(() => document.querySelector('#inbox img.picture').closest('.card').querySelector('.meta')?.textContent ?? '');
  if (!meta.startsWith(`${t('from')}: ${t('operator')} · `) || !/\d/.test(meta)) throw new Error(`the picture message says "${meta}"`);
  // The badge is a count on the envelope, not a number after "Messages".
  const bar = await page.$eval('#messages', (b) => ({ label: b.getAttribute('aria-label'), text: b.innerText }));
  if (/\d/.test(bar.text.replace(/^\D*✉\d*/, ''))) throw new Error(`the bar reads "${bar.text}"`);
  await page.browserContext().close();
  const russian = await russianPage(390, 844, base);
  await writeToOwnPhone(russian, 'ru', 'Привет, телефон');
  await harness('annas-phone-got-ru');
  await russian.browserContext().close();
  await harness('annas-phone-gone');
});

await step("the administrator's status lines in the app's language", async () => {
  for (const lang of ['en', 'ru']) {
    const page = lang === 'ru' ? await russianPage(390, 844, `${base}#admin`) : await newPage(390, 844, `${base}#admin`);
    await page.waitForSelector('input[name=admin]');
    await logIn(page, 'admin', 'moss-and-fern', true);
    const words = lang === 'ru' ? ['Количество клиентов [', 'Трафик [IN=', 'Количество сканирований [', 'запуск = ['] : ['Number of clients [', 'Traffic [IN=', 'Number of scans [', 'launch = ['];
    await page.waitForFunction((w) => {
      const report = document.querySelector('.report')?.textContent ?? '';
      return w.every((x) => report.includes(x));
    }, {}, words);
    if (lang === 'ru' && /Number|Traffic|launch/.test(await page.$eval('.report', (r) => r.textContent))) throw new Error('English status lines');
    await checkAxe(page, `the administrator (${lang})`);
    await shot(page, `admin-${lang}`);
    await page.browserContext().close();
  }
});

await step('the server restarted under an open page: the page comes back by itself', async () => {
  const page = await newPage();
  await logIn(page, 'anna', 'pw');
  await clickItem(page, 'Меню');
  await waitForTitle(page, 'Меню');
  await clickItem(page, 'Текст');
  await waitForTitle(page, 'Текст');
  await harness('stop-server');
  // The item stays readable as it was seen, saying why.
  await page.waitForFunction((x) => document.querySelector('.offline .why')?.textContent === x, {}, t('stopped'));
  await waitForTitle(page, 'Текст');
  await harness('start-server');
  await page.waitForFunction(() => document.querySelector('#title')?.textContent === 'Текст' && !document.querySelector('.offline'), { timeout: 20000 });
  await page.close();
}, true);

await step('the database lost: a reloaded page keeps its login, waits and comes back by itself', async () => {
  const page = await newPage();
  await logIn(page, 'anna', 'pw');
  await clickItem(page, 'Меню');
  await waitForTitle(page, 'Меню');
  await harness('lose-database');
  // Its session resumed while the server has no database: refused, and
  // the server says to try again later; meanwhile the page shows the
  // screen it saw before, saying why.
  await page.reload();
  await page.waitForFunction((x) => document.querySelector('.offline .why')?.textContent === x, {}, t('lost'));
  await waitForTitle(page, 'Меню');
  await harness('database-back');
  await page.waitForFunction(() => document.querySelector('#title')?.textContent === 'Меню' && !document.querySelector('.offline'), { timeout: 20000 });
  await page.close();
}, true);

await browser.close();
if (!firefox) console.log(`# axe-core checked ${axeChecked.size} screens`);
console.log(`${failed === 0 ? 'all steps passed' : `${failed} step(s) failed`}`);
process.exit(failed === 0 ? 0 : 1);
