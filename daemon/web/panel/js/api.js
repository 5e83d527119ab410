// The site hub's HTTP API: JSON in and out, the session's CSRF token on every change, and the
// log-in page when the session has ended.

let csrf = "";
let onSessionEnded = () => {};

export function setCsrf(token) { csrf = token || ""; }
export function whenSessionEnds(callback) { onSessionEnded = callback; }

export class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

export async function api(method, path, body) {
  const headers = {};
  if (body !== undefined) headers["Content-Type"] = "application/json";
  if (method !== "GET" && csrf) headers["X-CSRF-Token"] = csrf;
  let answer;
  try {
    answer = await fetch(path, {
      method, headers, credentials: "same-origin", cache: "no-store",
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  } catch {
    throw new ApiError(0, "The site hub cannot be reached.");
  }
  let json = null;
  try { json = await answer.json(); } catch { json = null; }
  if (!answer.ok) {
    const message = (json && json.error) || `The site hub answered ${answer.status}.`;
    if (answer.status === 401 && path !== "/api/login" && path !== "/api/session") {
      onSessionEnded(message);
    }
    const error = new ApiError(answer.status, message);
    error.retryAfter = Number(answer.headers.get("Retry-After")) || 0;
    throw error;
  }
  return json;
}

export const devicePath = (id) => `/api/devices/${encodeURIComponent(id)}`;
