// Scenes: save the current routes of chosen outputs of chosen devices, recall, edit, delete;
// the active ones are marked.
import {api} from "./api.js";
import {confirmDialog, h, newId, notice, setText} from "./dom.js";
import {kPorts} from "./site.js";
import {atLeast} from "./routing.js";

const scenePath = (name) => `/api/scenes/${encodeURIComponent(name)}`;

function reportText(answer) {
  const failed = (answer.routes || []).filter((r) => !r.ok);
  if (!failed.length) return `${(answer.routes || []).length} route(s) sent, all confirmed`;
  return `${failed.length} route(s) failed: ${failed.map((r) => `${r.device} output ${r.output}: ${r.text}`).join("; ")}`;
}

// The form that saves a new scene from the current routes.
function newSceneForm(site, done) {
  const name = h("input", {id: "scene-name", maxlength: 64, required: true});
  const boxes = [];
  const devices = [...site.devices.values()].sort((a, b) => a.id.localeCompare(b.id)).map((d) => {
    const outs = Array.from({length: kPorts}, (_, i) => {
      const box = h("input", {type: "checkbox", id: newId("o")});
      boxes.push({device: d.id, output: i + 1, box});
      return h("label", {class: "check", for: box.id}, box, site.label(d, "outputs", i + 1));
    });
    const all = h("input", {type: "checkbox", id: newId("all"), onchange: () => {
      for (const b of boxes) if (b.device === d.id) b.box.checked = all.checked;
    }});
    return h("fieldset", {}, h("legend", {}, d.display_name || d.id),
      h("label", {class: "check", for: all.id}, all, "Every output"), ...outs);
  });
  const form = h("form", {class: "section", "aria-labelledby": "new-scene"},
    h("h2", {id: "new-scene"}, "Save the current routes as a scene"),
    h("div", {class: "field"}, h("label", {for: "scene-name"}, "Scene name"), name),
    h("details", {}, h("summary", {}, "Choose devices and outputs"), ...devices),
    h("button", {type: "submit", class: "primary"}, "Save scene"));
  form.addEventListener("submit", async (e) => {
    e.preventDefault();
    const chosen = new Map();
    for (const b of boxes) {
      if (!b.box.checked) continue;
      if (!chosen.has(b.device)) chosen.set(b.device, []);
      chosen.get(b.device).push(b.output);
    }
    if (!chosen.size) { notice("Choose at least one output."); return; }
    try {
      await api("PUT", scenePath(name.value.trim()),
        {from_current: [...chosen].map(([device, outputs]) => ({device, outputs}))});
      notice(`Scene ${name.value.trim()} is saved.`);
      form.reset();
      done();
    } catch (err) {
      notice(`The scene is not saved: ${err.message}`);
    }
  });
  return form;
}

// A scene's routes, each input chosen again; saved as a whole.
function editForm(site, scene, done) {
  const rows = scene.routes.map((r) => {
    const d = site.devices.get(r.device);
    const select = h("select", {"aria-label": `Source of ${d ? site.label(d, "outputs", r.output) : `Output ${r.output}`} on ${d?.display_name || r.device}`},
      ...Array.from({length: kPorts}, (_, i) => h("option", {value: i + 1, selected: r.input === i + 1},
        d ? site.label(d, "inputs", i + 1) : `Input ${i + 1}`)));
    const keep = h("input", {type: "checkbox", checked: true, id: newId("k")});
    return {r, select, keep, el: h("tr", {},
      h("td", {}, d?.display_name || r.device), h("td", {}, d ? site.label(d, "outputs", r.output) : r.output),
      h("td", {}, select), h("td", {}, h("label", {class: "check", for: keep.id}, keep, "Keep")))};
  });
  const save = async () => {
    const routes = rows.filter((x) => x.keep.checked)
      .map((x) => ({device: x.r.device, output: x.r.output, input: Number(x.select.value)}));
    try {
      await api("PUT", scenePath(scene.name), {routes});
      notice(`Scene ${scene.name} is saved.`);
      done();
    } catch (e) {
      notice(`The scene is not saved: ${e.message}`);
    }
  };
  return h("div", {class: "section"},
    h("table", {class: "plain"}, h("thead", {}, h("tr", {}, ...["Device", "Output", "Source", ""].map((t) => h("th", {scope: "col"}, t)))),
      h("tbody", {}, ...rows.map((x) => x.el))),
    h("div", {class: "actions"}, h("button", {type: "button", class: "primary", onclick: save}, "Save changes"),
      h("button", {type: "button", onclick: done}, "Cancel")));
}

export function mountScenes(main, {site, session}) {
  const operator = atLeast(session, "operator");
  const list = h("ul", {class: "cards", "aria-label": "Scenes"});
  const empty = h("p", {class: "muted"});
  const formSlot = h("div");
  main.append(h("h1", {}, "Scenes"), empty, list, formSlot);
  let editing = null;
  let drawn = "";

  // Redrawn only when a scene, its activity or the one being edited changed: a route elsewhere
  // leaves an edit in progress alone.
  function draw() {
    const scenes = [...site.scenes.values()].sort((a, b) => a.name.localeCompare(b.name));
    const state = JSON.stringify([editing, scenes.map((s) => [s.name, s.routes, site.sceneActive(s)])]);
    if (state === drawn) return;
    drawn = state;
    setText(empty, site.scenes.size ? "" : "No scene yet.");
    list.replaceChildren(...scenes.map((scene) => {
      const active = site.sceneActive(scene);
      const devices = new Set(scene.routes.map((r) => r.device));
      const card = h("li", {class: "card"},
        h("h2", {}, scene.name),
        h("p", {class: active ? "scene-active" : "muted"}, active ? "Active" : "Not active"),
        h("p", {class: "muted"}, `${scene.routes.length} route(s) on ${devices.size} device(s)`));
      if (operator) {
        card.append(h("div", {class: "actions"},
          h("button", {type: "button", class: "primary", "aria-label": `Recall ${scene.name}`, onclick: async () => {
            try { notice(`Scene ${scene.name}: ${reportText(await api("POST", `${scenePath(scene.name)}/recall`))}.`); }
            catch (e) { notice(`Scene ${scene.name} was not recalled: ${e.message}`); }
          }}, "Recall"),
          h("button", {type: "button", "aria-label": `Edit ${scene.name}`, onclick: () => { editing = scene.name; draw(); }}, "Edit"),
          h("button", {type: "button", class: "danger", "aria-label": `Delete ${scene.name}`, onclick: async () => {
            if (!(await confirmDialog(`Delete the scene ${scene.name}?`, "Delete"))) return;
            try { await api("DELETE", scenePath(scene.name)); notice(`Scene ${scene.name} is deleted.`); }
            catch (e) { notice(e.message); }
          }}, "Delete")));
        if (editing === scene.name) card.append(editForm(site, scene, () => { editing = null; draw(); }));
      }
      return card;
    }));
  }

  function drawForm() {
    formSlot.replaceChildren(operator && site.loaded ? newSceneForm(site, draw) : "");
  }

  draw();
  drawForm();
  return site.on((change) => {
    if (change.kind === "reset") { drawn = ""; draw(); drawForm(); }
    else if (change.kind === "scenes") draw();
  });
}
