// The device page: its routes (see routing.js), locks, and for installers the device's own
// settings: site names and tags, each input's EDID, the device name, the IP record, restart,
// defaults and power, each with the window's confirmations.
import {api, devicePath} from "./api.js";
import {confirmDialog, h, newId, notice, setText, timeText} from "./dom.js";
import {Routing, atLeast} from "./routing.js";
import {kPorts} from "./site.js";

const kEdidModes = ["1080P", "4K2K@30Hz", "4K2K@60Hz (YC420)", "4K2K@60Hz (YC444)",
  ...Array.from({length: kPorts}, (_, i) => `Copy From TV${i + 1}`)];
const kAudio = ["2.0", "5.1", "7.1"];
const kDeep = [30, 36, 48];

function field(labelText, input) {
  const id = input.id || newId("f");
  input.id = id;
  return h("div", {class: "field"}, h("label", {for: id}, labelText), input);
}

// Runs a device command and says how it went.
async function run(what, method, path, body) {
  try {
    const answer = await api(method, path, body);
    notice(`${what}: done${answer && answer.text ? ` (${answer.text})` : ""}.`);
    return true;
  } catch (e) {
    notice(`${what} failed: ${e.message}`);
    return false;
  }
}

function siteNames(id, d) {
  const display = h("input", {maxlength: 32, value: d.display_name || ""});
  const room = h("input", {maxlength: 32, value: d.tags?.room || ""});
  const rack = h("input", {maxlength: 32, value: d.tags?.rack || ""});
  const save = async () => {
    if (display.value.trim() !== (d.display_name || "")) {
      await run("Display name", "PUT", `${devicePath(id)}/display_name`, {display_name: display.value.trim()});
    }
    await run("Room and rack", "PUT", `${devicePath(id)}/tags`, {room: room.value.trim(), rack: rack.value.trim()});
  };
  return h("section", {class: "section", "aria-labelledby": "sec-names"},
    h("h2", {id: "sec-names"}, "Names on this site"),
    h("div", {class: "row"}, field("Display name", display), field("Room", room), field("Rack", rack),
      h("button", {type: "button", onclick: save}, "Save names")));
}

function edidSection(id, d) {
  const rows = Array.from({length: kPorts}, (_, i) => {
    const n = i + 1;
    const edid = (d.inputs && d.inputs[i]) || {};
    const label = d.labels?.inputs?.[i] || `Input ${n}`;
    const mode = h("select", {"aria-label": `EDID mode of ${label}`},
      ...kEdidModes.map((m) => h("option", {value: m, selected: edid.mode === m}, m)));
    const audio = h("select", {"aria-label": `Audio of ${label}`},
      ...kAudio.map((a) => h("option", {value: a, selected: edid.audio === a}, `${a} channels`)));
    const hdr = h("input", {type: "checkbox", checked: !!edid.hdr, "aria-label": `HDR on ${label}`});
    const three = h("input", {type: "checkbox", checked: !!edid["3d"], "aria-label": `3D on ${label}`});
    const deep = kDeep.map((bits) => h("input", {type: "checkbox",
      checked: (edid.deep_color || []).includes(bits), "aria-label": `${bits}-bit colour on ${label}`}));
    const apply = () => run(`EDID of ${label}`, "PUT", `${devicePath(id)}/inputs/${n}/edid`, {
      mode: mode.value, audio: audio.value, hdr: hdr.checked, "3d": three.checked,
      deep_color: kDeep.filter((_, k) => deep[k].checked),
    });
    // Each box inside a label of its own: a 44 px target.
    const box = (input) => h("label", {class: "check"}, input);
    return h("tr", {}, h("th", {scope: "row"}, label), h("td", {}, mode), h("td", {}, audio),
      h("td", {}, box(hdr)), h("td", {}, box(three)), h("td", {}, ...deep.map(box)),
      h("td", {}, h("button", {type: "button", onclick: apply, "aria-label": `Apply the EDID of ${label}`}, "Apply")));
  });
  return h("section", {class: "section", "aria-labelledby": "sec-edid"},
    h("h2", {id: "sec-edid"}, "EDID of each input"),
    h("div", {class: "grid-wrap"}, h("table", {class: "plain"},
      h("thead", {}, h("tr", {}, ...["Input", "Mode", "Audio", "HDR", "3D", "Deep colour 30/36/48", ""]
        .map((t) => h("th", {scope: "col"}, t)))),
      h("tbody", {}, ...rows))));
}

function deviceSection(id, d) {
  const name = h("input", {maxlength: 16, value: d.name || ""});
  const net = d.network || {};
  const address = h("input", {value: net.address || "", inputmode: "decimal"});
  const mask = h("input", {value: net.mask || "", inputmode: "decimal"});
  const gateway = h("input", {value: net.gateway || "", inputmode: "decimal"});
  const dhcp = h("input", {type: "checkbox", checked: !!net.dhcp, id: newId("dhcp")});
  const saveIp = async () => {
    if (await confirmDialog("A new IP record can cut the device's link over the network. Save it?", "Save the IP record")) {
      run("IP record", "PUT", `${devicePath(id)}/network`,
        {address: address.value.trim(), mask: mask.value.trim(), gateway: gateway.value.trim(), dhcp: dhcp.checked});
    }
  };
  const system = [
    ["Restart", "The device will restart. Restart it?", "restart", undefined],
    ["Factory defaults", "The device will go back to its factory settings. Are you sure?", "defaults", undefined],
    ["Power on", "Switch the device's power on?", "power", {on: true}],
    ["Power off", "Switch the device's power off? Everything it feeds goes dark.", "power", {on: false}],
  ].map(([text, question, path, body]) => h("button", {type: "button", class: "danger", onclick: async () => {
    if (await confirmDialog(question, text)) run(text, "POST", `${devicePath(id)}/${path}`, body);
  }}, text));
  return h("section", {class: "section", "aria-labelledby": "sec-device"},
    h("h2", {id: "sec-device"}, "The device"),
    h("div", {class: "row"}, field("Device name (16 characters)", name),
      h("button", {type: "button", onclick: () => run("Device name", "PUT", `${devicePath(id)}/name`, {name: name.value})}, "Save device name")),
    h("div", {class: "row"}, field("IP address", address), field("Mask", mask), field("Gateway", gateway),
      h("label", {class: "check", for: dhcp.id}, dhcp, "DHCP"),
      h("button", {type: "button", onclick: saveIp}, "Save IP record")),
    h("div", {class: "actions"}, ...system));
}

export function mountDevice(main, {site, session}, id) {
  const title = h("h1");
  const meta = h("p", {class: "muted"});
  const last = h("p", {class: "muted", "aria-live": "polite"});
  const body = h("div");
  main.append(h("p", {}, h("a", {href: "#/", class: "back"}, "← All devices")), title, meta, last, body);
  let routing = null;
  let builtFor = null;

  function header() {
    const d = site.devices.get(id);
    if (!d) {
      setText(title, site.loaded ? `No device ${id} on this site` : "Loading…");
      return;
    }
    setText(title, d.display_name || d.id);
    document.title = `${d.display_name || d.id} · Site panel`;
    const tags = [d.tags?.room, d.tags?.rack].filter(Boolean).join(" · ");
    const scenes = site.activeScenesOf(id);
    setText(meta, [d.online ? "Online" : "Offline", d.name ? `device name ${d.name}` : "", tags,
      scenes.length ? `scene ${scenes.join(", ")}` : ""].filter(Boolean).join(" · "));
    setText(last, d.lastBy ? `Last change by ${d.lastBy} at ${timeText(d.lastAt)}` : "");
  }

  function build() {
    const d = site.devices.get(id);
    header();
    if (!d) return;
    if (routing) routing.destroy();
    routing = new Routing(site, session, id);
    const parts = [h("section", {"aria-labelledby": "sec-routes"}, h("h2", {id: "sec-routes"}, "Routes"), routing.el)];
    if (atLeast(session, "installer")) {
      parts.push(siteNames(id, d), edidSection(id, d), deviceSection(id, d));
    }
    body.replaceChildren(...parts);
    builtFor = d;
  }

  if (site.loaded) build(); else header();
  const off = site.on((change) => {
    if (!builtFor) { build(); return; }
    if (change.kind === "reset") { header(); routing.update(); return; }
    if (change.kind === "device" && change.device === id) {
      header();
      routing.update();
    } else if (change.kind === "scenes") {
      header();
    }
  });
  return () => { off(); if (routing) routing.destroy(); document.title = "Site panel"; };
}
