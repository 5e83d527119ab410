// The site page: every device as a card (display name, online state, active scene, each
// output's source by label and its lock), filtered by name and tag. Cards are built once;
// an event redraws only its device's card, and only what changed in it.
import {h, setAttr, setText, timeText} from "./dom.js";
import {kPorts} from "./site.js";

function searchText(device) {
  const tags = device.tags || {};
  return [device.display_name, device.id, device.name, tags.room, tags.rack]
    .filter(Boolean).join(" ").toLowerCase();
}

// A firmware update of the device as its events tell it: its state and percent while it runs,
// its result once it ended.
function firmwareText(firmware) {
  if (!firmware) return "";
  if (firmware.state === "ended") return `Firmware update: ${firmware.result}`;
  return `Updating firmware: ${firmware.state} ${firmware.percent} %`;
}

class Card {
  constructor(site, id) {
    this.site = site;
    this.id = id;
    this.link = h("a", {href: `#/device/${encodeURIComponent(id)}`});
    this.state = h("span");
    this.where = h("span");
    this.scene = h("span", {class: "scene-active"});
    this.last = h("span");
    this.firmware = h("span", {class: "firmware"});
    this.rows = [];
    const list = h("ol", {"aria-label": "Outputs"});
    for (let n = 1; n <= kPorts; n += 1) {
      const output = h("span");
      const source = h("span");
      list.append(h("li", {}, output, source));
      this.rows.push({output, source});
    }
    this.el = h("li", {class: "card"},
      h("h2", {}, this.link),
      h("div", {class: "meta"}, this.state, this.firmware, this.where, this.scene, this.last),
      list);
    this.update();
  }

  update() {
    const d = this.site.devices.get(this.id);
    if (!d) return;
    setText(this.link, d.display_name || d.id);
    setText(this.state, d.online ? "Online" : "Offline");
    setAttr(this.state, "class", d.online ? "state-on" : "state-off");
    setText(this.firmware, firmwareText(d.firmware));
    const tags = d.tags || {};
    setText(this.where, [tags.room, tags.rack].filter(Boolean).join(" · "));
    const scenes = this.site.activeScenesOf(this.id);
    setText(this.scene, scenes.length ? `Scene: ${scenes.join(", ")}` : "");
    setText(this.last, d.lastBy ? `Changed by ${d.lastBy} at ${timeText(d.lastAt)}` : "");
    for (let n = 1; n <= kPorts; n += 1) {
      const row = this.rows[n - 1];
      const input = Array.isArray(d.routes) ? d.routes[n - 1] : null;
      const lock = d.locks && d.locks[n - 1];
      setText(row.output, this.site.label(d, "outputs", n));
      setText(row.source, (input ? this.site.label(d, "inputs", input) : "unknown") +
        (lock ? ` · locked by ${lock.owner}` : ""));
      setAttr(row.source, "class", lock ? "lock" : null);
    }
    this.search = searchText(d);
  }
}

export function mountSite(main, {site}) {
  const filter = h("input", {id: "filter", type: "search", autocomplete: "off"});
  const count = h("p", {class: "muted", role: "status"});
  const active = h("p", {class: "scene-active"});
  const cards = h("ul", {class: "cards", "aria-label": "Devices"});
  main.append(h("h1", {}, "Site"),
    h("div", {class: "tools"},
      h("div", {class: "field"}, h("label", {for: "filter"}, "Filter by name or tag"), filter)),
    active, count, cards);
  const byId = new Map();

  function applyFilter() {
    const words = filter.value.toLowerCase().split(/\s+/).filter(Boolean);
    let shown = 0;
    let online = 0;
    for (const card of byId.values()) {
      const match = words.every((w) => card.search.includes(w));
      card.el.hidden = !match;
      if (match) shown += 1;
      if (site.devices.get(card.id)?.online) online += 1;
    }
    setText(count, `${site.devices.size} devices, ${online} online` +
      (shown < byId.size ? `; ${shown} shown` : ""));
  }

  function showActive() {
    const names = [...site.scenes.values()].filter((s) => site.sceneActive(s)).map((s) => s.name);
    setText(active, names.length ? `Active scene: ${names.join(", ")}` : "");
  }

  function build() {
    byId.clear();
    const fragment = document.createDocumentFragment();
    for (const id of [...site.devices.keys()].sort()) {
      const card = new Card(site, id);
      byId.set(id, card);
      fragment.append(card.el);
    }
    cards.replaceChildren(fragment);
    showActive();
    applyFilter();
  }

  filter.addEventListener("input", applyFilter);
  if (site.loaded) build(); else setText(count, "Loading the site…");
  const off = site.on((change) => {
    if (change.kind === "reset") {
      build();
    } else if (change.kind === "device") {
      const card = byId.get(change.device);
      if (!card) { build(); return; }
      card.update();
      if (change.what === "tags" || change.what === "availability") applyFilter();
    } else if (change.kind === "scenes") {
      // A route can make a scene active or not on any card that shares it.
      for (const card of byId.values()) {
        const scenes = site.activeScenesOf(card.id);
        setText(card.scene, scenes.length ? `Scene: ${scenes.join(", ")}` : "");
      }
      showActive();
    }
  });
  return off;
}
