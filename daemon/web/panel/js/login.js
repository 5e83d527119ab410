// The log-in form: the hub's user and password, answered with the session cookie and its CSRF
// token.
import {api} from "./api.js";
import {h} from "./dom.js";

export function showLogin(main, message, done) {
  const user = h("input", {id: "login-user", name: "user", autocomplete: "username", required: true, autocapitalize: "none"});
  const password = h("input", {id: "login-password", name: "password", type: "password", autocomplete: "current-password", required: true});
  const error = h("p", {class: "error", role: "alert"}, message || "");
  const button = h("button", {type: "submit", class: "primary"}, "Log in");
  const form = h("form", {class: "login", "aria-labelledby": "login-title"},
    h("h1", {id: "login-title"}, "Log in to the site panel"),
    h("div", {class: "field"}, h("label", {for: "login-user"}, "User"), user),
    h("div", {class: "field"}, h("label", {for: "login-password"}, "Password"), password),
    button, error);
  form.addEventListener("submit", async (e) => {
    e.preventDefault();
    button.disabled = true;
    error.textContent = "";
    try {
      done(await api("POST", "/api/login", {user: user.value, password: password.value}));
    } catch (failure) {
      error.textContent = failure.status === 429
        ? `Too many failed log-ins from here. Try again in ${failure.retryAfter || "a few"} seconds.`
        : failure.status === 401 ? "The user or the password is wrong." : failure.message;
      password.value = "";
      password.focus();
    } finally {
      button.disabled = false;
    }
  });
  main.replaceChildren(form);
  user.focus();
}
