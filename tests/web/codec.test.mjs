// The browser app's codec and reply parsers, held to the wire vectors that
// the server's own codec is tested against (tests/data/wire-vectors.json).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import * as codec from '../../webapp/js/codec.js';
import { serverDateTime, statusLine } from '../../webapp/js/texts.js';

const vectors = JSON.parse(
  readFileSync(fileURLToPath(new URL('../data/wire-vectors.json', import.meta.url)), 'utf8'),
);

const hex = (bytes) => Buffer.from(bytes).toString('hex');
const ascii = (s) => new Uint8Array(Buffer.from(s, 'latin1'));
const textOf = (bytes) => Buffer.from(bytes).toString('latin1');

function readAll(bytes) {
  const reader = new codec.ReplyReader();
  reader.append(bytes);
  const replies = [];
  for (let r = reader.next(); r; r = reader.next()) replies.push(r);
  return { replies, left: reader.bufferedBytes };
}

test('Windows-1251: every byte is one character and back', () => {
  const all = Uint8Array.from({ length: 256 }, (_, i) => i);
  const text = codec.decode1251(all);
  assert.equal(text.length, 256);
  assert.equal(text.slice(128), vectors.windows1251_upper_half);
  assert.deepEqual(codec.encode1251(text), all);
  assert.ok(codec.fits1251(text));
  assert.ok(!codec.fits1251('a中'));
});

test('Windows-1251: texts encode to the vectors', () => {
  for (const v of vectors.encode1251) {
    assert.equal(hex(codec.encode1251(v.text)), v.hex, v.name);
    if (codec.fits1251(v.text)) assert.equal(codec.decode1251(codec.encode1251(v.text)), v.text, v.name);
  }
});

test('request frames are Base64 of Windows-1251 then "@"', () => {
  for (const v of vectors.frames) assert.equal(textOf(codec.requestFrame(v.markup)), v.frame, v.name);
});

test('encoded replies decode to their texts', () => {
  for (const v of vectors.replies) {
    const { replies, left } = readAll(ascii(v.wire));
    assert.equal(replies.length, 1, v.name);
    assert.equal(replies[0].kind, 'encoded', v.name);
    assert.ok(replies[0].valid, v.name);
    assert.equal(replies[0].text, v.text, v.name);
    assert.equal(left, 0, v.name);
  }
});

test('decodeText refuses what the server never sends', () => {
  const cases = [
    ['PExvZ2luUGFzcz4=', '<LoginPass>'],
    ['', ''],
    ['PExvZ2luUGFzcz4', null], // padding missing
    ['PExvZ2lu\nUGFzcz4=', null], // line break
    ['PEx*Z2lu', null], // outside the alphabet
    ['yOLg7Q==', null], // Windows-1251 bytes, not UTF-8
  ];
  for (const [input, expected] of cases) assert.equal(codec.decodeText(input), expected, JSON.stringify(input));
});

// Every raw reply, whatever the point at which the bytes are cut into two
// messages: nothing comes before its last byte, then the one reply with its
// fields decoded and its picture bytes exact.
test('raw replies: kind, fields and picture, cut anywhere', () => {
  for (const v of vectors.raw) {
    const wire = new Uint8Array(Buffer.from(v.wire_base64, 'base64'));
    for (let cut = 0; cut <= wire.length; cut++) {
      const reader = new codec.ReplyReader();
      reader.append(wire.subarray(0, cut));
      if (cut < wire.length) {
        assert.equal(reader.next(), null, `${v.name}: reply before its end, cut at ${cut}`);
        reader.append(wire.subarray(cut));
      }
      const reply = reader.next();
      assert.ok(reply, `${v.name}: no reply, cut at ${cut}`);
      assert.equal(reader.bufferedBytes, 0);
      if (cut !== wire.length) continue;
      assert.equal(reply.kind, v.kind, v.name);
      assert.ok(reply.valid, v.name);
      for (const [tag, value] of v.fields) assert.equal(reply.field(tag), value, `${v.name}: ${tag}`);
      assert.equal(reply.picture === null ? null : hex(reply.picture), v.picture_hex, v.name);
    }
  }
});

test('several replies in one stream, a byte at a time', () => {
  const raw = Object.fromEntries(vectors.raw.map((v) => [v.name, Buffer.from(v.wire_base64, 'base64')]));
  const enc = Object.fromEntries(vectors.replies.map((v) => [v.name, Buffer.from(v.wire, 'latin1')]));
  const stream = Buffer.concat([
    enc['login request'],
    raw['picture message holding @ and the closing markup'],
    Buffer.from('@'),
    raw['menu list'],
    raw['detail of a picture holding @ and the closing markup'],
    enc['refusal'],
    Buffer.from('PE9w'),
  ]);
  const reader = new codec.ReplyReader();
  const replies = [];
  for (const byte of stream) {
    reader.append(Uint8Array.of(byte));
    for (let r = reader.next(); r; r = reader.next()) replies.push(r);
  }
  assert.deepEqual(
    replies.map((r) => r.kind),
    ['encoded', 'picture', 'encoded', 'menu', 'detail', 'encoded'],
  );
  assert.ok(replies[1].pushed);
  assert.equal(replies[2].text, '');
  assert.equal(replies[5].text, '<ERROR>');
  assert.ok(!replies[5].pushed);
  assert.equal(reader.bufferedBytes, 4); // the next reply waits for its "@"
});

test('bad encodings are flagged, not thrown', () => {
  const { replies } = readAll(ascii('yOLg7Q==@<MsgIMG><Text>not base64!</Text><IMG>null</IMG></MsgIMG>@'));
  assert.equal(replies.length, 2);
  assert.ok(!replies[0].valid);
  assert.equal(replies[0].text, 'yOLg7Q==');
  assert.ok(!replies[1].valid);
  assert.equal(replies[1].field('Text'), 'not base64!');
});

test('JPEG length follows the structure', () => {
  const tricky = Buffer.from(vectors.raw.find((v) => v.picture_hex).picture_hex, 'hex');
  const withTail = new Uint8Array(Buffer.concat([tricky, Buffer.from('</IMG>trailing')]));
  assert.equal(codec.jpegLength(withTail), tricky.length);
  for (let n = 0; n < tricky.length; n++) assert.equal(codec.jpegLength(tricky.subarray(0, n)), codec.JPEG_INCOMPLETE);
  assert.equal(codec.jpegLength(ascii('GIF89a')), codec.JPEG_INVALID);
  assert.equal(codec.jpegLength(Uint8Array.of(0xff, 0xd8, 0x78, 0x78)), codec.JPEG_INVALID);
  // Bytes that are not a JPEG end where the closing markup first appears.
  const { replies } = readAll(ascii('<MsgIMG><Text></Text><IMG>GIF89a@@</IMG></MsgIMG>@'));
  assert.equal(textOf(replies[0].picture), 'GIF89a@@');
});

test('extractTag keeps the server\'s rule for missing tags', () => {
  assert.equal(codec.extractTag('abcd</x>', '<x>', '</x>'), 'cd');
  assert.equal(codec.extractTag('ab</x>', '<x>', '</x>'), '');
  assert.equal(codec.extractTag('<x>abc', '<x>', '</x>'), '');
  assert.equal(codec.extractTag('a<x>b</x>', '<x>', '</x>'), 'b');
});

test('user text cannot break out of its element', () => {
  assert.equal(codec.plainText('<b>x</CreateMsgForADMIN>'), '\u2039b\u203Ax\u2039/CreateMsgForADMIN\u203A');
  assert.deepEqual(codec.encode1251(codec.plainText('<>')), Uint8Array.of(0x8b, 0x9b));
});

const trickyLength = vectors.raw.find((v) => v.picture_hex).picture_hex.length / 2;
const replyText = (name) => vectors.replies.find((v) => v.name === name).text;
const rawReply = (name) =>
  readAll(new Uint8Array(Buffer.from(vectors.raw.find((v) => v.name === name).wire_base64, 'base64'))).replies[0];

test('login answers', () => {
  assert.deepEqual(codec.parseLogin(replyText('client login with greeting')), {
    ok: true,
    admin: false,
    greeting: 'Добро пожаловать',
    myIp: '127.0.0.2',
    resume: null,
  });
  assert.deepEqual(codec.parseLogin('<OpenCLIENT><MyIP>1.2.3.4</MyIP><Resume>aB-_9</Resume>'), {
    ok: true,
    admin: false,
    greeting: null,
    myIp: '1.2.3.4',
    resume: 'aB-_9',
  });
  assert.equal(codec.parseLogin(replyText('administrator login')).admin, true);
  assert.equal(codec.parseLogin(replyText('refusal')).ok, false);
});

test('browsing replies', () => {
  assert.deepEqual(codec.parseTables(replyText('tables')), ['TABLEMAIN', 'КАФЕ_1']);
  assert.equal(codec.parseTables('<ReadListDostupTable_No>'), null);

  assert.deepEqual(codec.parseMenu(rawReply('menu list')), {
    name: 'Меню',
    items: [
      { n: 1, letter: 'M', commentable: true, name: 'Напитки', x: 5 },
      { n: 2, letter: 'R', commentable: false, name: 'Фото <b>&', x: 6 },
      { n: 3, letter: '', commentable: false, name: '', x: 9 },
    ],
  });

  const price = codec.parseDetail(rawReply('detail of a price tag with 250 characters of text'));
  assert.equal(price.status, 'KCV+');
  assert.ok(price.commentable);
  assert.deepEqual([price.quantity, price.price, price.currency], ['3', '12.50', 'грн']);
  assert.equal(price.text, 'a'.repeat(100) + 'Ж'.repeat(100) + 'z'.repeat(50));
  assert.equal(price.picture, null);
  assert.ok(!price.hasPictureElement);

  const missing = codec.parseDetail(rawReply('detail of a picture whose file is missing'));
  assert.equal(missing.status, 'R-');
  assert.ok(missing.hasPictureElement);
  assert.equal(missing.picture, null);
  assert.equal(missing.text, 'IMG/cup.jpg');

  assert.equal(codec.parseDetail(rawReply('detail of a picture holding @ and the closing markup')).picture.length, trickyLength);
  assert.equal(codec.parseDetail(rawReply('detail of a WAP link')).status, 'W');
  assert.equal(codec.parseDetail(rawReply('menu list')), null);
});

test('message replies', () => {
  assert.deepEqual(codec.parseMessageList(replyText('personal list')), [
    { n: 1, number: 7, direction: 'IN', text: 'Hi' },
    { n: 2, number: 5, direction: 'OUT', text: 'Ответ ‹да›' },
  ]);
  assert.deepEqual(codec.parseMessageList('<CleanGrupaMSG>'), []);
  assert.equal(codec.parseMessageList('<ERROR>'), null);
  assert.deepEqual(codec.parseMessageData(replyText('one message')), {
    number: 7,
    from: 'ADMIN',
    to: 'anna',
    text: 'Сегодня скидки',
  });
  assert.deepEqual(codec.parseMessageData('N  ### From/От  ### For/Для  ### Text: '), {
    number: 0,
    from: '',
    to: '',
    text: '',
  });
});

test('pushed messages', () => {
  const asReply = (text) => readAll(ascii(Buffer.from(text).toString('base64') + '@')).replies[0];
  const msg = asReply(replyText('pushed message'));
  assert.ok(msg.pushed);
  assert.deepEqual(codec.parsePushed(msg), {
    type: 'msg',
    text: 'Где ты?',
    date: '13.12.2026 10:00:00',
    senderIp: '127.0.0.3',
    senderName: 'bob',
  });
  assert.deepEqual(codec.parsePushed(asReply(replyText('pushed choice'))), {
    type: 'choice',
    text: 'Придёте завтра?',
    number: 42,
  });
  assert.deepEqual(codec.parsePushed(asReply(replyText('pushed list'))), {
    type: 'list',
    items: ['Чай', 'Кофе'],
    number: 43,
  });
  const picture = codec.parsePushed(rawReply('picture message holding @ and the closing markup'));
  assert.equal(picture.type, 'picture');
  assert.equal(picture.text, 'Новинка');
  assert.equal(picture.picture.length, trickyLength);
  assert.equal(codec.parsePushed(asReply('<OpenCLIENT><Msg><Text>x</Text></Msg>')), null);
  assert.ok(!asReply('<OpenCLIENT><Msg><Text>x</Text></Msg>').pushed);
});

test('administrator replies', () => {
  assert.deepEqual(codec.parseReport(replyText('status report')), {
    dateTime: '13.12.2026 10:00:00',
    state: 'distribution is running',
    clients: 'Number of clients [3]',
    traffic: 'Traffic [IN=10][OUT=20]',
    scans: 'Number of scans [4]',
  });
  assert.deepEqual(
    codec.parseClientList(
      '<ListClientADMIN_Ok><#1>Name:[anna] DataClose:[14.12.2026 10:00:00] Traffic OUT:[120]</#1><IP#1>127.0.0.2</IP#1>' +
        '<#2>Name:[] DataClose:[13.12.2026 10:00:10] Traffic OUT:[0]</#2><IP#2>127.0.0.3</IP#2><KilClientList>2</KilClientList>',
    ),
    [
      { n: 1, name: 'anna', dataClose: '14.12.2026 10:00:00', traffic: '120', ip: '127.0.0.2' },
      { n: 2, name: '', dataClose: '13.12.2026 10:00:10', traffic: '0', ip: '127.0.0.3' },
    ],
  );
  assert.deepEqual(codec.parseClientList('<ListClientADMIN_Ok><KilClientList>0</KilClientList>'), []);
  assert.deepEqual(
    codec.parseGroupList(
      '<ListClientGroupADMIN_Ok><Name#1>anna</Name#1><Name#2></Name#2><KilClientGroupList>2</KilClientGroupList>',
    ),
    ['anna', ''],
  );
  assert.equal(codec.parseGroupList('<ERROR>'), null);
});

test("the account's other phones", () => {
  const text =
    '<OwnPhonesWEB><Name#1>Anna</Name#1><IP#1>127.0.0.2</IP#1><Since#1>2026-12-13T21:05:00</Since#1><Kind#1>phone</Kind#1>' +
    '<Name#2>Anna</Name#2><IP#2>10.0.0.7</IP#2><Since#2>2026-12-13T21:10:00</Since#2><Kind#2>web</Kind#2><KilOwnPhonesWEB>2</KilOwnPhonesWEB>';
  assert.deepEqual(codec.parseOwnPhones(text), [
    { n: 1, name: 'Anna', ip: '127.0.0.2', since: '2026-12-13T21:05:00', kind: 'phone' },
    { n: 2, name: 'Anna', ip: '10.0.0.7', since: '2026-12-13T21:10:00', kind: 'web' },
  ]);
  assert.deepEqual(codec.parseOwnPhones('<OwnPhonesWEB><KilOwnPhonesWEB>0</KilOwnPhonesWEB>'), []);
  assert.equal(codec.parseOwnPhones('<ERROR>'), null);
});

// Node has no preferred language here: the app's texts are English.
test("the server's status lines and dates in the app's language", () => {
  const cases = [
    ['Количество клиентов [3]', 'Number of clients [3]'],
    ['Number of clients [0]', 'Number of clients [0]'],
    ['Трафик [IN=10][OUT=2048]', 'Traffic [IN=10][OUT=2048]'],
    ['Количество сканирований [22]', 'Number of scans [22]'],
    ['раздачи не запущены', 'distribution is not running'],
    [' запуск = [13 Dec 2026 21:43:01]', 'launch = [Dec 13, 2026, 9:43:01 PM]'],
    ['13.12.2026 08:05:09', 'Dec 13, 2026, 8:05:09 AM'],
    ['2026-12-13 21:43', 'Dec 13, 2026, 9:43:00 PM'],
    ['13 Foo 2026 21:43:01', '13 Foo 2026 21:43:01'],
    ['something else', 'something else'],
  ];
  for (const [server, shown] of cases) assert.equal(statusLine(server).replace(/\u202f/g, ' '), shown, server);
  assert.equal(serverDateTime(''), '');
});
