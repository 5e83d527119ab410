// History: the recent changes with who, when, from where and the outcome, newest first and
// live; undo of one's own last change, or (admins) of anyone's.
import {api} from "./api.js";
import {h, notice, timeText} from "./dom.js";
import {atLeast} from "./routing.js";

const kShown = 200;

// A route's numbers said by the device's labels: "route Output 2", "Input 2 → Input 5".
function words(site, entry) {
  const device = site.devices.get(entry.device);
  const route = /^route output (\d)$/.exec(entry.what || "");
  const input = (n) => (/^\d$/.test(n || "") ? site.label(device, "inputs", Number(n)) : n);
  if (!device || !route) return [entry.what, entry.before, entry.after];
  return [`route ${site.label(device, "outputs", Number(route[1]))}`, input(entry.before), input(entry.after)];
}

function row(site, entry) {
  const from = [entry.via, entry.address].filter(Boolean).join(" ");
  const [what, before, after] = words(site, entry);
  return h("tr", {},
    h("td", {}, h("time", {datetime: entry.time}, timeText(entry.time))),
    h("td", {}, entry.by || "device"),
    h("td", {}, from),
    h("td", {}, entry.device || "site"),
    h("td", {}, what),
    h("td", {}, `${before || "–"} → ${after || "–"}`),
    h("td", {class: entry.ok ? "" : "error"}, entry.ok ? "done" : `failed${entry.outcome ? `: ${entry.outcome}` : ""}`));
}

async function undo(site) {
  try {
    const answer = await api("POST", "/api/undo", site ? {count: 1, site: true} : {count: 1});
    const routes = answer.routes || [];
    notice(routes.length ? `Undone: ${routes.length} route(s) set back.` : "Undone.");
  } catch (e) {
    notice(`Nothing undone: ${e.message}`);
  }
}

export function mountHistory(main, {site, session}) {
  const body = h("tbody");
  const actions = h("div", {class: "actions"});
  if (atLeast(session, "operator")) {
    actions.append(h("button", {type: "button", onclick: () => undo(false)}, "Undo my last change"));
  }
  if (atLeast(session, "admin")) {
    actions.append(h("button", {type: "button", onclick: () => undo(true)}, "Undo the site's last change"));
  }
  const status = h("p", {class: "muted", role: "status"}, "Loading the history…");
  main.append(h("h1", {}, "History"), actions, status,
    h("div", {class: "grid-wrap"}, h("table", {class: "plain history"},
      h("thead", {}, h("tr", {}, ...["When", "Who", "From", "Device", "What", "Before → after", "Outcome"]
        .map((t) => h("th", {scope: "col"}, t)))),
      body)));
  let seen = 0;
  let early = [];  // events that came before the list did
  const add = (entry) => {
    if (entry.id <= seen) return;
    seen = entry.id;
    body.prepend(row(site, entry));
    while (body.children.length > kShown) body.lastChild.remove();
  };
  api("GET", `/api/history?limit=${kShown}`).then((entries) => {
    status.textContent = entries.length ? "" : "No change recorded yet.";
    for (const entry of entries) add(entry);
    for (const entry of early) add(entry);
    early = null;
  }).catch((e) => { status.textContent = e.message; });
  return site.on((change) => {
    if (change.kind === "history") {
      status.textContent = "";
      if (early) early.push(change.entry); else add(change.entry);
    }
  });
}
