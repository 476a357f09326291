// What every screen of the app is built with: the page's state, the
// elements, the notice and the question box, and the requests of a screen.
import { fits1251, jpegSize } from './codec.js';
import { lang, t } from './texts.js';

export const NOTICE_MS = 8000;

export const $ = (id) => document.getElementById(id);

export const main = $('main');

// What a page keeps for its tab (sessionStorage): never a password.
export const store = {
  get(key) {
    try {
      return JSON.parse(sessionStorage.getItem(`pelmora.${key}`));
    } catch {
      return null;
    }
  },
  set(key, value) {
    try {
      if (value === null || value === undefined) sessionStorage.removeItem(`pelmora.${key}`);
      else sessionStorage.setItem(`pelmora.${key}`, JSON.stringify(value));
    } catch {
      // storage full or refused: the page works without it
    }
  },
};

export const app = {
  session: null,
  title: t('appName'), // the business's name
  titleFixed: false, // set by the server's settings: the guest's greeting does not replace it
  guestName: '', // the guest account the operator's address opens, if any
  guestToken: store.get('guest'), // from that address: the guest's login
  adminDoor: !!store.get('adminDoor'), // the page was opened at #admin
  guest: false, // logged in as the guest
  lastLogin: '', // the login typed last, to fill the form again
  retries: 0,
  retryTimer: 0,
  captions: store.get('captions') || {}, // a table's caption (its root row's name) by its name
  loggedIn: false,
  offline: false, // the server cannot be reached: screens seen before are shown
  offlineReason: '', // why, as the page could tell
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

export function h(tag, attrs, ...children) {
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

export const button = (text, onclick, cls = '') => h('button', { type: 'button', class: cls, onclick }, text);

export const say = (text, cls = 'hint') => h('p', { class: cls }, text);

// A picture that opens full screen when tapped.
export function pictureOf(bytes, alt) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'image/jpeg' }));
  const size = jpegSize(bytes);
  const img = h('img', { src: url, alt, width: size?.width, height: size?.height, class: 'picture' });
  return { url, img: h('button', { type: 'button', class: 'zoom', 'aria-label': `${t('enlarge')}: ${alt}`, onclick: () => enlarge(url, alt) }, img) };
}

export function enlarge(url, alt) {
  const viewer = $('viewer');
  viewer.replaceChildren(h('img', { src: url, alt }), button('×', () => viewer.close(), 'closeViewer'));
  viewer.lastChild.setAttribute('aria-label', t('close'));
  viewer.onclick = () => viewer.close();
  viewer.showModal();
}

// Shows a screen: its title, its content; focus moves to the new content so
// that a screen reader reads it and the keyboard starts from it.
export function screen(title, ...content) {
  const heading = h('h1', { id: 'title', tabindex: '-1' }, title);
  document.title = title === app.title ? title : `${title} — ${app.title}`;
  main.replaceChildren(heading, ...content);
  main.setAttribute('aria-busy', 'false');
  heading.focus({ preventScroll: true });
  window.scrollTo(0, 0);
}

export function busy() {
  for (const url of app.urls.splice(0)) URL.revokeObjectURL(url);
  main.setAttribute('aria-busy', 'true');
  main.replaceChildren(say(t('busy')));
}

export let noticeTimer = 0;

export function hideNotice() {
  $('notice').classList.remove('shown');
  document.documentElement.classList.remove('notice-open');
}

export function notice(text, action) {
  const box = $('notice');
  box.replaceChildren(h('span', {}, text), action || '', button('×', hideNotice, 'plain'));
  box.lastChild.setAttribute('aria-label', t('close'));
  box.classList.add('shown');
  document.documentElement.classList.add('notice-open');
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(hideNotice, NOTICE_MS);
}

export function ask(text, more = '') {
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

export function updateBar(view) {
  $('back').hidden = !(app.loggedIn || app.offline) || ['login', 'tables', 'admin'].includes(view.v);
  $('messages').hidden = !app.loggedIn;
  $('logout').hidden = !app.loggedIn;
  // A guest has nothing to log out of: the button leads to the login form.
  $('logout').textContent = app.guest ? t('logIn') : t('logOut');
  $('badge').hidden = app.unseen === 0;
  $('badge').textContent = String(app.unseen);
  $('messages').setAttribute('aria-label', app.unseen ? `${t('messages')}, ${t('newMessages')}: ${app.unseen}` : t('messages'));
}

export const answer = (markup, ...tags) => app.session.request(markup, (r) => tags.some((tag) => r.text.startsWith(tag)));

export const raw = (markup, kind, ...tags) =>
  app.session.request(markup, (r) => r.kind === kind || tags.some((tag) => r.text.startsWith(tag)));

// A text box that checks the code page as the user types.
export function textBox(name, label, rows = 3) {
  const warn = say('', 'hint');
  const box = h('textarea', { name, rows, required: true, maxlength: 900, 'aria-describedby': `${name}Warn` });
  warn.id = `${name}Warn`;
  box.addEventListener('input', () => (warn.textContent = fits1251(box.value) ? '' : t('replacedChars')));
  return h('label', {}, label, box, warn);
}

export const when = (date) => new Intl.DateTimeFormat(lang, { dateStyle: 'medium', timeStyle: 'short' }).format(date);

// A price in the app's language: "12.50 грн" / "12,50 грн".
export function priceText(price, currency) {
  const value = Number(String(price).replace(',', '.'));
  const number = price !== '' && Number.isFinite(value)
    ? new Intl.NumberFormat(lang, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(value)
    : price;
  return `${number} ${currency}`.trim();
}

// Moves to a screen: a new history entry, or the current one replaced.
export const nav = { show: () => {} };
export function go(view, replace = false) {
  if (replace) history.replaceState(view, '');
  else history.pushState(view, '');
  nav.show(view);
}
