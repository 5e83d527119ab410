// Element building without markup strings: text always goes in as text, never as HTML.

// h("button", {class: "primary", onclick: f}, "Save") -> <button class="primary">Save</button>
export function h(tag, props, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(props || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key.startsWith("on") && typeof value === "function") {
      el.addEventListener(key.slice(2), value);
    } else if (key === "value" || key === "checked") {
      el[key] = value;
    } else {
      el.setAttribute(key, value === true ? "" : String(value));
    }
  }
  for (const child of children.flat()) {
    if (child === undefined || child === null || child === false) continue;
    el.append(child instanceof Node ? child : String(child));
  }
  return el;
}

// Sets a text or an attribute only when it differs, so that an update of 300 cards touches only
// what changed.
export function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}
export function setAttr(el, name, value) {
  if (value === null || value === undefined || value === false) {
    if (el.hasAttribute(name)) el.removeAttribute(name);
  } else if (el.getAttribute(name) !== String(value)) {
    el.setAttribute(name, String(value));
  }
}

let unique = 0;
export function newId(prefix) {
  unique += 1;
  return `${prefix}-${unique}`;
}

// A modal question with the safe answer focused: resolves true only for `yes`.
export function confirmDialog(question, yes) {
  return new Promise((resolve) => {
    const no = h("button", {type: "button", value: "no"}, "Cancel");
    const ok = h("button", {type: "button", class: "danger", value: "yes"}, yes);
    const dialog = h("dialog", {"aria-labelledby": "confirm-q"},
      h("p", {id: "confirm-q"}, question), h("div", {class: "actions"}, no, ok));
    const done = (answer) => { dialog.close(); dialog.remove(); resolve(answer); };
    no.addEventListener("click", () => done(false));
    ok.addEventListener("click", () => done(true));
    dialog.addEventListener("cancel", (e) => { e.preventDefault(); done(false); });
    document.body.append(dialog);
    dialog.showModal();
    no.focus();
  });
}

// A short line in the status region at the foot of the page.
let noticeTimer = 0;
export function notice(text) {
  const el = document.getElementById("notice");
  el.textContent = text;
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => { el.textContent = ""; }, 6000);
}

export function timeText(iso) {
  const t = new Date(iso);
  return Number.isNaN(t.getTime()) ? "" : t.toLocaleTimeString();
}
