// The phone app: screens over one Session. Each screen is a history entry,
// so the browser's back button walks back through them; the server's
// position in the menu is set again from the entry whenever one is shown.
import { parseLogin } from './codec.js';
import { Session, CLOSE_REPLACED, CLOSE_PERMIT_ENDED, CLOSE_BY_OPERATOR, CLOSE_STOPPING, CLOSE_TRY_AGAIN_LATER } from './session.js';
import { lang, t } from './texts.js';
import { $, answer, app, busy, button, go, h, hideNotice, main, nav, say, screen, store, updateBar } from './ui.js';
import { showItem, showMenu, showSeen, showTables } from './browse.js';
import { forget, installWorker, ownedBy } from './offline.js';
import { received, showMessage, showMessages, showWrite } from './messages.js';
import { showAdmin } from './admin.js';

const DAY_MS = 24 * 3600 * 1000;

// A ban is enforced at the server's first supervision tick after the login
// (every 5 seconds): a session closed sooner than this was refused.
const BAN_CLOSE_MS = 7000;

// Waits before each new try after a lost connection: growing, then 15 s
// for as long as the page stays open.
const RETRY_MS = [1000, 2000, 4000, 8000, 15000];

const wsUrl = () => `${location.protocol === 'https:' ? 'wss:' : 'ws:'}//${location.host}/phone`;

const tabs = new BroadcastChannel('pelmora-phone');
tabs.onmessage = (e) => {
  if (e.data === 'connecting' && app.session) app.replacedAt = Date.now();
};

// The login a page can make without anybody typing: the session it had
// (its resume token), else the guest's address.
function savedLogin() {
  const resume = store.get('resume');
  if (resume && resume.login && resume.token) return { login: resume.login, password: resume.token, kind: 'resume' };
  if (app.guestToken && app.guestName) return { login: app.guestName, password: app.guestToken, kind: 'guest' };
  return null;
}

async function logIn(creds) {
  if (app.connecting) return;
  app.connecting = true;
  clearTimeout(app.retryTimer);
  try {
    await connectAndLogIn(creds);
  } finally {
    app.connecting = false;
  }
}

// Tries again after a wait, and shows why meanwhile; the screen the page
// showed comes back once the session is resumed.
function retryLater(key) {
  const wait = RETRY_MS[Math.min(app.retries, RETRY_MS.length - 1)];
  // The page keeps saying why the connection went while it tries again.
  if (app.retries === 0) app.lostReason = key;
  app.retries++;
  showWaiting(t(app.lostReason), wait);
  clearTimeout(app.retryTimer);
  app.retryTimer = setTimeout(() => {
    const creds = savedLogin();
    if (creds) logIn(creds);
    else showLogin(t(key));
  }, wait);
}

// The server's close code when it closes `session` within `ms`, else null.
function serverClosed(session, ms) {
  if (session.closed) return Promise.resolve(session.closeCode);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), ms);
    session.addEventListener(
      'closed',
      (e) => {
        clearTimeout(timer);
        resolve(e.detail.code);
      },
      { once: true },
    );
  });
}

async function connectAndLogIn(creds) {
  const typed = creds.kind === 'typed';
  if (typed) {
    app.lastLogin = creds.login;
    showLogin(t('connecting'));
  } else if (!app.retries) showWaiting(t('connecting'), 0);
  tabs.postMessage('connecting');
  const session = new Session(wsUrl());
  try {
    await session.connect();
  } catch (e) {
    const key = e.message === 'full' ? 'full' : e.message === 'timeout' ? 'noAnswer' : 'unreachable';
    if (typed) showLogin(t(key));
    else retryLater(key);
    return;
  }
  if (app.session) app.session.close();
  app.session = session;
  app.replacedAt = -Infinity;
  session.addEventListener('push', (e) => received(e.detail));
  session.addEventListener('closed', (e) => closed(session, e.detail));
  const w = Math.round(window.innerWidth);
  const hgt = Math.round(window.innerHeight);
  const markup = creds.admin
    ? `<LoginADMIN>${creds.login}</LoginADMIN><PassADMIN>${creds.password}</PassADMIN>`
    : `<LoginCLIENT>${creds.login}</LoginCLIENT><PassCLIENT>${creds.password}</PassCLIENT><EkranW>${w}</EkranW><EkranH>${hgt}</EkranH>`;
  let result;
  try {
    result = parseLogin((await answer(markup, '<OpenCLIENT>', '<OpenADMIN>', '<ERROR>')).text);
  } catch (e) {
    if (e.message === 'timeout') session.close();
    if (typed) showLogin(t(e.message === 'timeout' ? 'noAnswer' : 'lost'));
    else retryLater(e.message === 'timeout' ? 'noAnswer' : 'lost');
    return;
  }
  if (!result.ok) {
    app.session = null;
    // A server without its database refuses the login and closes with
    // "try again later": the saved login is still good.
    if (!typed && (await serverClosed(session, 1000)) === CLOSE_TRY_AGAIN_LATER) {
      retryLater('lost');
      return;
    }
    session.close();
    if (creds.kind === 'resume') {
      // The session cannot be taken up again (the program was restarted,
      // the password changed): the guest's address still opens the menus.
      store.set('resume', null);
      const next = savedLogin();
      if (next) await connectAndLogIn(next);
      else showLogin(t('sessionOver'));
    } else if (creds.kind === 'guest') {
      app.guestToken = null;
      store.set('guest', null);
      showLogin(t('guestExpired'));
    } else showLogin(t('wrongPassword'), true);
    return;
  }
  app.retries = 0;
  app.retryTimer = 0;
  app.offline = false;
  await ownedBy(creds.login);
  const guest = creds.kind === 'guest' || (creds.kind === 'resume' && creds.login === app.guestName && !!app.guestName);
  store.set('resume', result.resume ? { login: creds.login, token: result.resume } : null);
  if (guest && !app.titleFixed && result.greeting) setTitle(result.greeting.split('\n')[0].trim());
  Object.assign(app, {
    loggedIn: true,
    admin: result.admin,
    guest,
    loginAt: Date.now(),
    greeting: result.greeting,
    myIp: result.myIp,
    table: null,
    pos: 0,
  });
  show(history.state);
}

function logOut() {
  app.loggedIn = false;
  app.guest = false;
  if (app.session) app.session.close();
  app.session = null;
  app.inbox = [];
  app.unseen = 0;
  store.set('resume', null);
  store.set('inbox', null);
  forget();
  go({ v: 'login' }, true);
}

// Whether the server still serves phones: a short connection that waits
// for the login request, then closes.
async function serverUp() {
  const probe = new Session(wsUrl());
  try {
    await probe.connect();
    probe.close();
    return true;
  } catch {
    return false;
  }
}

async function closed(session, detail) {
  if (detail.byUs || session !== app.session) return;
  const wasIn = app.loggedIn;
  const since = Date.now() - app.loginAt;
  app.session = null;
  app.loggedIn = false;
  app.table = null;
  app.pos = 0;
  let key = 'lost';
  const otherTab = Date.now() - app.replacedAt < 15000;
  switch (detail.code) {
    case CLOSE_REPLACED:
      key = otherTab ? 'otherTab' : 'replaced';
      break;
    case CLOSE_PERMIT_ENDED:
      key = !app.admin && since < BAN_CLOSE_MS ? 'banned' : 'dayOver';
      break;
    case CLOSE_BY_OPERATOR:
      key = 'closedByOperator';
      break;
    case CLOSE_STOPPING:
      key = 'stopped';
      break;
    case CLOSE_TRY_AGAIN_LATER:
      // Not a ban: a server that answers may still be without its database.
      break;
    default:
      // A server that gives no reason: what can be told from here.
      if (otherTab) key = 'otherTab';
      else if (wasIn && (await serverUp())) {
        if (!app.admin && since < BAN_CLOSE_MS) key = 'banned';
        else if (since >= DAY_MS - 60000) key = 'dayOver';
      }
  }
  // A lost network or a stopped server: the page comes back by itself.
  if ((key === 'lost' || key === 'stopped') && savedLogin()) {
    retryLater(key);
    return;
  }
  if (key === 'banned' || key === 'dayOver' || key === 'closedByOperator') store.set('resume', null);
  showLogin(t(key), false, key === 'otherTab' || key === 'replaced' ? t('useHere') : '');
}

window.addEventListener('online', () => {
  const creds = !app.loggedIn && app.retryTimer && savedLogin();
  if (creds) logIn(creds);
});

// A #admin or #guest= address opened or typed into the page.
function readFragment() {
  const hash = location.hash;
  const guest = /^#guest=([A-Za-z0-9_-]{1,64})$/.exec(hash);
  if (hash === '#admin') {
    app.adminDoor = true;
    store.set('adminDoor', true);
  }
  if (guest) {
    app.guestToken = guest[1];
    store.set('guest', guest[1]);
  }
  // The token stays out of the address bar, bookmarks and shared links.
  if (guest || hash === '#admin') history.replaceState(history.state, '', location.pathname + location.search);
  return !!guest;
}

window.addEventListener('popstate', (e) => {
  const guest = readFragment();
  if (guest && !app.loggedIn && savedLogin()) logIn(savedLogin());
  else show(e.state);
});

const SCREENS = {
  login: () => showLogin(''),
  tables: showTables,
  menu: showMenu,
  item: showItem,
  messages: showMessages,
  message: showMessage,
  write: showWrite,
  admin: showAdmin,
};

const home = () => (app.admin ? { v: 'admin', admin: true } : { v: 'tables' });

// Every entry of the history leads to a screen: one the session cannot
// show (another kind of login, an address typed by hand) leads home.
function show(view) {
  const token = ++app.token;
  if (!app.loggedIn && app.offline) {
    updateBar(view || { v: 'tables' });
    showSeen(view, () => token === app.token);
    return;
  }
  if (!app.loggedIn) view = { v: 'login' };
  else if (!view || !SCREENS[view.v] || view.v === 'login' || (view.v === 'admin') !== app.admin) {
    view = home();
    history.replaceState(view, '');
  }
  updateBar(view);
  busy();
  const current = () => token === app.token;
  Promise.resolve(SCREENS[view.v](view, current)).catch((e) => {
    if (e.message !== 'timeout' && e.message !== 'closed') console.error(String(e.stack || e));
    if (current() && app.loggedIn) screen(app.title, say(e.message === 'timeout' ? t('noAnswer') : t('failed'), 'error'));
  });
}

// The connection is gone and the page tries again by itself; meanwhile
// the screens seen before can be read, with a word that they may be old.
async function showWaiting(message, waitMs) {
  if (app.loggedIn) return;
  if (waitMs) {
    app.offlineReason = message;
    if (app.offline) return; // a screen seen before is shown already
    const token = ++app.token;
    if (await showSeen(history.state, () => token === app.token && !app.loggedIn)) {
      app.offline = true;
      updateBar(history.state || { v: 'tables' });
      return;
    }
    if (token !== app.token || app.loggedIn) return;
  }
  updateBar({ v: 'login' });
  const status = h('p', { id: 'status', role: 'alert', class: 'info' }, message);
  screen(
    app.title,
    status,
    waitMs ? say(t('retrying')) : '',
    waitMs
      ? button(t('reconnect'), () => {
          const creds = savedLogin();
          if (creds) logIn(creds);
        }, 'primary wide')
      : '',
  );
}

function showLogin(message, wrong = false, again = '') {
  if (app.loggedIn) return;
  app.offline = false;
  hideNotice();
  updateBar({ v: 'login' });
  const status = h('p', { id: 'status', role: 'alert', class: wrong ? 'error' : 'info' }, message);
  const form = h(
    'form',
    { class: 'card', onsubmit: (e) => {
      e.preventDefault();
      const data = new FormData(form);
      logIn({ login: data.get('login'), password: data.get('password'), admin: data.get('admin') === 'on', kind: 'typed' });
    } },
    h('label', {}, t('login'), h('input', { name: 'login', autocomplete: 'username', required: true, value: app.lastLogin, autocapitalize: 'none' })),
    h('label', {}, t('password'), h('input', { name: 'password', type: 'password', autocomplete: 'current-password' })),
    app.adminDoor ? h('label', { class: 'check' }, h('input', { name: 'admin', type: 'checkbox' }), t('asAdmin')) : '',
    h('button', { type: 'submit', class: 'primary' }, t('logIn')),
  );
  const saved = savedLogin();
  screen(
    t('logIn'),
    status,
    again && saved ? button(again, () => logIn(saved), 'primary wide') : '',
    !again && saved && saved.kind === 'guest' ? button(t('asGuest'), () => logIn(saved), 'wide') : '',
    form,
  );
  const field = form.elements[wrong || app.lastLogin ? 'password' : 'login'];
  if (!again) field.focus();
}

function setTitle(title) {
  if (!title) return;
  app.title = title;
  $('brand').textContent = title;
  if (!main.querySelector('#title')) document.title = title;
}

// The business's name and the guest account, from the server; the page
// works without them (an older server, no network).
async function readSettings() {
  try {
    const r = await fetch('app.json', { cache: 'no-store' });
    if (!r.ok) return;
    const settings = await r.json();
    app.guestName = typeof settings.guest === 'string' ? settings.guest : '';
    app.titleFixed = !!settings.fixed;
    if (typeof settings.title === 'string') setTitle(settings.title);
  } catch {
    // keep the defaults
  }
}

// --- Start ---------------------------------------------------------------------

nav.show = show;
document.documentElement.lang = lang;
$('back').setAttribute('aria-label', t('back'));
$('back').title = t('back');
$('back').addEventListener('click', () => history.back());
$('messagesLabel').textContent = t('messages');
$('messages').addEventListener('click', () => go({ v: 'messages', tab: app.unseen ? 'new' : 'personal' }));
$('logout').textContent = t('logOut');
$('logout').addEventListener('click', logOut);
for (const msg of store.get('inbox') || []) app.inbox.push({ ...msg, at: new Date(msg.at) });
readFragment();
busy();
installWorker();
await readSettings();
// A reloaded page takes its session up again and shows the screen it
// showed; the guest's address opens the menus.
const first = savedLogin();
if (first) logIn(first);
else show(history.state);
