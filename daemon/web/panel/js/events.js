// The live feed: /api/events as a WebSocket that reconnects by itself and asks for what it
// missed (?since=SEQ); while it is down the offline banner shows.

const kFirstPauseMs = 500;
const kLongestPauseMs = 5000;

export class Feed {
  // onMessage(json); onOnline(bool); onRefused() when the hub no longer admits the session.
  constructor(site, {onOnline, checkSession}) {
    this.site = site;
    this.onOnline = onOnline;
    this.checkSession = checkSession;
    this.socket = null;
    this.pause = kFirstPauseMs;
    this.timer = 0;
    this.stopped = true;
  }

  start() {
    this.stopped = false;
    this.connect();
  }

  stop() {
    this.stopped = true;
    clearTimeout(this.timer);
    if (this.socket) this.socket.close();
    this.socket = null;
  }

  connect() {
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    const since = this.site.loaded ? `?since=${this.site.seq}` : "";
    const socket = new WebSocket(`${scheme}//${location.host}/api/events${since}`);
    this.socket = socket;
    socket.addEventListener("open", () => {
      this.pause = kFirstPauseMs;
      this.onOnline(true);
    });
    socket.addEventListener("message", (e) => {
      let message;
      try { message = JSON.parse(e.data); } catch { return; }
      this.site.apply(message);
    });
    socket.addEventListener("close", () => {
      if (this.socket !== socket || this.stopped) return;
      this.socket = null;
      this.onOnline(false);
      this.retry();
    });
  }

  async retry() {
    clearTimeout(this.timer);
    // A refused upgrade looks like a lost link to the page: the session says which it was.
    if (!(await this.checkSession()) || this.stopped) return;
    this.timer = setTimeout(() => this.connect(), this.pause);
    this.pause = Math.min(this.pause * 2, kLongestPauseMs);
  }
}
