// What the panel knows of the site: every device's state and the scenes, kept from the events'
// snapshot and the changes after it. Listeners hear which device changed, so that a page
// redraws only that.

export const kPorts = 8;

export class Site {
  constructor() {
    this.devices = new Map();   // id -> the API's device JSON, plus lastBy/lastAt
    this.scenes = new Map();    // name -> {name, routes}
    this.seq = 0;
    this.listeners = new Set();
    this.loaded = false;
  }

  on(listener) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  emit(change) {
    for (const listener of this.listeners) listener(change);
  }

  // A scene is active while every one of its routes is the device's current one.
  sceneActive(scene) {
    return scene.routes.length > 0 && scene.routes.every((r) => {
      const device = this.devices.get(r.device);
      return device && Array.isArray(device.routes) && device.routes[r.output - 1] === r.input;
    });
  }

  activeScenesOf(deviceId) {
    const out = [];
    for (const scene of this.scenes.values()) {
      if (scene.routes.some((r) => r.device === deviceId) && this.sceneActive(scene)) {
        out.push(scene.name);
      }
    }
    return out;
  }

  label(device, kind, n) {
    const labels = device && device.labels && device.labels[kind];
    return (labels && labels[n - 1]) || `${kind === "inputs" ? "Input" : "Output"} ${n}`;
  }

  // One message of /api/events.
  apply(message) {
    if (message.type === "snapshot") {
      this.devices = new Map(message.devices.map((d) => [d.id, d]));
      this.scenes = new Map(message.scenes.map((s) => [s.name, {name: s.name, routes: s.routes}]));
      this.seq = message.seq;
      this.loaded = true;
      this.emit({kind: "reset"});
      return;
    }
    this.seq = Math.max(this.seq, message.seq || 0);
    const id = message.device;
    const device = this.devices.get(id);
    const mark = (d) => { d.lastBy = message.by; d.lastAt = new Date().toISOString(); };
    switch (message.type) {
      case "state": {
        const {seq, type, by, device: _, ...state} = message;
        const next = {...device, ...state};
        mark(next);
        this.devices.set(id, next);
        this.emit({kind: "device", device: id, what: "state"});
        this.emit({kind: "scenes"});
        break;
      }
      case "availability":
      case "labels":
      case "locks":
      case "tags":
        if (!device) return;
        if (message.type === "availability") device.online = message.online;
        if (message.type === "labels") device.labels = message.labels;
        if (message.type === "locks") device.locks = message.locks;
        if (message.type === "tags") {
          device.display_name = message.display_name;
          device.tags = message.tags;
        }
        if (message.type !== "availability") mark(device);
        this.emit({kind: "device", device: id, what: message.type});
        break;
      case "scenes":
        if (message.routes === null) this.scenes.delete(message.name);
        else this.scenes.set(message.name, {name: message.name, routes: message.routes});
        this.emit({kind: "scenes", by: message.by});
        break;
      case "history":
        this.emit({kind: "history", entry: message});
        break;
      case "firmware":
        if (!device) return;
        device.firmware = {state: message.state, percent: message.percent, result: message.result};
        this.emit({kind: "device", device: id, what: "firmware"});
        break;
      default:
        break;
    }
  }
}
