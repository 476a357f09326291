// An independent WebSocket client (the npm `ws` package) against the web
// port: `node ws_client.mjs <case> <url> [options as JSON]` prints one JSON
// line with what it saw. Cases:
//   greeting     handshake, the first message (the login request)
//   ping         a ping with a payload comes back as a pong with it
//   fragmented   a login sent in three fragments is one message
//   text         a text message: the close code
//   oversize     a binary message over 64 KiB: the close code
//   close        a close of 1000 from the client: the code answered
//   version      a handshake of version 8: the HTTP status
//   origin       a handshake from a page of another site: the HTTP status
//   login        logs in (options: login, password, localAddress) and
//                stays `holdMs`, then says whether it is still open
import WebSocket from 'ws';

const [, , name, url, optionText] = process.argv;
const options = optionText ? JSON.parse(optionText) : {};

const frame = (markup) => Buffer.from(Buffer.from(markup, 'latin1').toString('base64') + '@', 'latin1');
const text = (message) => Buffer.from(message.toString('latin1').replace(/@$/, ''), 'base64').toString('utf8');

function open(extra = {}) {
    return new WebSocket(url, {
        rejectUnauthorized: false,
        localAddress: options.localAddress,
        maxPayload: 1 << 24,
        ...extra,
    });
}

function done(result) {
    console.log(JSON.stringify(result));
    process.exit(0);
}

setTimeout(() => done({ timeout: true }), options.timeoutMs ?? 15000);

function nextMessage(socket) {
    return new Promise((resolve) => socket.once('message', (data) => resolve(data)));
}

function closed(socket) {
    return new Promise((resolve) => socket.once('close', (code) => resolve(code)));
}

function refused(extra) {
    const socket = open(extra);
    socket.on('unexpected-response', (request, response) => done({ status: response.statusCode }));
    socket.on('open', () => done({ status: 101 }));
    socket.on('error', (error) => done({ error: String(error.message) }));
}

const cases = {
    async greeting() {
        const socket = open();
        done({ greeting: text(await nextMessage(socket)) });
    },
    async ping() {
        const socket = open();
        await nextMessage(socket);
        socket.ping(Buffer.from('are you there'));
        socket.once('pong', (data) => done({ pong: data.toString() }));
    },
    async fragmented() {
        const socket = open();
        await nextMessage(socket);
        const whole = frame(`<LoginCLIENT>${options.login}</LoginCLIENT><PassCLIENT>${options.password}</PassCLIENT>` +
            '<EkranW>360</EkranW><EkranH>640</EkranH>');
        const third = Math.ceil(whole.length / 3);
        socket.send(whole.subarray(0, third), { binary: true, fin: false });
        socket.send(whole.subarray(third, 2 * third), { binary: true, fin: false });
        socket.send(whole.subarray(2 * third), { binary: true, fin: true });
        done({ reply: text(await nextMessage(socket)) });
    },
    async text() {
        const socket = open();
        await nextMessage(socket);
        socket.send('PFJlYWRNZW51Pg==@');
        done({ code: await closed(socket) });
    },
    async oversize() {
        const socket = open();
        await nextMessage(socket);
        socket.send(Buffer.alloc(64 * 1024 + 1, 0x41));
        done({ code: await closed(socket) });
    },
    async close() {
        const socket = open();
        await nextMessage(socket);
        socket.close(1000, 'bye');
        done({ code: await closed(socket) });
    },
    async version() {
        refused({ protocolVersion: 8 });
    },
    async origin() {
        refused({ origin: 'http://evil.example' });
    },
    async login() {
        const socket = open();
        const greeting = text(await nextMessage(socket));
        socket.send(frame(`<LoginCLIENT>${options.login}</LoginCLIENT><PassCLIENT>${options.password}</PassCLIENT>` +
            '<EkranW>360</EkranW><EkranH>640</EkranH>'));
        const reply = text(await nextMessage(socket));
        let closeCode = null;
        socket.on('close', (code) => { closeCode = code; });
        await new Promise((resolve) => setTimeout(resolve, options.holdMs ?? 1000));
        done({ greeting, reply, open: socket.readyState === WebSocket.OPEN, closeCode });
    },
};

if (!cases[name]) {
    console.error(`no case ${name}`);
    process.exit(2);
}
cases[name]().catch((error) => done({ error: String(error) }));
