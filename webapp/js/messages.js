// Messages: those the server pushes (kept for the tab), the lists on the
// server, one message, and writing one.
import {
  jpegSize,
  parseMessageData,
  parseMessageList,
  parseOwnPhones,
  parsePushed,
  plainText,
} from './codec.js';
import { lang, serverText, t } from './texts.js';
import { $, answer, app, button, go, h, hideNotice, notice, say, screen, store, textBox, updateBar, when } from './ui.js';

export function received(reply) {
  const msg = parsePushed(reply);
  if (!msg) return;
  msg.id = Date.now() + Math.random();
  msg.at = new Date();
  if (msg.picture) msg.url = URL.createObjectURL(new Blob([msg.picture], { type: 'image/jpeg' }));
  app.inbox.unshift(msg);
  keepInbox();
  const onInbox = history.state && history.state.v === 'messages' && (history.state.tab || 'new') === 'new';
  if (onInbox) redrawInbox();
  else app.unseen++;
  updateBar(history.state || { v: 'login' });
  const summary = msg.type === 'list' ? msg.items.join(', ') : serverText(msg.text);
  const open = () => {
    hideNotice();
    go({ v: 'messages', tab: 'new' });
  };
  notice(`${t('newMessage')}: ${summary.slice(0, 80)}`, onInbox ? null : button(t('open'), open, 'plain'));
}

// The messages of this session outlive a reload of the page (their
// pictures do not).
export function keepInbox() {
  store.set('inbox', app.inbox.slice(0, 100).map(({ picture, url, ...msg }) => msg));
}

export function answerPushed(msg, text) {
  app.session.send(`<CreateCommentMsg>${plainText(text)}</CreateCommentMsg><Poz>${msg.number}</Poz>`);
  msg.answered = text;
  keepInbox();
  redrawInbox();
}

// A notice from the server about one's own message names no sender.
export const ownNotice = (msg) => msg.senderIp === app.myIp && serverText(msg.text) !== msg.text;

// A sender by name, never by address; pictures come from the operator.
export function senderOf(msg) {
  if (ownNotice(msg)) return '';
  if (msg.senderName) return msg.senderName;
  return msg.type === 'picture' ? t('operator') : '';
}

export function pushedEntry(msg) {
  const body = [];
  const sender = senderOf(msg);
  const meta = [sender ? `${t('from')}: ${sender}` : '', msg.at instanceof Date && !Number.isNaN(+msg.at) ? when(msg.at) : ''];
  if (meta.some(Boolean)) body.push(h('p', { class: 'meta' }, meta.filter(Boolean).join(' · ')));
  if (msg.type !== 'list') body.push(h('p', { class: 'text' }, serverText(msg.text)));
  if (msg.url) {
    const size = jpegSize(msg.picture);
    body.push(h('img', { src: msg.url, alt: msg.text, class: 'picture', width: size?.width, height: size?.height }));
  }
  if (msg.answered) body.push(h('p', { class: 'info' }, `${t('answered')} ${msg.answered}`));
  else if (msg.type === 'choice')
    body.push(h('div', { class: 'row' }, button(t('yes'), () => answerPushed(msg, t('yes')), 'primary'), button(t('no'), () => answerPushed(msg, t('no')))));
  else if (msg.type === 'list')
    body.push(h('div', { class: 'choices' }, msg.items.map((item, i) => button(item, () => answerPushed(msg, `${i + 1}. ${item}`)))));
  if (msg.senderIp && msg.senderIp !== app.myIp && msg.senderName)
    body.push(button(t('reply'), () => go({ v: 'write', to: msg.senderIp, name: msg.senderName }), 'plain'));
  return h('li', { class: 'card' }, body);
}

export function redrawInbox() {
  const list = $('inbox');
  if (!list) return;
  list.replaceChildren(...(app.inbox.length ? app.inbox.map(pushedEntry) : [say(t('noMessages'))]));
}

export async function showMessages(view, current) {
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
export async function showMessage(view, current) {
  const r = await answer(`<GetDataMSG>${view.n}</GetDataMSG>`, 'N ');
  if (!current()) return;
  const m = parseMessageData(r.text) || { from: '', to: '', text: r.text };
  const status = h('p', { role: 'status', class: 'info' });
  screen(
    t('message'),
    h('dl', { class: 'facts' }, h('dt', {}, t('from')), h('dd', {}, m.from), h('dt', {}, t('to')), h('dd', {}, m.to)),
    h('p', { class: 'text' }, serverText(m.text)),
    status,
  );
  const closedReply = await answer(`<CloseDataMSG>${view.n}</CloseDataMSG>`, '<CloseDataMSG_');
  if (current() && closedReply.text === '<CloseDataMSG_Ok>') status.textContent = t('markedRead');
}

// The phones one can write to: those whose messages reached this page,
// by their senders' names (their addresses stay out of sight).
export function knownPhones(view) {
  const phones = new Map();
  if (view.to && view.name) phones.set(view.to, view.name);
  for (const msg of app.inbox)
    if (msg.senderIp && msg.senderName && msg.senderIp !== app.myIp && !phones.has(msg.senderIp)) phones.set(msg.senderIp, msg.senderName);
  return phones;
}

// The phones logged in with one's own account, by name and since when
// (never by address); none for the guest, whose account strangers share.
async function ownPhones() {
  try {
    return parseOwnPhones((await answer('<ListOwnPhonesWEB>', '<OwnPhonesWEB>', '<ERROR>')).text) || [];
  } catch (e) {
    if (e.message === 'closed') throw e;
    return []; // a server that does not know the request answers nothing
  }
}

function phoneLabel(phone) {
  const since = new Date(phone.since);
  const time = Number.isNaN(+since) ? '' : new Intl.DateTimeFormat(lang, { timeStyle: 'short' }).format(since);
  return `${phone.kind === 'web' ? t('ownBrowser') : t('ownPhone')} (${phone.name})${time ? ` · ${t('since')} ${time}` : ''}`;
}

export async function showWrite(view, current) {
  const own = app.guest || app.admin ? [] : await ownPhones();
  if (current && !current()) return;
  const status = h('p', { role: 'status', class: 'info' });
  const option = (value, label, checked) =>
    h('label', { class: 'check' }, h('input', { type: 'radio', name: 'to', value, checked }), label);
  const mine = new Set(own.map((p) => p.ip));
  const phones = [...knownPhones(view)].filter(([ip]) => !mine.has(ip));
  const form = h(
    'form',
    { class: 'card', onsubmit: (e) => {
      e.preventDefault();
      const to = form.elements.to.value;
      const text = plainText(form.elements.text.value.trim());
      if (!text) return;
      if (to === 'admin') app.session.send(`<CreateMsgForADMIN>${text}</CreateMsgForADMIN>`);
      else app.session.send(`<CreateMsgForCLIENT>${text}</CreateMsgForCLIENT><ClientIP>${to === 'all' ? 'ALL' : to}</ClientIP>`);
      form.elements.text.value = '';
      form.elements.text.dispatchEvent(new Event('input'));
      status.textContent = t('sent');
    } },
    h(
      'fieldset',
      {},
      h('legend', {}, t('recipient')),
      option('admin', t('toOperator'), !view.to),
      own.map((p) => option(p.ip, phoneLabel(p), p.ip === view.to)),
      phones.map(([ip, name]) => option(ip, `${t('replyTo')}: ${name}`, ip === view.to)),
      app.guest ? '' : option('all', t('toGroup'), false),
    ),
    textBox('text', t('text'), 4),
    h('button', { type: 'submit', class: 'primary' }, t('send')),
    status,
  );
  screen(t('write'), form);
}
