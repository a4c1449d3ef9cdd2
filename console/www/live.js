// The page's live channel to the console: one WebSocket at /ws, opened
// again a second after it drops (the console restarted, a network blip).
// Requests get a number and a promise of their reply; JSON messages other
// than replies and binary frames go to the handlers given.
export class Live {
  constructor({ onSystem, onFrame, onMessage, onState }) {
    this.handlers = { onSystem, onFrame, onMessage, onState };
    this.pending = new Map();
    this.next = 1;
    this.open();
  }

  open() {
    const url = `${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/ws`;
    const ws = new WebSocket(url);
    ws.binaryType = 'arraybuffer';
    this.ws = ws;
    ws.onopen = () => this.handlers.onState(true);
    ws.onclose = () => {
      this.handlers.onState(false);
      for (const { reject } of this.pending.values()) reject(new Error('the console went away'));
      this.pending.clear();
      setTimeout(() => this.open(), 1000);
    };
    ws.onmessage = (event) => {
      if (typeof event.data !== 'string') {
        this.handlers.onFrame(new Float64Array(event.data));
        return;
      }
      const message = JSON.parse(event.data);
      if (message.type === 'system') this.handlers.onSystem(message.system);
      else if (message.type === 'reply') {
        const waiting = this.pending.get(message.id);
        if (!waiting) return;
        this.pending.delete(message.id);
        if (message.ok) waiting.resolve(message.data);
        else waiting.reject(new Error(message.message));
      } else this.handlers.onMessage(message);
    };
  }

  get connected() { return this.ws && this.ws.readyState === WebSocket.OPEN; }

  post(message) {
    if (this.connected) this.ws.send(JSON.stringify(message));
  }

  request(message) {
    if (!this.connected) return Promise.reject(new Error('not connected to the console'));
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.ws.send(JSON.stringify({ ...message, id }));
    });
  }
}
