// Browsing: the menus the account is granted, a menu's lists (with their
// prices and small pictures), the search in a table, and an item.
import { parseDetail, parseMenu, parseTables, plainText } from './codec.js';
import { fromBase64, keep, recall, toBase64 } from './offline.js';
import { lang, t } from './texts.js';
import { answer, app, button, go, h, pictureOf, priceText, raw, say, screen, store, textBox, when } from './ui.js';

// Sets the table and group the server holds to the ones a screen shows.
export async function place(table, x) {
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

// Moving the server's position and reading there go together: a search
// walking the table and a screen being drawn take turns.
export let placing = Promise.resolve();

export function exclusive(work) {
  const run = placing.then(work, work);
  placing = run.catch(() => {});
  return run;
}

// The menu list of a group, or null when the group cannot be reached.
export const readGroup = (table, x) =>
  exclusive(async () => ((await place(table, x)) ? raw('<ReadMenu>', 'menu', '<ERROR>') : null));

export const caption = (name) => app.captions[name] || name;

// A table's caption is the name of its root row; the database name shows
// only while that is unknown.
export async function readCaption(name) {
  const reply = await readGroup(name, 1);
  const menu = reply && parseMenu(reply);
  if (menu && menu.name) {
    app.captions[name] = menu.name;
    store.set('captions', app.captions);
  }
}

export async function showTables(view, current) {
  const r = await answer('<ReadListDostupTable>', '<ReadListDostupTable_No>', '<#', '<ReadListDostupTable_Ok>');
  if (!current()) return;
  const names = parseTables(r.text) || [];
  for (const name of names) if (current() && !(name in app.captions)) await readCaption(name);
  if (!current()) return;
  const captions = Object.fromEntries(names.map((name) => [name, caption(name)]));
  keep(['tables'], { names, captions, greeting: app.greeting });
  drawTables(names, captions, app.greeting);
}

function drawTables(names, captions, greeting, ...before) {
  screen(
    t('menus'),
    ...before,
    greeting ? h('p', { class: 'greeting' }, greeting) : '',
    names.length
      ? h('ul', { class: 'list' }, names.map((name) => h('li', {}, button(captions[name] || name, () => go({ v: 'menu', t: name, x: 1 }), 'item'))))
      : say(t('noTables')),
  );
}

export const KINDS = {
  M: ['Menu', 'Меню'],
  T: ['Text', 'Текст'],
  R: ['Picture', 'Рисунок'],
  W: ['Link', 'Ссылка'],
  C: ['Price', 'Цена'],
};

export const kindName = (letter) => (KINDS[letter] || ['', ''])[lang === 'ru' ? 1 : 0];

// The price and the small picture of a list's rows, read (as item details)
// when a row comes into view, at most EXTRAS_AT_ONCE at a time, so that a
// tap on a row never waits behind a long list; kept for the session.
export const EXTRAS_AT_ONCE = 2;

export const THUMB_PX = 56;

export const extras = { waiting: [], running: 0, known: new Map() };

export function fillExtra(slot, known, name) {
  if (known.price) slot.append(h('span', { class: 'price' }, known.price));
  if (known.picture) {
    const url = URL.createObjectURL(new Blob([known.picture], { type: 'image/jpeg' }));
    app.urls.push(url);
    slot.prepend(h('img', { src: url, alt: '', class: 'thumb', width: THUMB_PX, height: THUMB_PX, 'data-for': name }));
  }
}

export async function pumpExtras() {
  while (extras.running < EXTRAS_AT_ONCE && extras.waiting.length) {
    const job = extras.waiting.shift();
    if (!job.current()) continue;
    extras.running++;
    const size = Math.round(THUMB_PX * (window.devicePixelRatio || 1));
    raw(`<ReadMenu_Detail>${job.x}</ReadMenu_Detail><PicSize>${size}</PicSize>`, 'detail', '<ReadMenu_Detail_No>')
      .then((r) => {
        const item = parseDetail(r);
        if (!item) return;
        const known = {
          price: item.status.includes('CV') && item.price !== '' ? priceText(item.price, item.currency) : '',
          picture: item.picture || null,
        };
        if (extras.known.size > 500) extras.known.clear();
        extras.known.set(job.key, known);
        keep(['extra', job.table, job.x], { price: known.price, picture: known.picture && toBase64(known.picture) });
        if (job.current()) fillExtra(job.slot, known, job.name);
      })
      .catch(() => {})
      .finally(() => {
        extras.running--;
        pumpExtras();
      });
  }
}

// Every row of a table, read once per session by walking its groups (one
// list per group); a search then runs in the page, keystroke by keystroke.
export const MAX_GROUPS = 300;

export const indexes = new Map(); // table → Promise of [{name, x, letter, where}]

export function tableIndex(table) {
  if (!indexes.has(table)) {
    const built = (async () => {
      const rows = [];
      const groups = [{ x: 1, where: '' }];
      for (let i = 0; i < groups.length && i < MAX_GROUPS; i++) {
        const group = groups[i];
        const reply = await readGroup(table, group.x);
        const menu = reply && parseMenu(reply);
        if (!menu) continue;
        const where = group.x === 1 ? '' : group.where ? `${group.where} › ${menu.name}` : menu.name;
        for (const item of menu.items) {
          rows.push({ ...item, where });
          if (item.letter === 'M') groups.push({ x: item.x, where });
        }
      }
      return rows;
    })();
    indexes.set(table, built);
    built.catch(() => indexes.delete(table));
  }
  return indexes.get(table);
}

export const folded = (text) => text.toLocaleLowerCase(lang).replaceAll('ё', 'е');

export function searchBox(table, list, open, current) {
  const results = h('ul', { class: 'list', id: 'results' });
  const found = h('p', { role: 'status', class: 'hint' });
  const box = h('input', { type: 'search', name: 'q', autocomplete: 'off', 'aria-label': t('search'), placeholder: t('search') });
  let pending = 0;
  box.addEventListener('input', async () => {
    const words = folded(box.value).split(/\s+/).filter(Boolean);
    const mine = ++pending;
    if (!words.length) {
      results.replaceChildren();
      found.textContent = '';
      list.hidden = false;
      return;
    }
    if (!indexes.has(table)) found.textContent = t('busy');
    let rows;
    try {
      rows = await tableIndex(table);
    } catch {
      found.textContent = t('failed');
      return;
    }
    if (mine !== pending || !current()) return;
    const hits = rows.filter((row) => words.every((word) => folded(row.name).includes(word))).slice(0, 50);
    list.hidden = true;
    found.textContent = hits.length ? '' : t('nothingFound');
    results.replaceChildren(
      ...hits.map((row) =>
        h(
          'li',
          {},
          h(
            'button',
            { type: 'button', class: `item kind-${row.letter || 'X'}`, onclick: () => open(row) },
            row.letter === 'M' ? '' : h('span', { class: 'chip' }, kindName(row.letter)),
            h('span', { class: 'name' }, row.name || '—', row.where ? h('small', {}, row.where) : ''),
          ),
        ),
      ),
    );
  });
  return h('div', { class: 'search' }, box, found, results);
}

export async function showMenu(view, current) {
  const r = await readGroup(view.t, view.x);
  if (!r) {
    if (current()) screen(caption(view.t), say(t(app.table === view.t ? 'emptyGroup' : 'tableMissing')));
    return;
  }
  if (!current()) return;
  const menu = parseMenu(r);
  if (!menu) {
    screen(caption(view.t), say(t('emptyGroup')));
    return;
  }
  keep(['menu', view.t, view.x], { name: menu.name, items: menu.items });
  drawMenu(view, menu, current);
}

// A group's list; seen: when it was kept, for a page without the server
// (no search then, and the prices and pictures kept with it).
function drawMenu(view, menu, current, seen = null) {
  const open = (item) =>
    go(item.letter === 'M' ? { v: 'menu', t: view.t, x: item.x } : { v: 'item', t: view.t, x: item.x });
  extras.waiting = [];
  const watch = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      watch.unobserve(entry.target);
      extras.waiting.push(entry.target.job);
    }
    pumpExtras();
  }, { rootMargin: '200px 0px' });
  const rows = menu.items.map((item) => {
    const slot = h('span', { class: 'extra' });
    const row = h(
      'li',
      {},
      h(
        'button',
        { type: 'button', class: `item kind-${item.letter || 'X'}`, onclick: () => open(item) },
        item.letter === 'M' ? '' : h('span', { class: 'chip' }, kindName(item.letter)),
        h('span', { class: 'name' }, item.name || '—'),
        slot,
      ),
    );
    if (item.letter === 'C' || item.letter === 'R') {
      const key = `${view.t}:${item.x}`;
      const known = extras.known.get(key);
      if (known) fillExtra(slot, known, item.name);
      else if (seen)
        recall(['extra', view.t, item.x]).then((kept) => {
          if (kept && current()) fillExtra(slot, { price: kept.data.price, picture: kept.data.picture && fromBase64(kept.data.picture) }, item.name);
        });
      else {
        row.job = { key, table: view.t, x: item.x, slot, name: item.name, current };
        watch.observe(row);
      }
    }
    return row;
  });
  const list = h('ul', { class: 'list' }, rows);
  screen(menu.name || caption(view.t), seen ? seenNote(seen) : searchBox(view.t, list, open, current), list);
}

// A WAP or web address as a link that opens in a new tab; only web schemes.
export function linkTo(address) {
  const href = /^(https?|wap):\/\//i.test(address) ? address.replace(/^wap:/i, 'http:') : `http://${address}`;
  return h('a', { href, target: '_blank', rel: 'noopener noreferrer', class: 'button primary' }, t('openLink'));
}

export async function showItem(view, current) {
  // Pictures as wide as the screen in device pixels (the server caps it).
  const size = Math.round(window.innerWidth * (window.devicePixelRatio || 1));
  const r = await exclusive(async () =>
    (await place(view.t))
      ? raw(`<ReadMenu_Detail>${view.x}</ReadMenu_Detail><PicSize>${size}</PicSize>`, 'detail', '<ReadMenu_Detail_No>')
      : null,
  );
  if (!r) {
    if (current()) screen(caption(view.t), say(t('tableMissing')));
    return;
  }
  if (!current()) return;
  const item = parseDetail(r);
  if (!item) {
    screen(caption(view.t), say(t('itemFailed'), 'error'));
    return;
  }
  const { picture, ...fields } = item;
  keep(['item', view.t, view.x], { ...fields, picture: picture && toBase64(picture) });
  drawItem(item);
}

function drawItem(item, seen = null) {
  const parts = seen ? [seenNote(seen)] : [];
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
  if (kind.includes('CV')) facts.push(h('dt', {}, t('price')), h('dd', {}, priceText(item.price, item.currency)));
  if (facts.length) parts.push(h('dl', { class: 'facts' }, facts));
  if (item.commentable && !seen) parts.push(commentForm(item.x));
  screen(item.name, ...parts);
}

// Says why the server is not answering and that the screen was kept from
// an earlier visit.
export function seenNote(seen) {
  return h(
    'div',
    { class: 'offline', role: 'status' },
    app.offlineReason ? h('p', { class: 'why' }, app.offlineReason) : '',
    h('p', {}, t('seenBefore').replace('{when}', when(new Date(seen.at)))),
  );
}

// A screen seen before, shown while the server cannot be reached: a menu
// list or an item as kept, else the menus. False when nothing was kept.
export async function showSeen(view, current) {
  const parts = view && (view.v === 'menu' || view.v === 'item') ? [view.v, view.t, view.x] : ['tables'];
  let kept = await recall(parts);
  if (!kept && parts[0] !== 'tables') {
    view = { v: 'tables' };
    kept = await recall(['tables']);
  }
  if (!kept || !current()) return !!kept;
  const data = kept.data;
  if (parts[0] === 'menu' && view.v === 'menu') drawMenu(view, data, current, kept);
  else if (parts[0] === 'item' && view.v === 'item') drawItem({ ...data, picture: data.picture && fromBase64(data.picture) }, kept);
  else drawTables(data.names, data.captions, data.greeting, seenNote(kept));
  return true;
}

export function commentForm(x) {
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
