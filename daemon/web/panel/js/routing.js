// One device's routes as the user sees and sets them: the grid at desktop widths (inputs
// across, outputs down, ARIA grid with arrow keys), the list of outputs with a picker of
// sources on a phone. A press sends the route; the output is pending until the device
// confirmed it, and says plainly when it did not.
import {api, devicePath} from "./api.js";
import {h, newId, notice, setAttr, setText} from "./dom.js";
import {kPorts} from "./site.js";

const kRoleRank = {viewer: 0, operator: 1, installer: 2, admin: 3};
export const atLeast = (session, role) => kRoleRank[session.role] >= kRoleRank[role];

export class Routing {
  constructor(site, session, id) {
    this.site = site;
    this.session = session;
    this.id = id;
    this.pending = new Map();  // output -> input sent, not yet confirmed
    this.failed = new Map();   // output -> what went wrong
    this.editing = false;
    this.wide = matchMedia("(min-width: 720px)");
    this.el = h("div", {class: "routing"});
    this.onWidth = () => this.build();
    this.wide.addEventListener("change", this.onWidth);
    this.build();
  }

  destroy() { this.wide.removeEventListener("change", this.onWidth); }
  device() { return this.site.devices.get(this.id); }
  label(kind, n) { return this.site.label(this.device(), kind, n); }
  canRoute() { return atLeast(this.session, "operator"); }

  build() {
    this.statusIds = Array.from({length: kPorts}, () => newId("st"));
    const edit = atLeast(this.session, "installer")
      ? h("div", {class: "actions"}, ...this.editButtons()) : null;
    this.el.replaceChildren(this.wide.matches ? this.buildGrid() : this.buildList(), edit || "");
    this.update();
  }

  editButtons() {
    if (!this.editing) {
      return [h("button", {type: "button", onclick: () => { this.editing = true; this.build(); }}, "Edit labels")];
    }
    return [
      h("button", {type: "button", class: "primary", onclick: () => this.saveLabels()}, "Save labels"),
      h("button", {type: "button", onclick: () => { this.editing = false; this.build(); }}, "Cancel"),
    ];
  }

  labelField(kind, n) {
    const name = `${kind === "inputs" ? "Input" : "Output"} ${n}`;
    return h("input", {class: "label-edit", "data-kind": kind, "data-n": n, maxlength: 32,
      "aria-label": `Label of ${name}`, value: this.label(kind, n)});
  }

  async saveLabels() {
    const body = {inputs: [], outputs: []};
    for (const field of this.el.querySelectorAll("input.label-edit")) {
      body[field.dataset.kind][Number(field.dataset.n) - 1] = field.value.trim();
    }
    try {
      await api("PUT", `${devicePath(this.id)}/labels`, body);
      this.editing = false;
      this.build();
      notice("The labels are saved.");
    } catch (e) {
      notice(`The labels are not saved: ${e.message}`);
    }
  }

  // --- the grid ---
  buildGrid() {
    const head = h("tr", {}, h("th", {scope: "col"}, h("span", {class: "muted"}, "Output \\ Input")));
    this.inputHeads = [];
    for (let n = 1; n <= kPorts; n += 1) {
      const th = h("th", {scope: "col"}, this.editing ? this.labelField("inputs", n) : "");
      this.inputHeads.push(th);
      head.append(th);
    }
    head.append(h("th", {scope: "col"}, "State"), h("th", {scope: "col"}, "Lock"));
    this.rows = [];
    const body = h("tbody");
    for (let out = 1; out <= kPorts; out += 1) {
      const rowHead = h("th", {scope: "row"}, this.editing ? this.labelField("outputs", out) : "");
      const cells = [];
      const tr = h("tr", {}, rowHead);
      for (let input = 1; input <= kPorts; input += 1) {
        const button = h("button", {type: "button", class: "cell", tabindex: -1,
          "aria-describedby": this.statusIds[out - 1],
          onclick: () => this.press(out, input)});
        cells.push(button);
        tr.append(h("td", {}, button));
      }
      const status = h("td", {class: "status", id: this.statusIds[out - 1]});
      const lock = this.lockButton(out);
      tr.append(status, h("td", {}, lock));
      body.append(tr);
      this.rows.push({tr, rowHead, cells, status, lock});
    }
    this.table = h("table", {class: "grid", role: "grid", "aria-label": "Routes",
      onkeydown: (e) => this.gridKey(e), onfocusin: (e) => this.focused(e.target)},
    h("thead", {}, head), body);
    this.focusAt = this.focusAt || [0, 0];
    return h("div", {class: "grid-wrap"}, this.table);
  }

  // Arrow keys move between the grid's controls; Tab enters and leaves it at the last one.
  gridKey(e) {
    if (e.target.tagName === "INPUT") return;
    const moves = {ArrowLeft: [0, -1], ArrowRight: [0, 1], ArrowUp: [-1, 0], ArrowDown: [1, 0]};
    const controls = this.rows.map((r) => [...r.cells, r.lock]);
    let [row, col] = this.focusAt;
    if (moves[e.key]) {
      row = Math.max(0, Math.min(kPorts - 1, row + moves[e.key][0]));
      col = Math.max(0, Math.min(kPorts, col + moves[e.key][1]));
    } else if (e.key === "Home") {
      col = 0;
      if (e.ctrlKey) row = 0;
    } else if (e.key === "End") {
      col = kPorts;
      if (e.ctrlKey) row = kPorts - 1;
    } else {
      return;
    }
    e.preventDefault();
    this.focusAt = [row, col];
    this.updateRoving();
    controls[row][col].focus();
  }

  // A click or Tab into the grid: that control is the one Tab comes back to.
  focused(target) {
    this.rows.forEach((r, row) => {
      const col = [...r.cells, r.lock].indexOf(target);
      if (col >= 0) this.focusAt = [row, col];
    });
    this.updateRoving();
  }

  updateRoving() {
    this.rows.forEach((r, row) => [...r.cells, r.lock].forEach((c, col) => {
      setAttr(c, "tabindex", row === this.focusAt[0] && col === this.focusAt[1] ? 0 : -1);
    }));
  }

  // --- the list and its picker ---
  buildList() {
    this.rows = [];
    this.inputFields = this.editing
      ? h("fieldset", {}, h("legend", {}, "Inputs"),
        ...Array.from({length: kPorts}, (_, i) => this.labelField("inputs", i + 1)))
      : null;
    const list = h("ul", {class: "outputs", "aria-label": "Outputs"});
    for (let out = 1; out <= kPorts; out += 1) {
      const name = h("span");
      const sub = h("span", {class: "sub", id: this.statusIds[out - 1]});
      const button = this.editing ? this.labelField("outputs", out)
        : h("button", {type: "button", class: "out", "aria-haspopup": "dialog",
          "aria-describedby": this.statusIds[out - 1], onclick: () => this.pick(out, button)}, name, sub);
      const lock = this.lockButton(out);
      list.append(h("li", {}, button, this.editing ? sub : null, lock));
      this.rows.push({button, name, sub, lock});
    }
    return h("div", {}, this.inputFields, list);
  }

  pick(out, opener) {
    const d = this.device();
    const current = Array.isArray(d.routes) ? d.routes[out - 1] : null;
    const title = newId("pick");
    const dialog = h("dialog", {"aria-labelledby": title});
    const close = () => { dialog.close(); dialog.remove(); opener.focus(); };
    const sources = Array.from({length: kPorts}, (_, i) => h("button", {type: "button",
      "aria-pressed": String(current === i + 1),
      onclick: () => { close(); this.press(out, i + 1); }}, this.label("inputs", i + 1)));
    dialog.append(h("h2", {id: title}, `Source for ${this.label("outputs", out)}`),
      h("div", {class: "picker"}, ...sources,
        h("button", {type: "button", onclick: close}, "Cancel")));
    dialog.addEventListener("cancel", (e) => { e.preventDefault(); close(); });
    document.body.append(dialog);
    dialog.showModal();
    (sources[(current || 1) - 1]).focus();
  }

  // --- presses ---
  lockButton(out) {
    return h("button", {type: "button", class: "lockbtn", tabindex: this.wide.matches ? -1 : 0,
      onclick: () => this.toggleLock(out)});
  }

  async toggleLock(out) {
    const lock = this.device().locks?.[out - 1];
    if (!this.canRoute()) { notice("Your role can only look."); return; }
    const mine = lock && lock.owner === this.session.user;
    if (lock && !mine && !atLeast(this.session, "admin")) {
      notice(`${this.label("outputs", out)} is locked by ${lock.owner}; only they or an admin can free it.`);
      return;
    }
    try {
      await api(lock ? "DELETE" : "POST", `${devicePath(this.id)}/outputs/${out}/lock`);
    } catch (e) {
      notice(e.message);
    }
  }

  async press(out, input) {
    if (!this.canRoute()) { notice("Your role can only look, not route."); return; }
    if (this.pending.has(out)) return;
    this.pending.set(out, input);
    this.failed.delete(out);
    this.updateRow(out);
    try {
      await api("POST", `${devicePath(this.id)}/route`, {input, output: out});
      const d = this.device();
      if (Array.isArray(d.routes)) d.routes[out - 1] = input;
    } catch (e) {
      this.failed.set(out, e.message);
    } finally {
      this.pending.delete(out);
      this.updateRow(out);
    }
  }

  // --- drawing ---
  update() {
    if (!this.device()) return;
    if (!this.editing && this.inputHeads && this.wide.matches) {
      this.inputHeads.forEach((th, i) => setText(th, this.label("inputs", i + 1)));
    }
    for (let out = 1; out <= kPorts; out += 1) this.updateRow(out);
    if (this.wide.matches) this.updateRoving();
  }

  statusText(out) {
    const lock = this.device().locks?.[out - 1];
    const parts = [];
    if (this.pending.has(out)) parts.push(`Pending: ${this.label("inputs", this.pending.get(out))}, not yet confirmed`);
    if (this.failed.has(out)) parts.push(`Failed: ${this.failed.get(out)}`);
    if (lock) parts.push(`Locked by ${lock.owner}`);
    return parts.join(". ");
  }

  updateRow(out) {
    const d = this.device();
    const row = this.rows && this.rows[out - 1];
    if (!d || !row) return;
    const current = Array.isArray(d.routes) ? d.routes[out - 1] : null;
    const lock = d.locks?.[out - 1];
    const output = this.label("outputs", out);
    const status = this.statusText(out);
    const cls = this.pending.has(out) ? "st-pending" : this.failed.has(out) ? "st-failed" : lock ? "st-locked" : null;
    setText(row.lock, lock ? "Unlock" : "Lock");
    setAttr(row.lock, "aria-label", `${lock ? "Unlock" : "Lock"} ${output}`);
    setAttr(row.lock, "aria-describedby", this.statusIds[out - 1]);
    if (row.cells) {
      setAttr(row.tr, "class", this.pending.has(out) ? "pending" : null);
      if (!this.editing) setText(row.rowHead, output);
      row.cells.forEach((button, i) => {
        const input = i + 1;
        setAttr(button, "aria-label", `${this.label("inputs", input)} to ${output}`);
        setAttr(button, "aria-pressed", String(current === input));
        setAttr(button, "aria-disabled", this.canRoute() ? null : "true");
        setAttr(button, "class", this.pending.get(out) === input ? "cell sent" : "cell");
        setText(button, current === input ? "●" : "");
      });
      setText(row.status, status);
      setAttr(row.status, "class", cls ? `status ${cls}` : "status");
    } else {
      const source = current ? this.label("inputs", current) : "unknown";
      if (row.name) {
        setText(row.name, output);
        setAttr(row.button, "aria-label", output);
        setAttr(row.button, "aria-disabled", this.canRoute() ? null : "true");
      }
      setText(row.sub, status ? `${source}. ${status}` : source);
      setAttr(row.sub, "class", cls ? `sub ${cls}` : "sub");
    }
  }
}
