// The panel's start: the session (or the log-in form), the live feed, and the page of the
// address's fragment (#/, #/device/ID, #/scenes, #/history).
import {api, setCsrf, whenSessionEnds} from "./api.js";
import {Feed} from "./events.js";
import {Site} from "./site.js";
import {setText} from "./dom.js";
import {showLogin} from "./login.js";
import {mountSite} from "./page-site.js";
import {mountDevice} from "./page-device.js";
import {mountScenes} from "./page-scenes.js";
import {mountHistory} from "./page-history.js";

const main = document.getElementById("main");
const bar = document.querySelector(".bar");
const offline = document.getElementById("offline");
const site = new Site();
let session = null;
let unmount = () => {};
let idleTimer = 0;

const feed = new Feed(site, {
  onOnline: (online) => { offline.hidden = online; },
  checkSession: async () => {
    try {
      await api("GET", "/api/session");
      return true;
    } catch (e) {
      if (e.status === 401) { endSession("Your session has ended. Log in again."); return false; }
      return true;  // the hub is away: keep trying
    }
  },
});

function route() {
  const hash = location.hash || "#/";
  const [, page, arg] = hash.match(/^#\/([^/]*)\/?(.*)$/) || [null, "", ""];
  return {page, arg: arg ? decodeURIComponent(arg) : ""};
}

function render() {
  if (!session) return;
  unmount();
  main.replaceChildren();
  const {page, arg} = route();
  const ctx = {site, session};
  for (const link of bar.querySelectorAll("nav a")) {
    const current = link.getAttribute("href") === `#/${page}` || (page === "device" && link.getAttribute("href") === "#/");
    if (current) link.setAttribute("aria-current", "page"); else link.removeAttribute("aria-current");
  }
  if (page === "device") unmount = mountDevice(main, ctx, arg);
  else if (page === "scenes") unmount = mountScenes(main, ctx);
  else if (page === "history") unmount = mountHistory(main, ctx);
  else unmount = mountSite(main, ctx);
}

function navigated() {
  render();
  // A new page: the keyboard and a screen reader start at its top.
  if (session) {
    main.focus({preventScroll: true});
    window.scrollTo(0, 0);
  }
}

// Someone uses the page: the idle time starts again, here and (at most once a minute) at the hub,
// which counts only requests.
let lastRenewal = 0;
function resetIdle() {
  clearTimeout(idleTimer);
  // A session of a bearer token or of a site without users has no idle end.
  if (!session || !session.csrf || !session.idle_minutes) return;
  if (Date.now() - lastRenewal > 60 * 1000) {
    lastRenewal = Date.now();
    api("GET", "/api/session").catch(() => {});
  }
  idleTimer = setTimeout(() => {
    const {csrf, idle_minutes: minutes} = session;
    endSession(`You were logged out after ${minutes} minute${minutes === 1 ? "" : "s"} without use.`);
    // The hub ends it too, had it not done so already.
    fetch("/api/logout", {method: "POST", headers: {"X-CSRF-Token": csrf}, credentials: "same-origin"})
      .catch(() => {});
  }, session.idle_minutes * 60 * 1000);
}

function startSession(answer) {
  session = answer;
  setCsrf(answer.csrf);
  bar.hidden = false;
  // Without a cookie session (a site without users) there is nothing to log out of.
  document.getElementById("logout").hidden = !answer.csrf;
  setText(document.getElementById("who"), `${answer.user} (${answer.role})`);
  document.body.dataset.role = answer.role;
  resetIdle();
  feed.start();
  render();
}

function endSession(message) {
  if (!session && main.querySelector("form.login")) return;
  session = null;
  setCsrf("");
  clearTimeout(idleTimer);
  feed.stop();
  unmount();
  unmount = () => {};
  site.loaded = false;
  bar.hidden = true;
  offline.hidden = true;
  showLogin(main, message, startSession);
}

whenSessionEnds(() => endSession("Your session has ended. Log in again."));
window.addEventListener("hashchange", navigated);
for (const kind of ["pointerdown", "keydown"]) {
  window.addEventListener(kind, resetIdle, {passive: true});
}
document.getElementById("logout").addEventListener("click", async () => {
  try { await api("POST", "/api/logout"); } catch { /* the session ends here anyway */ }
  endSession("You are logged out.");
});

(async () => {
  try {
    startSession(await api("GET", "/api/session"));
  } catch (e) {
    showLogin(main, e.status === 401 ? "" : e.message, startSession);
  }
})();
