// The phone app: screens over one Session. Each screen is a history entry,
// so the browser's back button walks back through them; the server's
// position in the menu is set again from the entry whenever one is shown.
import {
  fits1251,
  jpegSize,
  parseClientList,
  parseDetail,
  parseGroupList,
  parseLogin,
  parseMenu,
  parseMessageData,
  parseMessageList,
  parsePushed,
  parseReport,
  parseTables,
  plainText,
} from './codec.js';
import { Session, CLOSE_REPLACED, CLOSE_PERMIT_ENDED, CLOSE_BY_OPERATOR, CLOSE_STOPPING } from './session.js';
import { lang, t } from './texts.js';

const DAY_MS = 24 * 3600 * 1000;
// A ban is enforced at the server's first supervision tick after the login
// (every 5 seconds): a session closed sooner than this was refused.
const BAN_CLOSE_MS = 7000;
const NOTICE_MS = 8000;

const $ = (id) => document.getElementById(id);
const main = $('main');

const app = {
  session: null,
  creds: null, // {login, password, admin}: kept in memory only, for reconnecting
  loggedIn: false,
  admin: false,
  loginAt: 0,
  greeting: null,
  myIp: null,
  table: null, // the table and group the server holds for this session
  pos: 0,
  inbox: [], // messages pushed during this session, newest first
  unseen: 0,
  replacedAt: -Infinity,
  connecting: false,
  token: 0, // the screen being drawn; answers for an older screen are dropped
  urls: [], // object URLs of the shown screen's pictures
};

// --- Elements ---------------------------------------------------------------

function h(tag, attrs, ...children) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === false || v === null || v === undefined) continue;
    if (k.startsWith('on')) el.addEventListener(k.slice(2), v);
    else if (k === 'class') el.className = v;
    else if (k === 'text') el.textContent = v;
    else el.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children.flat()) if (c !== null && c !== undefined && c !== false) el.append(c);
  return el;
}

const button = (text, onclick, cls = '') => h('button', { type: 'button', class: cls, onclick }, text);
const say = (text, cls = 'hint') => h('p', { class: cls }, text);

function pictureOf(bytes, alt) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'image/jpeg' }));
  const size = jpegSize(bytes);
  return { url, img: h('img', { src: url, alt, width: size?.width, height: size?.height, class: 'picture' }) };
}

// Shows a screen: its title, its content; focus moves to the new content so
// that a screen reader reads it and the keyboard starts from it.
function screen(title, ...content) {
  const heading = h('h1', { id: 'title', tabindex: '-1' }, title);
  document.title = title === t('appName') ? title : `${title} — ${t('appName')}`;
  main.replaceChildren(heading, ...content);
  main.setAttribute('aria-busy', 'false');
  heading.focus({ preventScroll: true });
  window.scrollTo(0, 0);
}

function busy() {
  for (const url of app.urls.splice(0)) URL.revokeObjectURL(url);
  main.setAttribute('aria-busy', 'true');
  main.replaceChildren(say(t('busy')));
}

let noticeTimer = 0;
const hideNotice = () => $('notice').classList.remove('shown');

function notice(text, action) {
  const box = $('notice');
  box.replaceChildren(h('span', {}, text), action || '', button('×', hideNotice, 'plain'));
  box.lastChild.setAttribute('aria-label', t('close'));
  box.classList.add('shown');
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => box.classList.remove('shown'), NOTICE_MS);
}

function ask(text, more = '') {
  const dialog = $('ask');
  $('askText').textContent = text;
  $('askMore').textContent = more;
  $('askNo').textContent = t('cancel');
  $('askYes').textContent = t('yes');
  dialog.returnValue = '';
  dialog.showModal();
  $('askNo').focus();
  return new Promise((resolve) => dialog.addEventListener('close', () => resolve(dialog.returnValue === 'yes'), { once: true }));
}

function updateBar(view) {
  $('back').hidden = !app.loggedIn || ['login', 'tables', 'admin'].includes(view.v);
  $('messages').hidden = !app.loggedIn;
  $('logout').hidden = !app.loggedIn;
  $('badge').hidden = app.unseen === 0;
  $('badge').textContent = String(app.unseen);
  $('messages').setAttribute('aria-label', app.unseen ? `${t('messages')}, ${t('newMessages')}: ${app.unseen}` : t('messages'));
}

// --- Talking to the server ----------------------------------------------------

const wsUrl = () => `${location.protocol === 'https:' ? 'wss:' : 'ws:'}//${location.host}/phone`;
const answer = (markup, ...tags) => app.session.request(markup, (r) => tags.some((tag) => r.text.startsWith(tag)));
const raw = (markup, kind, ...tags) =>
  app.session.request(markup, (r) => r.kind === kind || tags.some((tag) => r.text.startsWith(tag)));

// Sets the table and group the server holds to the ones a screen shows.
async function place(table, x) {
  if (app.table !== table) {
    app.table = null;
    app.pos = 0;
    const r = await answer(`<OpenTableClient>${table}</OpenTableClient>`, '<OpenTableClient_');
    if (r.text !== '<OpenTableClient_Ok>') return false;
    app.table = table;
    app.pos = 1;
  }
  if (x !== undefined && app.pos !== x) {
    const r = await answer(`<ReadMenu_Next>${x}</ReadMenu_Next>`, '<ReadMenu_Next_');
    if (r.text !== '<ReadMenu_Next_Ok>') return false;
    app.pos = x;
  }
  return true;
}

const tabs = new BroadcastChannel('pelmora-phone');
tabs.onmessage = (e) => {
  if (e.data === 'connecting' && app.session) app.replacedAt = Date.now();
};

async function logIn(creds) {
  if (app.connecting) return;
  app.connecting = true;
  try {
    await connectAndLogIn(creds);
  } finally {
    app.connecting = false;
  }
}

async function connectAndLogIn(creds) {
  app.creds = creds;
  showLogin(t('connecting'), false);
  tabs.postMessage('connecting');
  const session = new Session(wsUrl());
  try {
    await session.connect();
  } catch (e) {
    showLogin(t(e.message === 'full' ? 'full' : e.message === 'timeout' ? 'noAnswer' : 'unreachable'), true);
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
    showLogin(t(e.message === 'timeout' ? 'noAnswer' : 'lost'), true);
    return;
  }
  if (!result.ok) {
    session.close();
    app.session = null;
    showLogin(t('wrongPassword'), false, true);
    return;
  }
  Object.assign(app, {
    loggedIn: true,
    admin: result.admin,
    loginAt: Date.now(),
    greeting: result.greeting,
    myIp: result.myIp,
    table: null,
    pos: 0,
  });
  const here = history.state;
  if (here && here.v !== 'login' && !!here.admin === app.admin) show(here);
  else go({ v: app.admin ? 'admin' : 'tables', admin: app.admin }, true);
}

function logOut() {
  app.creds = null;
  app.loggedIn = false;
  if (app.session) app.session.close();
  app.session = null;
  app.inbox = [];
  app.unseen = 0;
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
    default:
      // A server that gives no reason: what can be told from here.
      if (otherTab) key = 'otherTab';
      else if (wasIn && (await serverUp())) {
        if (!app.admin && since < BAN_CLOSE_MS) key = 'banned';
        else if (since >= DAY_MS - 60000) key = 'dayOver';
      }
  }
  showLogin(t(key), key !== 'banned', false, key === 'otherTab' ? t('useHere') : t('reconnect'));
}

// --- Screens ------------------------------------------------------------------

function go(view, replace = false) {
  if (replace) history.replaceState(view, '');
  else history.pushState(view, '');
  show(view);
}

window.addEventListener('popstate', (e) => show(e.state || { v: 'login' }));

const SCREENS = {
  login: () => showLogin('', false),
  tables: showTables,
  menu: showMenu,
  item: showItem,
  messages: showMessages,
  message: showMessage,
  write: showWrite,
  admin: showAdmin,
};

function show(view) {
  const token = ++app.token;
  if (!app.loggedIn && view.v !== 'login') view = { v: 'login' };
  updateBar(view);
  busy();
  const current = () => token === app.token;
  Promise.resolve(SCREENS[view.v](view, current)).catch((e) => {
    if (current() && app.loggedIn) screen(t('appName'), say(e.message === 'timeout' ? t('noAnswer') : t('failed'), 'error'));
  });
}

function showLogin(message, canReconnect, wrong = false, again = t('reconnect')) {
  if (app.loggedIn) return;
  hideNotice();
  updateBar({ v: 'login' });
  const creds = app.creds || {};
  const status = h('p', { id: 'status', role: 'alert', class: wrong ? 'error' : 'info' }, message);
  const form = h(
    'form',
    { class: 'card', onsubmit: (e) => {
      e.preventDefault();
      const data = new FormData(form);
      logIn({ login: data.get('login'), password: data.get('password'), admin: data.get('admin') === 'on' });
    } },
    h('label', {}, t('login'), h('input', { name: 'login', autocomplete: 'username', required: true, value: creds.login || '', autocapitalize: 'none' })),
    h('label', {}, t('password'), h('input', { name: 'password', type: 'password', autocomplete: 'current-password', value: creds.password || '' })),
    h('label', { class: 'check' }, h('input', { name: 'admin', type: 'checkbox', checked: !!creds.admin }), t('asAdmin')),
    h('button', { type: 'submit', class: 'primary' }, t('logIn')),
  );
  screen(
    t('logIn'),
    status,
    canReconnect && app.creds ? button(again, () => logIn(app.creds), 'primary wide') : '',
    form,
  );
  const field = form.elements[wrong ? 'password' : 'login'];
  if (!canReconnect || !app.creds) {
    field.focus();
    if (wrong) field.select();
  }
}

async function showTables(view, current) {
  const r = await answer('<ReadListDostupTable>', '<ReadListDostupTable_No>', '<#', '<ReadListDostupTable_Ok>');
  if (!current()) return;
  const names = parseTables(r.text);
  screen(
    t('tables'),
    app.greeting ? h('p', { class: 'greeting' }, app.greeting) : '',
    names && names.length
      ? h('ul', { class: 'list' }, names.map((name) => h('li', {}, button(name, () => go({ v: 'menu', t: name, x: 1 }), 'item'))))
      : say(t('noTables')),
  );
}

const KINDS = {
  M: ['Menu', 'Меню'],
  T: ['Text', 'Текст'],
  R: ['Picture', 'Рисунок'],
  W: ['Link', 'Ссылка'],
  C: ['Price', 'Цена'],
};
const kindName = (letter) => (KINDS[letter] || ['', ''])[lang === 'ru' ? 1 : 0];

async function showMenu(view, current) {
  if (!(await place(view.t, view.x))) {
    if (current()) screen(view.t, say(t(app.table === view.t ? 'emptyGroup' : 'tableMissing')));
    return;
  }
  const r = await raw('<ReadMenu>', 'menu', '<ERROR>');
  if (!current()) return;
  const menu = parseMenu(r);
  if (!menu) {
    screen(view.t, say(t('emptyGroup')));
    return;
  }
  const open = (item) =>
    go(item.letter === 'M' ? { v: 'menu', t: view.t, x: item.x } : { v: 'item', t: view.t, x: item.x });
  screen(
    menu.name || view.t,
    h(
      'ul',
      { class: 'list' },
      menu.items.map((item) =>
        h(
          'li',
          {},
          h(
            'button',
            { type: 'button', class: `item kind-${item.letter || 'X'}`, onclick: () => open(item) },
            h('span', { class: 'chip' }, kindName(item.letter)),
            h('span', { class: 'name' }, item.name || '—'),
          ),
        ),
      ),
    ),
  );
}

// A WAP or web address as a link that opens in a new tab; only web schemes.
function linkTo(address) {
  const href = /^(https?|wap):\/\//i.test(address) ? address.replace(/^wap:/i, 'http:') : `http://${address}`;
  return h('a', { href, target: '_blank', rel: 'noopener noreferrer', class: 'button primary' }, t('openLink'));
}

async function showItem(view, current) {
  if (!(await place(view.t))) {
    if (current()) screen(view.t, say(t('tableMissing')));
    return;
  }
  const r = await raw(`<ReadMenu_Detail>${view.x}</ReadMenu_Detail>`, 'detail', '<ReadMenu_Detail_No>');
  if (!current()) return;
  const item = parseDetail(r);
  if (!item) {
    screen(view.t, say(t('itemFailed'), 'error'));
    return;
  }
  const parts = [];
  const kind = item.status.replace(/[+-]$/, '');
  let text = item.text;
  if (kind === 'R') {
    // The first line of the text names the picture file; the rest describes it.
    text = text.split(/\r?\n/).slice(1).join('\n');
    if (item.picture) {
      const { url, img } = pictureOf(item.picture, item.name);
      app.urls.push(url);
      parts.push(h('figure', {}, img));
    } else parts.push(say(t('noPicture')));
  }
  if (kind === 'W') {
    const address = text.split(/\r?\n/)[0].trim();
    parts.push(h('p', { class: 'address' }, address), linkTo(address));
    text = text.split(/\r?\n/).slice(1).join('\n');
  }
  if (text.trim()) parts.push(h('p', { class: 'text' }, text));
  const facts = [];
  if (kind.includes('K')) facts.push(h('dt', {}, t('quantity')), h('dd', {}, item.quantity));
  if (kind.includes('CV')) facts.push(h('dt', {}, t('price')), h('dd', {}, `${item.price} ${item.currency}`.trim()));
  if (facts.length) parts.push(h('dl', { class: 'facts' }, facts));
  if (item.commentable) parts.push(commentForm(item.x));
  screen(item.name, ...parts);
}

// A text box that checks the code page as the user types.
function textBox(name, label, rows = 3) {
  const warn = say('', 'hint');
  const box = h('textarea', { name, rows, required: true, maxlength: 900, 'aria-describedby': `${name}Warn` });
  warn.id = `${name}Warn`;
  box.addEventListener('input', () => (warn.textContent = fits1251(box.value) ? '' : t('replacedChars')));
  return h('label', {}, label, box, warn);
}

function commentForm(x) {
  const done = h('p', { role: 'status', class: 'info' });
  const form = h(
    'form',
    { class: 'card', onsubmit: (e) => {
      e.preventDefault();
      const text = form.elements.comment.value.trim();
      if (!text) return;
      app.session.send(`<CreateCommentMenu>${plainText(text)}</CreateCommentMenu><Poz>${x}</Poz>`);
      form.reset();
      form.elements.comment.dispatchEvent(new Event('input'));
      done.textContent = t('commentSent');
    } },
    textBox('comment', t('comment')),
    h('button', { type: 'submit', class: 'primary' }, t('sendComment')),
    done,
  );
  return form;
}

// --- Messages ---------------------------------------------------------------------

function received(reply) {
  const msg = parsePushed(reply);
  if (!msg) return;
  msg.id = Date.now() + Math.random();
  msg.at = new Date();
  if (msg.picture) msg.url = URL.createObjectURL(new Blob([msg.picture], { type: 'image/jpeg' }));
  app.inbox.unshift(msg);
  const onInbox = history.state && history.state.v === 'messages' && (history.state.tab || 'new') === 'new';
  if (onInbox) redrawInbox();
  else app.unseen++;
  updateBar(history.state || { v: 'login' });
  const summary = msg.type === 'list' ? msg.items.join(', ') : msg.text;
  const open = () => {
    hideNotice();
    go({ v: 'messages', tab: 'new' });
  };
  notice(`${t('newMessage')}: ${summary.slice(0, 80)}`, onInbox ? null : button(t('open'), open, 'plain'));
}

function answerPushed(msg, text) {
  app.session.send(`<CreateCommentMsg>${plainText(text)}</CreateCommentMsg><Poz>${msg.number}</Poz>`);
  msg.answered = text;
  redrawInbox();
}

function pushedEntry(msg) {
  const body = [];
  if (msg.senderName || msg.senderIp)
    body.push(h('p', { class: 'meta' }, `${t('from')}: ${msg.senderName || ''} ${msg.senderIp || ''}`.trim()));
  if (msg.date) body.push(h('p', { class: 'meta' }, msg.date));
  if (msg.type !== 'list') body.push(h('p', { class: 'text' }, msg.text));
  if (msg.url) {
    const size = jpegSize(msg.picture);
    body.push(h('img', { src: msg.url, alt: msg.text, class: 'picture', width: size?.width, height: size?.height }));
  }
  if (msg.answered) body.push(h('p', { class: 'info' }, `${t('answered')} ${msg.answered}`));
  else if (msg.type === 'choice')
    body.push(h('div', { class: 'row' }, button(t('yes'), () => answerPushed(msg, t('yes')), 'primary'), button(t('no'), () => answerPushed(msg, t('no')))));
  else if (msg.type === 'list')
    body.push(h('div', { class: 'choices' }, msg.items.map((item, i) => button(item, () => answerPushed(msg, `${i + 1}. ${item}`)))));
  if (msg.senderIp && msg.senderIp !== app.myIp) body.push(button(t('reply'), () => go({ v: 'write', to: msg.senderIp }), 'plain'));
  return h('li', { class: 'card' }, body);
}

function redrawInbox() {
  const list = $('inbox');
  if (!list) return;
  list.replaceChildren(...(app.inbox.length ? app.inbox.map(pushedEntry) : [say(t('noMessages'))]));
}

async function showMessages(view, current) {
  const tab = view.tab || 'new';
  const tabButton = (name, key) =>
    h('button', { type: 'button', class: 'tab', 'aria-pressed': String(tab === name), onclick: () => go({ v: 'messages', tab: name }, true) }, t(key));
  const head = [
    h('div', { class: 'tabs', role: 'group' }, tabButton('new', 'newMessages'), tabButton('personal', 'personal'), tabButton('group', 'group')),
    button(t('write'), () => go({ v: 'write' }), 'primary wide'),
  ];
  if (tab === 'new') {
    app.unseen = 0;
    updateBar(view);
    screen(t('messages'), ...head, h('ul', { id: 'inbox', class: 'list' }));
    redrawInbox();
    return;
  }
  const personal = tab === 'personal';
  const r = await answer(
    personal ? '<GetListPersonalMSG>' : '<GetListGrupaMSG>',
    '<InOut#',
    personal ? '<CleanPersonalMSG>' : '<CleanGrupaMSG>',
    personal ? '<KilPersonalMSG>' : '<KilGrupaMSG>',
  );
  if (!current()) return;
  const list = parseMessageList(r.text) || [];
  screen(
    t('messages'),
    ...head,
    list.length
      ? h(
          'ul',
          { class: 'list' },
          list.map((m) =>
            h(
              'li',
              {},
              button(
                [h('span', { class: 'chip' }, m.direction === 'OUT' ? t('outgoing') : t('incoming')), h('span', { class: 'name' }, m.text || '—')],
                () => go({ v: 'message', n: m.number }),
                'item',
              ),
            ),
          ),
        )
      : say(t('noMessages')),
  );
}

// Reading a message marks it read: the server closes it, and it leaves the lists.
async function showMessage(view, current) {
  const r = await answer(`<GetDataMSG>${view.n}</GetDataMSG>`, 'N ');
  if (!current()) return;
  const m = parseMessageData(r.text) || { from: '', to: '', text: r.text };
  const status = h('p', { role: 'status', class: 'info' });
  screen(
    `${t('messages')} №${view.n}`,
    h('dl', { class: 'facts' }, h('dt', {}, t('from')), h('dd', {}, m.from), h('dt', {}, t('to')), h('dd', {}, m.to)),
    h('p', { class: 'text' }, m.text),
    status,
  );
  const closedReply = await answer(`<CloseDataMSG>${view.n}</CloseDataMSG>`, '<CloseDataMSG_');
  if (current() && closedReply.text === '<CloseDataMSG_Ok>') status.textContent = t('markedRead');
}

function showWrite(view) {
  const status = h('p', { role: 'status', class: 'info' });
  const address = h('input', { name: 'ip', inputmode: 'decimal', value: view.to || '', pattern: '\\d{1,3}(\\.\\d{1,3}){3}' });
  const addressLabel = h('label', {}, t('address'), address);
  const option = (value, key, checked) =>
    h('label', { class: 'check' }, h('input', { type: 'radio', name: 'to', value, checked }), t(key));
  const form = h(
    'form',
    { class: 'card', onsubmit: (e) => {
      e.preventDefault();
      const to = form.elements.to.value;
      const text = plainText(form.elements.text.value.trim());
      if (!text) return;
      if (to === 'admin') app.session.send(`<CreateMsgForADMIN>${text}</CreateMsgForADMIN>`);
      else {
        const ip = to === 'all' ? 'ALL' : address.value.trim();
        if (!/^\d{1,3}(\.\d{1,3}){3}$/.test(ip) && ip !== 'ALL') {
          address.focus();
          return;
        }
        app.session.send(`<CreateMsgForCLIENT>${text}</CreateMsgForCLIENT><ClientIP>${ip}</ClientIP>`);
      }
      form.elements.text.value = '';
      form.elements.text.dispatchEvent(new Event('input'));
      status.textContent = t('sent');
    } },
    h(
      'fieldset',
      {},
      h('legend', {}, t('recipient')),
      option('admin', 'toOperator', !view.to),
      option('ip', 'toAddress', !!view.to),
      option('all', 'toGroup', false),
    ),
    addressLabel,
    textBox('text', t('text'), 4),
    h('button', { type: 'submit', class: 'primary' }, t('send')),
    status,
  );
  const sync = () => (addressLabel.hidden = form.elements.to.value !== 'ip');
  form.addEventListener('change', sync);
  sync();
  screen(t('write'), form);
}

// --- The administrator ----------------------------------------------------------

function section(title, ...content) {
  return h('section', { class: 'card' }, h('h2', {}, title), ...content);
}

// Runs an administrator command and shows its outcome in out.
async function command(out, markup, ...tags) {
  out.textContent = t('busy');
  try {
    const r = await answer(markup, ...tags, '<ERROR>');
    out.textContent = r.text === '<ERROR>' ? t('failed') : t('done');
    return r;
  } catch (e) {
    out.textContent = e.message === 'timeout' ? t('noAnswer') : t('lost');
    return null;
  }
}

async function showAdmin(view, current) {
  const report = h('div', { class: 'report', role: 'status' });
  const clients = h('div', {});
  const groups = h('div', {});
  const access = h('p', { role: 'status' });
  const control = h('p', { role: 'status', class: 'info' });

  const loadReport = async () => {
    const r = parseReport((await answer('<ReportADMIN>', '<Reply_ReportADMIN>', '<ERROR>')).text);
    report.replaceChildren(...(r ? [r.dateTime, r.state, r.clients, r.traffic, r.scans].map((line) => h('p', {}, line)) : [say(t('failed'))]));
  };
  // A list of entries, each with a button that closes what it names after
  // a confirmation: [{label, detail, question, markup, tag}].
  const closable = (into, entries, buttonText) =>
    into.replaceChildren(
      entries.length
        ? h(
            'ul',
            { class: 'list' },
            entries.map((e) =>
              h(
                'li',
                { class: 'entry' },
                h('span', { class: 'name' }, e.label, e.detail ? h('small', {}, e.detail) : ''),
                button(buttonText, async () => {
                  if (!(await ask(e.question, e.label))) return;
                  await command(control, e.markup, e.tag);
                  refresh();
                }, 'danger'),
              ),
            ),
          )
        : say(t('noClients')),
    );
  const loadClients = async () => {
    const list = parseClientList((await answer('<ListClientADMIN>', '<ListClientADMIN_Ok>', '<ERROR>')).text) || [];
    closable(
      clients,
      list.map((c) => ({
        label: `${c.ip} — ${c.name || t('notLoggedIn')}`,
        detail: `${c.dataClose} · ${c.traffic} B`,
        question: t('confirmCloseAddress'),
        markup: `<CloseIPClientADMIN>${c.ip}</CloseIPClientADMIN>`,
        tag: '<CloseIPClientADMIN_Ok>',
      })),
      t('closeAddress'),
    );
  };
  const loadGroups = async () => {
    const list = parseGroupList((await answer('<ListClientGroupADMIN>', '<ListClientGroupADMIN_Ok>', '<ERROR>')).text) || [];
    closable(
      groups,
      list.map((name) => ({
        label: name || t('notLoggedIn'),
        question: t('confirmCloseAccount'),
        markup: `<CloseIPGroupClientADMIN>${name}</CloseIPGroupClientADMIN>`,
        tag: '<CloseIPGroupClientADMIN_Ok>',
      })),
      t('closeAccount'),
    );
  };
  const loadAccess = async () => {
    const r = await answer('<StatusAccessADMIN>', 'StatusAccessADMIN_', '<ERROR>');
    access.textContent = r.text === 'StatusAccessADMIN_Ok' ? t('accessOpen') : r.text === 'StatusAccessADMIN_No' ? t('accessClosed') : t('failed');
    access.dataset.open = String(r.text === 'StatusAccessADMIN_Ok');
  };
  const refresh = async () => {
    try {
      await loadReport();
      await loadClients();
      await loadGroups();
      await loadAccess();
    } catch {
      // the connection is gone: the login screen says why
    }
  };
  const guarded = (key, more, markup, tag) =>
    button(t(key), async () => {
      if (!(await ask(t('confirm'), t(more)))) return;
      await command(control, markup, tag);
      refresh();
    }, 'danger wide');

  screen(
    t('admin'),
    section(t('report'), report, button(t('refresh'), refresh, 'wide')),
    section(t('clients'), clients),
    section(t('accounts'), groups),
    section(
      t('access'),
      access,
      button(t('accessToggle'), async () => {
        if (access.dataset.open === 'true' && !(await ask(t('confirm'), t('confirmAccessOff')))) return;
        await command(control, '<ChangeStatusAccessADMIN>', '<ChangeStatusAccessADMIN_Ok>');
        refresh();
      }, 'wide'),
    ),
    section(
      t('serverControl'),
      control,
      guarded('overload', 'confirmOverload', '<OverloadConnectADMIN>', '<Reply_OverloadConnectADMIN_Ok>'),
      guarded('closePort', 'confirmStop', '<ClosePortADMIN>', '<Reply_ClosePortADMIN_Ok>'),
      guarded('closeProgram', 'confirmProgram', '<CloseProgramADMIN>', '<Reply_CloseProgramADMIN_Ok>'),
      guarded('restart', 'confirmRestart', '<ShutDownCompADMIN>', '<Reply_ShutDownCompADMIN_Ok>'),
    ),
  );
  if (current()) await refresh();
}

// --- Start ------------------------------------------------------------------------

document.documentElement.lang = lang;
$('back').setAttribute('aria-label', t('back'));
$('back').title = t('back');
$('back').addEventListener('click', () => history.back());
$('messagesLabel').textContent = t('messages');
$('messages').addEventListener('click', () => go({ v: 'messages', tab: app.unseen ? 'new' : 'personal' }));
$('logout').textContent = t('logOut');
$('logout').addEventListener('click', logOut);
history.replaceState({ v: 'login' }, '');
show({ v: 'login' });
