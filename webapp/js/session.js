// One connection to the phone server over a WebSocket: the same frames as
// the phone port. Requests are answered in order, one at a time; messages
// the server pushes may come at any moment and are handed out as events.
import { ReplyReader, requestFrame } from './codec.js';

export const LOGIN_REQUEST_MS = 8000;

// Why the server closed the WebSocket: its close codes.
export const CLOSE_REPLACED = 4001;
export const CLOSE_FULL = 4002;
export const CLOSE_PERMIT_ENDED = 4003;
export const CLOSE_BY_OPERATOR = 4004;
export const CLOSE_STOPPING = 1001;
// The server lost its database for a while: come back later.
export const CLOSE_TRY_AGAIN_LATER = 1013;
export const ANSWER_MS = 15000;

export class Session extends EventTarget {
  constructor(url) {
    super();
    this.url = url;
    this.reader = new ReplyReader();
    this.queue = []; // requests not yet answered; the first one is on the wire
    this.socket = null;
    this.opened = false;
    this.greeted = false; // the login request "<LoginPass>" has come
    this.closedByUs = false;
    this.closed = false;
  }

  // Opens the connection and waits for the server's login request.
  // Rejects with 'unreachable', 'full' (closed before the login request) or
  // 'timeout'.
  connect() {
    return new Promise((resolve, reject) => {
      const socket = new WebSocket(this.url);
      socket.binaryType = 'arraybuffer';
      this.socket = socket;
      const timer = setTimeout(() => {
        reject(new Error('timeout'));
        this.close();
      }, LOGIN_REQUEST_MS);
      this.onGreeting = () => {
        clearTimeout(timer);
        resolve();
      };
      socket.onopen = () => {
        this.opened = true;
      };
      socket.onmessage = (e) => this.receive(e.data);
      socket.onclose = (e) => {
        clearTimeout(timer);
        const wasGreeted = this.greeted;
        this.finish(e);
        // The server names a full house in its close code; an older server
        // just closes before the login request.
        if (!wasGreeted) reject(new Error(e.code === CLOSE_FULL || this.opened ? 'full' : 'unreachable'));
      };
    });
  }

  receive(data) {
    if (!(data instanceof ArrayBuffer)) return; // the server speaks only in binary messages
    this.reader.append(new Uint8Array(data));
    for (let reply = this.reader.next(); reply; reply = this.reader.next()) this.dispatch(reply);
  }

  dispatch(reply) {
    if (!this.greeted) {
      if (reply.kind === 'encoded' && reply.text === '<LoginPass>') {
        this.greeted = true;
        this.onGreeting();
      }
      return;
    }
    if (reply.pushed) {
      this.dispatchEvent(new CustomEvent('push', { detail: reply }));
      return;
    }
    const head = this.queue[0];
    if (head && head.accepts(reply)) {
      this.queue.shift();
      clearTimeout(head.timer);
      head.resolve(reply);
      this.sendNext();
    }
    // Anything else answers nothing we still wait for (a late answer after a
    // time-out): it is dropped.
  }

  // Sends a request and resolves with its answer: the first reply that
  // accepts() takes. Rejects with 'closed' or 'timeout'.
  request(markup, accepts = () => true) {
    return new Promise((resolve, reject) => {
      if (this.closed) {
        reject(new Error('closed'));
        return;
      }
      this.queue.push({ markup, accepts, resolve, reject, timer: 0, sent: false });
      if (this.queue.length === 1) this.sendNext();
    });
  }

  sendNext() {
    const head = this.queue[0];
    if (!head || head.sent) return;
    head.sent = true;
    head.timer = setTimeout(() => {
      this.queue.shift();
      head.reject(new Error('timeout'));
      this.sendNext();
    }, ANSWER_MS);
    this.socket.send(requestFrame(head.markup));
  }

  // Sends a command the server does not answer.
  send(markup) {
    if (!this.closed) this.socket.send(requestFrame(markup));
  }

  close() {
    this.closedByUs = true;
    if (this.socket) this.socket.close();
    this.finish({ code: 1000, reason: '' });
  }

  finish(e) {
    if (this.closed) return;
    this.closed = true;
    this.closeCode = e.code;
    for (const r of this.queue.splice(0)) {
      clearTimeout(r.timer);
      r.reject(new Error('closed'));
    }
    this.dispatchEvent(new CustomEvent('closed', { detail: { byUs: this.closedByUs, code: e.code, reason: e.reason } }));
  }
}
