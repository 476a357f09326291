// The phone protocol on the wire, with no browser objects: usable in the
// page and under Node's test runner.
//
// Outbound: every message is the markup in Windows-1251, in standard Base64,
// then "@". Inbound: a reply is Base64 of UTF-8 text then "@", except three
// raw replies (menu list, item detail, picture message) whose markup is sent
// as it is, with each text field in Base64 of UTF-8 and the picture as plain
// JPEG bytes, which may hold "@" or markup-looking bytes.

export const FRAME_END = 0x40; // "@"

// --- Windows-1251 -----------------------------------------------------------

// Characters of the bytes 0x80 to 0xFF in order. 0x98 is unassigned in the
// code page and stands for U+0098, so every byte maps to one character and
// back to itself.
const HIGH_HALF =
  '\u0402\u0403\u201A\u0453\u201E\u2026\u2020\u2021\u20AC\u2030\u0409\u2039\u040A\u040C\u040B\u040F' +
  '\u0452\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u0098\u2122\u0459\u203A\u045A\u045C\u045B\u045F' +
  '\u00A0\u040E\u045E\u0408\u00A4\u0490\u00A6\u00A7\u0401\u00A9\u0404\u00AB\u00AC\u00AD\u00AE\u0407' +
  '\u00B0\u00B1\u0406\u0456\u0491\u00B5\u00B6\u00B7\u0451\u2116\u0454\u00BB\u0458\u0405\u0455\u0457' +
  Array.from({ length: 64 }, (_, i) => String.fromCharCode(0x0410 + i)).join('');

const BYTE_OF = new Map();
for (let i = 0; i < 128; i++) BYTE_OF.set(HIGH_HALF.charCodeAt(i), 0x80 + i);

// A character the code page lacks becomes "?" (one "?" per character, also
// for characters outside the Basic Multilingual Plane).
export const UNMAPPABLE = 0x3f;

export function encode1251(text) {
  const bytes = [];
  for (const ch of text) {
    const code = ch.codePointAt(0);
    if (code < 0x80) bytes.push(code);
    else bytes.push(BYTE_OF.get(code) ?? UNMAPPABLE);
  }
  return Uint8Array.from(bytes);
}

export function decode1251(bytes) {
  let text = '';
  for (const b of bytes) text += b < 0x80 ? String.fromCharCode(b) : HIGH_HALF[b - 0x80];
  return text;
}

// True when every character of text has a byte of its own in the code page.
export function fits1251(text) {
  for (const ch of text) {
    const code = ch.codePointAt(0);
    if (code >= 0x80 && !BYTE_OF.has(code)) return false;
  }
  return true;
}

// --- Base64 -------------------------------------------------------------------

const STRICT_BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

export function latin1(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return s;
}

export function toBase64(bytes) {
  return btoa(latin1(bytes));
}

// Strict Base64 (standard alphabet, padded, no line breaks) to bytes;
// null when the text is not that.
export function fromBase64(text) {
  if (!STRICT_BASE64.test(text)) return null;
  const s = atob(text);
  const bytes = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i);
  return bytes;
}

const utf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: false });

// A text the server encoded (a whole reply or one field of a raw reply):
// Base64 of UTF-8. null when it is not valid Base64 or not valid UTF-8.
export function decodeText(base64) {
  const bytes = fromBase64(base64);
  if (bytes === null) return null;
  try {
    return utf8.decode(bytes);
  } catch {
    return null;
  }
}

// One message to the server, ready to send: Base64 of the Windows-1251
// bytes of the markup, then "@".
export function requestFrame(markup) {
  const text = toBase64(encode1251(markup)) + '@';
  const frame = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) frame[i] = text.charCodeAt(i);
  return frame;
}

// A text typed by the user, made safe to place between two tags: the angle
// brackets become the single guillemets of the code page, so the text can
// never end its element or open another.
export function plainText(text) {
  return text.replace(/</g, '\u2039').replace(/>/g, '\u203A');
}

// --- JPEG structure ---------------------------------------------------------------

export const JPEG_INCOMPLETE = -1;
export const JPEG_INVALID = -2;

// Length of the JPEG image that starts at bytes[start], up to and including
// its end-of-image marker, found by walking its segments and its scans.
export function jpegLength(bytes, start = 0) {
  const n = bytes.length;
  if (n - start < 2) return JPEG_INCOMPLETE;
  if (bytes[start] !== 0xff || bytes[start + 1] !== 0xd8) return JPEG_INVALID;
  let pos = start + 2;
  for (;;) {
    if (pos >= n) return JPEG_INCOMPLETE;
    if (bytes[pos] !== 0xff) return JPEG_INVALID;
    while (pos < n && bytes[pos] === 0xff) pos++;
    if (pos >= n) return JPEG_INCOMPLETE;
    const code = bytes[pos++];
    if (code === 0xd9) return pos - start;
    if (code === 0x00) return JPEG_INVALID;
    if (code === 0x01 || (code >= 0xd0 && code <= 0xd7)) continue;
    if (pos + 2 > n) return JPEG_INCOMPLETE;
    const segment = (bytes[pos] << 8) | bytes[pos + 1];
    if (segment < 2) return JPEG_INVALID;
    pos += segment;
    if (code === 0xda) {
      // Entropy-coded data: inside it 0xFF is followed only by a stuffed
      // zero, a restart marker or more 0xFF.
      for (;;) {
        const ff = bytes.indexOf(0xff, pos);
        if (ff < 0 || ff + 1 >= n) return JPEG_INCOMPLETE;
        const next = bytes[ff + 1];
        if (next === 0x00 || (next >= 0xd0 && next <= 0xd7)) pos = ff + 2;
        else if (next === 0xff) pos = ff + 1;
        else {
          pos = ff;
          break;
        }
      }
    }
  }
}

// Width and height of a JPEG from its frame header; null when not found.
export function jpegSize(bytes) {
  let pos = 2;
  while (pos + 9 < bytes.length && bytes[0] === 0xff && bytes[1] === 0xd8) {
    if (bytes[pos] !== 0xff) return null;
    const code = bytes[pos + 1];
    if (code === 0xff) {
      pos++;
      continue;
    }
    if (code >= 0xc0 && code <= 0xcf && code !== 0xc4 && code !== 0xc8 && code !== 0xcc)
      return { height: (bytes[pos + 5] << 8) | bytes[pos + 6], width: (bytes[pos + 7] << 8) | bytes[pos + 8] };
    if (code === 0xda || code === 0xd9) return null;
    if (code === 0x01 || (code >= 0xd0 && code <= 0xd7)) pos += 2;
    else pos += 2 + ((bytes[pos + 2] << 8) | bytes[pos + 3]);
  }
  return null;
}

// --- Cutting the server's bytes into replies -----------------------------------

const ascii = (s) => Uint8Array.from(s, (c) => c.charCodeAt(0));
const PICTURE_OPEN = ascii('<IMG>');
const NULL_PICTURE = ascii('null');
const DETAIL_END = ascii('</IMG><ReadMenu_Detail_Ok>@');
const PICTURE_MESSAGE_END = ascii('</IMG></MsgIMG>@');

function indexOfBytes(bytes, needle, from = 0) {
  const first = needle[0];
  for (let i = bytes.indexOf(first, from); i >= 0 && i + needle.length <= bytes.length; i = bytes.indexOf(first, i + 1)) {
    let j = 1;
    while (j < needle.length && bytes[i + j] === needle[j]) j++;
    if (j === needle.length) return i;
  }
  return -1;
}

// 'yes', 'no' or 'notYet' (the bytes stop inside what is expected).
function matchAt(bytes, pos, expected) {
  const n = Math.min(bytes.length - pos, expected.length);
  for (let i = 0; i < n; i++) if (bytes[pos + i] !== expected[i]) return 'no';
  return n === expected.length ? 'yes' : 'notYet';
}

// Length of the picture field starting at bytes[start] that the closing
// markup follows; null while more bytes are needed. A field that is neither
// "null" nor a well-formed JPEG ends where the closing markup first appears.
function pictureFieldLength(bytes, start, closing) {
  if (bytes.length - start < NULL_PICTURE.length) return null;
  let candidate = matchAt(bytes, start, NULL_PICTURE) === 'yes' ? NULL_PICTURE.length : jpegLength(bytes, start);
  if (candidate === JPEG_INCOMPLETE) return null;
  if (candidate >= 0) {
    const m = matchAt(bytes, start + candidate, closing);
    if (m === 'yes') return candidate;
    if (m === 'notYet') return null;
  }
  const found = indexOfBytes(bytes, closing, start);
  return found < 0 ? null : found - start;
}

function rawKind(bytes) {
  const gt = bytes.indexOf(0x3e);
  if (gt < 0) return bytes.indexOf(FRAME_END) >= 0 ? 'raw' : null;
  const tag = latin1(bytes.subarray(1, gt));
  if (tag === 'ReadMenu_Ok') return 'menu';
  if (tag === '#') return 'detail';
  if (tag === 'MsgIMG') return 'picture';
  return 'raw';
}

// Fields that the server encodes one by one inside each raw reply.
function isEncodedField(kind, tag) {
  if (kind === 'menu') return tag === 'NameMainGrupa' || /^N\d+$/.test(tag);
  if (kind === 'detail') return tag === 'N' || tag === 'V' || /^P\d+$/.test(tag);
  if (kind === 'picture') return tag === 'Text';
  return false;
}

// Reads raw markup into elements: {tag, value, hasValue}; a lone "<tag>"
// has no value, bare text has an empty tag.
function readMarkup(markup, kind, reply) {
  let pos = 0;
  while (pos < markup.length) {
    if (markup[pos] !== '<') {
      let next = markup.indexOf('<', pos);
      if (next < 0) next = markup.length;
      reply.elements.push({ tag: '', value: markup.slice(pos, next), hasValue: false });
      pos = next;
      continue;
    }
    const gt = markup.indexOf('>', pos);
    if (gt < 0) {
      reply.elements.push({ tag: '', value: markup.slice(pos), hasValue: false });
      return;
    }
    const tag = markup.slice(pos + 1, gt);
    const close = '</' + tag + '>';
    const valueEnd = markup.indexOf('<', gt + 1);
    if (!tag.startsWith('/') && valueEnd >= 0 && markup.startsWith(close, valueEnd)) {
      let value = markup.slice(gt + 1, valueEnd);
      if (isEncodedField(kind, tag)) {
        const decoded = decodeText(value);
        if (decoded === null) reply.valid = false;
        else value = decoded;
      }
      reply.elements.push({ tag, value, hasValue: true });
      pos = valueEnd + close.length;
    } else {
      reply.elements.push({ tag, value: '', hasValue: false });
      pos = gt + 1;
    }
  }
}

// One reply of the server.
//   kind: 'encoded' | 'menu' | 'detail' | 'picture' | 'raw'
//   text: encoded replies: the decoded text (the bytes as they came when
//         they were not Base64 of UTF-8; valid is then false)
//   elements: raw replies: the markup in order, text fields decoded
//   picture: raw replies with a picture: its JPEG bytes, or null
export class Reply {
  constructor(kind) {
    this.kind = kind;
    this.text = '';
    this.elements = [];
    this.picture = null;
    this.valid = true;
  }

  // The value of the first "<tag>value</tag>": for a raw reply the decoded
  // field, for an encoded one the text between the first "<tag>" and the
  // first "</tag>" after it. null when there is none.
  field(tag) {
    if (this.kind !== 'encoded') {
      const e = this.elements.find((el) => el.hasValue && el.tag === tag);
      return e ? e.value : null;
    }
    return between(this.text, '<' + tag + '>', '</' + tag + '>');
  }

  has(tag) {
    if (this.kind !== 'encoded') return this.elements.some((el) => el.tag === tag);
    return this.text.includes('<' + tag + '>');
  }

  // A message the server sends on its own rather than as an answer.
  get pushed() {
    if (this.kind === 'picture') return true;
    if (this.kind !== 'encoded') return false;
    return /^<(?:Msg|ListMsg|ChoiceMsg)>/.test(this.text);
  }
}

// Cuts the bytes from the server into replies. Each WebSocket message is
// normally one whole reply, but the reader does not rely on it: the bytes
// are one stream, and a reply is taken out only once all of it has come.
export class ReplyReader {
  constructor() {
    this.buffer = new Uint8Array(0);
  }

  append(chunk) {
    const bytes = chunk instanceof Uint8Array ? chunk : new Uint8Array(chunk);
    if (this.buffer.length === 0) {
      this.buffer = bytes.slice();
      return;
    }
    const joined = new Uint8Array(this.buffer.length + bytes.length);
    joined.set(this.buffer);
    joined.set(bytes, this.buffer.length);
    this.buffer = joined;
  }

  get bufferedBytes() {
    return this.buffer.length;
  }

  // The next complete reply, or null until one has fully arrived.
  next() {
    const b = this.buffer;
    if (b.length === 0) return null;
    let reply = null;
    let end = -1;
    if (b[0] !== 0x3c) {
      end = b.indexOf(FRAME_END);
      if (end >= 0) reply = encodedReply(b.subarray(0, end));
    } else {
      const kind = rawKind(b);
      if (kind !== null) {
        const layout = rawLayout(b, kind);
        if (layout !== null) {
          end = layout.end;
          reply = rawReply(b.subarray(0, end), kind, layout);
        }
      }
    }
    if (reply !== null) this.buffer = b.slice(end + 1);
    return reply;
  }
}

function rawLayout(bytes, kind) {
  const at = bytes.indexOf(FRAME_END);
  const img = indexOfBytes(bytes, PICTURE_OPEN);
  const carriesPicture = kind === 'detail' || kind === 'picture';
  if (!carriesPicture || img < 0 || (at >= 0 && at < img)) return at < 0 ? null : { end: at, pictureStart: -1 };
  const start = img + PICTURE_OPEN.length;
  const closing = kind === 'picture' ? PICTURE_MESSAGE_END : DETAIL_END;
  const length = pictureFieldLength(bytes, start, closing);
  if (length === null) return null;
  return { end: start + length + closing.length - 1, pictureStart: start, pictureLength: length };
}

function encodedReply(wire) {
  const reply = new Reply('encoded');
  const base64 = latin1(wire);
  const text = decodeText(base64);
  if (text === null) {
    reply.text = base64;
    reply.valid = false;
  } else {
    reply.text = text;
  }
  return reply;
}

function rawReply(wire, kind, layout) {
  const reply = new Reply(kind);
  if (layout.pictureStart < 0) {
    readMarkup(latin1(wire), kind, reply);
  } else {
    readMarkup(latin1(wire.subarray(0, layout.pictureStart - PICTURE_OPEN.length)), kind, reply);
    const field = wire.slice(layout.pictureStart, layout.pictureStart + layout.pictureLength);
    const isNull = field.length === 4 && matchAt(field, 0, NULL_PICTURE) === 'yes';
    reply.picture = isNull ? null : field;
    reply.elements.push({ tag: 'IMG', value: isNull ? 'null' : `[${field.length} bytes]`, hasValue: true });
    readMarkup(latin1(wire.subarray(layout.pictureStart + layout.pictureLength + 6)), kind, reply);
  }
  return reply;
}

// --- Reading markup --------------------------------------------------------------

// The text between the first openTag and the first closeTag after it; null
// when either is missing.
export function between(text, openTag, closeTag) {
  const start = text.indexOf(openTag);
  if (start < 0) return null;
  const from = start + openTag.length;
  const end = text.indexOf(closeTag, from);
  return end < 0 ? null : text.slice(from, end);
}

// The server's own tag extraction: with p and q the 1-based positions of the
// first openTag and of the first closeTag (0 when absent), the q − p − L
// characters from position p + L, where L is the length of openTag.
export function extractTag(text, openTag, closeTag) {
  const p = text.indexOf(openTag) + 1;
  const q = text.indexOf(closeTag) + 1;
  const count = q - p - openTag.length;
  return count > 0 ? text.substr(p + openTag.length - 1, count) : '';
}

const int = (s) => {
  const n = Number.parseInt(s ?? '', 10);
  return Number.isNaN(n) ? 0 : n;
};

// --- The replies the app reads -----------------------------------------------------

// Answer to a login: {ok, admin, greeting, myIp}.
export function parseLogin(text) {
  if (text.startsWith('<OpenADMIN>')) return { ok: true, admin: true, greeting: null, myIp: null, resume: null };
  if (text.startsWith('<OpenCLIENT>')) {
    const msg = between(text, '<Msg>', '</Msg>');
    return {
      ok: true,
      admin: false,
      greeting: msg === null ? null : between(msg, '<Text>', '</Text>'),
      myIp: between(text, '<MyIP>', '</MyIP>'),
      // The token a reloaded page logs in with (the web port only).
      resume: between(text, '<Resume>', '</Resume>'),
    };
  }
  return { ok: false, admin: false, greeting: null, myIp: null, resume: null };
}

// The tables granted to the account, in order: [name]; null for
// "<ReadListDostupTable_No>". Empty names are counted by the server but not
// listed.
export function parseTables(text) {
  if (!text.includes('<ReadListDostupTable_Ok>')) return null;
  const count = int(between(text, '<KilTable>', '</KilTable>'));
  const names = [];
  for (let i = 1; i <= count; i++) {
    const name = between(text, `<#${i}>`, `</#${i}>`);
    if (name) names.push(name);
  }
  return names;
}

// Letters of the menu list: M menu, T text, R picture, W link, C price tag.
// A menu list: {name, items: [{n, letter, commentable, name, x}]}.
export function parseMenu(reply) {
  if (reply.kind !== 'menu') return null;
  const count = int(reply.field('KilPozMenu'));
  const items = [];
  for (let n = 1; n <= count; n++) {
    items.push({
      n,
      letter: reply.field(`S${n}`) ?? '',
      commentable: reply.field(`K${n}`) === '+',
      name: reply.field(`N${n}`) ?? '',
      x: int(reply.field(`#${n}`)),
    });
  }
  return { name: reply.field('NameMainGrupa') ?? '', items };
}

// An item in full: {x, status, commentable, name, quantity, price,
// currency, text, picture (JPEG bytes or null), hasPictureElement}.
export function parseDetail(reply) {
  if (reply.kind !== 'detail' || !reply.has('ReadMenu_Detail_Ok')) return null;
  const s = reply.field('S') ?? '';
  const k = reply.field('K') ?? '';
  const pieces = int(reply.field('KilP'));
  let text = '';
  for (let b = 1; b <= pieces; b++) text += reply.field(`P${b}`) ?? '';
  return {
    x: int(reply.field('#')),
    status: s === 'W' ? 'W' : s + k,
    commentable: k === '+',
    name: reply.field('N') ?? '',
    quantity: reply.field('Kil') ?? '',
    price: reply.field('C') ?? '',
    currency: reply.field('V') ?? '',
    text,
    picture: reply.picture,
    hasPictureElement: reply.has('IMG'),
  };
}

// A list of messages (personal or group): [{n, number, direction, text}],
// empty for "<CleanPersonalMSG>" / "<CleanGrupaMSG>"; null for a text that
// is neither. The text drops the running number the server puts before it.
export function parseMessageList(text) {
  if (text.includes('<CleanPersonalMSG>') || text.includes('<CleanGrupaMSG>')) return [];
  const countText = between(text, '<KilPersonalMSG>', '</KilPersonalMSG>') ?? between(text, '<KilGrupaMSG>', '</KilGrupaMSG>');
  if (countText === null) return null;
  const list = [];
  for (let n = 1, count = int(countText); n <= count; n++) {
    const body = between(text, `<TextPMSG#${n}>`, `</TextPMSG${n}>`) ?? '';
    const prefix = `${n}. `;
    list.push({
      n,
      number: int(between(text, `<N#${n}>`, `</N${n}>`)),
      direction: between(text, `<InOut#${n}>`, `</InOut${n}>`) ?? '',
      text: body.startsWith(prefix) ? body.slice(prefix.length) : body,
    });
  }
  return list;
}

// One message as "<GetDataMSG>" answers it: "N 7 ### From/От A ### For/Для B
// ### Text: ..." → {number, from, to, text}; null for any other text.
export function parseMessageData(text) {
  const m = /^N (\S*) ### From\/От (.*?) ### For\/Для (.*?) ### Text: ([\s\S]*)$/.exec(text);
  if (!m) return null;
  return { number: int(m[1]), from: m[2], to: m[3], text: m[4] };
}

// A pushed message or the text of a stored message:
//   {type: 'msg', text, date, senderIp, senderName}
//   {type: 'list', items: [text], number}
//   {type: 'choice', text, number}
//   {type: 'picture', text, picture}
// null for anything else.
export function parsePushed(reply) {
  if (reply.kind === 'picture') return { type: 'picture', text: reply.field('Text') ?? '', picture: reply.picture };
  const text = reply.kind === 'encoded' ? reply.text : '';
  if (text.startsWith('<ListMsg>')) {
    const items = [];
    for (let i = 1, count = int(between(text, '<ListKil>', '</ListKil>')); i <= count; i++)
      items.push(between(text, `<#${i}>`, `</#${i}>`) ?? '');
    return { type: 'list', items, number: int(between(text, '<NumMsg>', '</NumMsg>')) };
  }
  if (text.startsWith('<ChoiceMsg>'))
    return {
      type: 'choice',
      text: between(text, '<Text>', '</Text>') ?? '',
      number: int(between(text, '<NumMsg>', '</NumMsg>')),
    };
  if (text.startsWith('<Msg>')) {
    const date = /^<Msg>\[([^\]]*)\]/.exec(text);
    return {
      type: 'msg',
      text: between(text, '<Text>', '</Text>') ?? '',
      date: date ? date[1] : null,
      senderIp: between(text, '<SenderIP>', '</SenderIP>'),
      senderName: between(text, '<SenderName>', '</SenderName>'),
    };
  }
  return null;
}

// The administrator's status report: {dateTime, state, clients, traffic, scans}.
export function parseReport(text) {
  if (!text.startsWith('<Reply_ReportADMIN>')) return null;
  return {
    dateTime: between(text, '<DateTime>', '</DateTime>') ?? '',
    state: between(text, '< 1.>', '</ 1.>') ?? '',
    clients: between(text, '< 2.>', '</ 2.>') ?? '',
    traffic: between(text, '< 3.>', '</ 3.>') ?? '',
    scans: between(text, '< 4.>', '</ 4.>') ?? '',
  };
}

// The connected phones: [{n, name, dataClose, traffic, ip}].
export function parseClientList(text) {
  if (!text.startsWith('<ListClientADMIN_Ok>')) return null;
  const list = [];
  for (let n = 1, count = int(between(text, '<KilClientList>', '</KilClientList>')); n <= count; n++) {
    const line = between(text, `<#${n}>`, `</#${n}>`) ?? '';
    const m = /^Name:\[(.*)\] DataClose:\[(.*)\] Traffic OUT:\[(.*)\]$/.exec(line);
    list.push({
      n,
      name: m ? m[1] : line,
      dataClose: m ? m[2] : '',
      traffic: m ? m[3] : '',
      ip: between(text, `<IP#${n}>`, `</IP#${n}>`) ?? '',
    });
  }
  return list;
}

// The accounts in use, each once; "" stands for phones not logged in.
export function parseGroupList(text) {
  if (!text.startsWith('<ListClientGroupADMIN_Ok>')) return null;
  const list = [];
  for (let n = 1, count = int(between(text, '<KilClientGroupList>', '</KilClientGroupList>')); n <= count; n++)
    list.push(between(text, `<Name#${n}>`, `</Name#${n}>`) ?? '');
  return list;
}

// The other phones of one's own account, as the web port lists them:
// [{n, name, ip, since, kind}] ('web' or 'phone'); null for another text.
export function parseOwnPhones(text) {
  if (!text.startsWith('<OwnPhonesWEB>')) return null;
  const list = [];
  for (let n = 1, count = int(between(text, '<KilOwnPhonesWEB>', '</KilOwnPhonesWEB>')); n <= count; n++)
    list.push({
      n,
      name: between(text, `<Name#${n}>`, `</Name#${n}>`) ?? '',
      ip: between(text, `<IP#${n}>`, `</IP#${n}>`) ?? '',
      since: between(text, `<Since#${n}>`, `</Since#${n}>`) ?? '',
      kind: between(text, `<Kind#${n}>`, `</Kind#${n}>`) ?? '',
    });
  return list;
}
