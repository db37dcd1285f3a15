// The page's view of the dialog: draws what the web backend (web/web_dialog.cpp) says, one switch on the
// control kind, and queues what the user does for the backend to take. Prompts (message box, option menu,
// file choosers) are the page's own modal elements; each returns a promise the backend awaits.
"use strict";

// ControlKind, style bits and the view events, as ui/dialog_template.h and web/web_dialog.h number them.
const Kind = { GroupBox: 0, Label: 1, DropDownList: 2, ComboBox: 3, EditField: 4, PushButton: 5, CheckBox: 6,
               UpDown: 7, ProgressBar: 8 };
const Style = { Disabled: 1, DefaultButton: 2, Centred: 4, MultiLine: 8, SplitButton: 16, NoPrefix: 32,
                Hidden: 0x10000 };
const Ev = { Click: 1, Text: 2, Select: 3, Spin: 4, OptionMenu: 5, DeviceChange: 6, Close: 7, Escape: 8, Enter: 9,
             FileDrop: 10 };

// "&Read" shows as "Read"; "&&" is one "&".
function withoutPrefix(caption) { return caption.replace(/&(.)/g, "$1"); }

// What the user did, queued for the backend, which waits for it (wait) and takes it (take), oldest first.
// The node tests' stand-in view (tests/web/view_standin.mjs) queues its events here too.
class EventQueue {
  constructor() { this.queue = []; this.waiter = null; }
  push(event) {
    event.at = performance.now();
    this.queue.push(event);
    if (this.waiter) { const w = this.waiter; this.waiter = null; w(1); }
  }
  wait(timeoutMs) {
    if (this.queue.length) return Promise.resolve(1);
    return new Promise((resolve) => {
      let timer = null;
      this.waiter = (v) => { if (timer !== null) clearTimeout(timer); resolve(v); };
      if (timeoutMs >= 0) timer = setTimeout(() => { this.waiter = null; resolve(0); }, timeoutMs);
    });
  }
  take() { return this.queue.shift() || null; }
}

class DialogView extends EventQueue {
  // root: the element the dialog is drawn into; texts(name): the page's texts in the user's language;
  // files: the program's in-memory files (Module.velmoFiles, web/web_files.js) once it runs.
  constructor(root, texts) {
    super();
    this.root = root;
    this.texts = texts;
    this.files = null;
    this.controls = new Map();
    this.operation = false;
    this.beeps = 0;
    this.lastOptionButton = null;
    this.form = document.createElement("div");
    this.form.className = "dialog";
    this.root.appendChild(this.form);
    this.bindKeys();
  }

  // ---- what the user does ----
  bindKeys() {
    document.addEventListener("keydown", (e) => {
      if (document.querySelector("dialog[open]")) return;  // a prompt has the keys
      if (e.key === "Escape") { this.push({ kind: Ev.Escape }); e.preventDefault(); return; }
      if (this.operation) { e.preventDefault(); return; }
      // A focused button takes Enter itself (a click); elsewhere the backend decides, by the focused control.
      if (e.key === "Enter" && !(e.target instanceof HTMLButtonElement)) {
        const control = e.target.closest && e.target.closest("[data-id]");
        this.push({ kind: Ev.Enter, id: control ? Number(control.dataset.id) : -1 });
        e.preventDefault();
      }
    });
    // A file dropped anywhere on the page becomes the path field's file.
    document.addEventListener("dragover", (e) => { e.preventDefault(); });
    document.addEventListener("drop", async (e) => {
      e.preventDefault();
      const file = e.dataTransfer && e.dataTransfer.files[0];
      if (!file || this.operation) return;
      const path = await this.keepFile(file);
      if (path) this.push({ kind: Ev.FileDrop, text: path });
    });
  }

  // The picked or dropped file among the in-memory files; its path there.
  async keepFile(file) {
    if (!this.files) return null;
    const name = file.name.replace(/[\/\\]/g, "_") || "file.hex";
    const path = "/uploads/" + name;
    // A file too large for the store is not read: its name stays, and the program tells why when it reads it.
    this.files.put(path, file.size > this.files.limit() ? file.size : new Uint8Array(await file.arrayBuffer()));
    return path;
  }

  // ---- drawing ----
  baseUnits() {
    // The Windows rule: the width of A..Za..z over 26, plus 1, halved; the line height.
    const probe = document.createElement("span");
    probe.className = "measure";
    probe.textContent = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    this.form.appendChild(probe);
    const r = probe.getBoundingClientRect();
    probe.remove();
    return [Math.floor((Math.round(r.width) / 26 + 1) / 2) || 6, Math.round(r.height) || 13];
  }
  size(w, h) { this.form.style.width = w + "px"; this.form.style.height = h + "px"; }
  caption(text) { document.title = text; const t = document.getElementById("caption"); if (t) t.textContent = text; }

  add(id, kind, caption, x, y, w, h, style, after, buddy) {
    const shown = style & Style.NoPrefix ? caption : withoutPrefix(caption);
    let el, input = null;
    switch (kind) {
      case Kind.GroupBox:
        el = document.createElement("fieldset");
        el.appendChild(document.createElement("legend")).textContent = shown;
        break;
      case Kind.Label:
        el = document.createElement("div");
        el.className = "label";
        el.textContent = shown;
        break;
      case Kind.DropDownList:
        el = input = this.pickList(id);
        break;
      case Kind.ComboBox:
        el = document.createElement("div");
        el.className = "combo";
        input = el.appendChild(this.textField(id));
        el.list = el.appendChild(this.pickList(id));
        el.list.tabIndex = -1;
        break;
      case Kind.EditField:
        el = input = this.textField(id);
        break;
      case Kind.PushButton:
        el = input = document.createElement("button");
        el.type = "button";
        el.textContent = shown;
        el.addEventListener("click", () => this.push({ kind: Ev.Click, id }));
        break;
      case Kind.CheckBox: {
        el = document.createElement("label");
        el.className = "check";
        input = el.appendChild(document.createElement("input"));
        input.type = "checkbox";
        el.appendChild(document.createElement("span")).textContent = shown;
        input.addEventListener("click", () => this.push({ kind: Ev.Click, id }));
        break;
      }
      case Kind.UpDown: {
        el = document.createElement("div");
        el.className = "updown";
        for (const [label, step] of [["\u25B2", 1], ["\u25BC", -1]]) {
          const b = el.appendChild(document.createElement("button"));
          b.type = "button";
          b.tabIndex = -1;
          b.textContent = label;
          b.addEventListener("click", () => this.push({ kind: Ev.Spin, id, value: step }));
        }
        const target = this.controls.get(buddy);
        if (target && target.input) {
          target.input.addEventListener("keydown", (e) => {
            if (e.key === "ArrowUp" || e.key === "ArrowDown") {
              this.push({ kind: Ev.Spin, id, value: e.key === "ArrowUp" ? 1 : -1 });
              e.preventDefault();
            }
          });
        }
        break;
      }
      case Kind.ProgressBar:
        el = document.createElement("progress");
        el.max = 1; el.value = 0;
        break;
      default:
        el = document.createElement("div");
    }
    el.classList.add("control");
    if (style & Style.Centred) el.classList.add("centred");
    if (style & Style.MultiLine) el.classList.add("multiline");
    if (style & Style.DefaultButton) el.classList.add("default");
    if (id >= 0) el.dataset.id = String(id);
    Object.assign(el.style, { left: x + "px", top: y + "px", width: w + "px", height: h + "px" });
    const c = { id, kind, el, input: input || el, style };
    if (id >= 0) this.controls.set(id, c);
    const before = after >= 0 && this.controls.get(after) ? this.controls.get(after).el.nextSibling : null;
    this.form.insertBefore(el, before);
    if (style & Style.Disabled) this.state(id, 0, 0);
    this.fitLater(c);
    if (style & Style.Hidden) el.hidden = true;
  }

  // An edit field, and a list to pick from, that tell the backend what the user typed or picked.
  textField(id) {
    const input = document.createElement("input");
    input.type = "text";
    input.spellcheck = false;
    input.addEventListener("input", () => this.push({ kind: Ev.Text, id, text: input.value }));
    return input;
  }
  pickList(id) {
    const list = document.createElement("select");
    list.addEventListener("change", () => this.push({ kind: Ev.Select, id, value: list.selectedIndex }));
    return list;
  }

  // A caption wider than its control is drawn a little smaller rather than cut or wrapped.
  fit(c) {
    if (![Kind.PushButton, Kind.Label, Kind.CheckBox].includes(c.kind) || c.style & Style.MultiLine || c.el.hidden) return;
    c.el.style.fontSize = "";
    for (let size = 11; size >= 8 && c.el.scrollWidth > c.el.clientWidth + 1; --size) c.el.style.fontSize = size + "px";
  }
  text(id, text) {
    const c = this.controls.get(id);
    if (!c) return;
    this.fitLater(c);
    const shown = c.style & Style.NoPrefix ? text : withoutPrefix(text);
    switch (c.kind) {
      case Kind.EditField: case Kind.ComboBox: if (c.input.value !== text) c.input.value = text; break;
      case Kind.DropDownList: break;
      case Kind.CheckBox: c.el.querySelector("span").textContent = shown; break;
      case Kind.PushButton: c.el.firstChild ? (c.el.firstChild.nodeValue = shown) : (c.el.textContent = shown); break;
      default: c.el.textContent = shown;
    }
  }
  // what: 0 enabled, 1 visible, 2 checked, 3 option button.
  state(id, what, value) {
    const c = this.controls.get(id);
    if (!c) return;
    if (what === 0) {
      for (const e of c.el.querySelectorAll("input,button,select")) e.disabled = !value;
      if ("disabled" in c.el) c.el.disabled = !value;
      c.el.classList.toggle("disabled", !value);
    } else if (what === 1) {
      c.el.hidden = !value;
    } else if (what === 2) {
      c.input.checked = !!value;
    } else if (what === 3) {
      c.el.classList.add("option");
      const arrow = c.el.appendChild(document.createElement("span"));
      arrow.className = "arrow";
      arrow.textContent = "\u25BE";
      arrow.addEventListener("click", (e) => { e.stopPropagation(); this.lastOptionButton = c.el; this.push({ kind: Ev.OptionMenu, id }); });
      c.el.addEventListener("contextmenu", (e) => { e.preventDefault(); this.lastOptionButton = c.el; this.push({ kind: Ev.OptionMenu, id }); });
    }
  }
  fitLater(c) { queueMicrotask(() => this.fit(c)); }
  listOf(c) { return c.kind === Kind.ComboBox ? c.el.list : c.el; }
  comboReset(id) { const c = this.controls.get(id); if (c) { this.listOf(c).length = 0; if (c.kind === Kind.ComboBox) c.input.value = ""; } }
  comboAdd(id, text) { const c = this.controls.get(id); if (c) this.listOf(c).add(new Option(text)); }
  comboSelect(id, index) { const c = this.controls.get(id); if (c) this.listOf(c).selectedIndex = index; }
  toolTip(id, text) { const c = this.controls.get(id); if (c) c.el.title = text; }
  progress(done, total, visible) {
    const c = [...this.controls.values()].find((x) => x.kind === Kind.ProgressBar);
    if (!c) return;
    c.el.hidden = !visible;
    c.el.max = Math.max(total, 1);
    c.el.value = Math.min(Math.max(done, 0), c.el.max);
  }
  busy(on) {
    this.operation = !!on;
    this.form.inert = !!on;
    document.body.classList.toggle("busy", !!on);
  }
  beep() {
    ++this.beeps;
    this.form.classList.remove("flash");
    void this.form.offsetWidth;
    this.form.classList.add("flash");
  }
  shown() { document.body.classList.add("ready"); this.root.dispatchEvent(new Event("velmo-ready")); }
  ended() { document.body.classList.add("ended"); }
  download(path) {
    if (!this.files) return;
    const bytes = this.files.get(path);
    this.files.remove(path);
    if (!bytes) return;
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    a.download = path.slice(path.lastIndexOf("/") + 1);
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }

  // ---- prompts ----
  prompt(className, build) {
    return new Promise((resolve) => {
      const d = document.createElement("dialog");
      d.className = className;
      let done = false;
      const finish = (v) => { if (done) return; done = true; d.close(); d.remove(); resolve(v); };
      d.addEventListener("cancel", (e) => { e.preventDefault(); finish(build.cancelValue); });
      build(d, finish);
      document.body.appendChild(d);
      d.showModal();
      const first = d.querySelector("[autofocus]") || d.querySelector("button");
      if (first) first.focus();
    });
  }
  messageBox(type, title, text) {
    const build = (d, finish) => {
      d.classList.add(["plain", "warning", "information"][type] || "plain");
      d.appendChild(document.createElement("h2")).textContent = title;
      d.appendChild(document.createElement("p")).textContent = text;
      const ok = d.appendChild(document.createElement("button"));
      ok.textContent = this.texts("ok");
      ok.autofocus = true;
      ok.addEventListener("click", () => finish(undefined));
    };
    build.cancelValue = undefined;
    return this.prompt("message", build);
  }
  popupMenu(index, items, checked) {
    const build = (d, finish) => {
      const at = this.lastOptionButton ? this.lastOptionButton.getBoundingClientRect() : { left: 20, bottom: 20 };
      Object.assign(d.style, { left: at.left + "px", top: at.bottom + "px" });
      items.forEach((item, i) => {
        const b = d.appendChild(document.createElement("button"));
        b.textContent = withoutPrefix(item);
        b.className = checked & (1 << i) ? "checked" : "";
        b.addEventListener("click", () => finish(16 + i));
      });
      d.addEventListener("click", (e) => { if (e.target === d) finish(0); });
    };
    build.cancelValue = 0;
    return this.prompt("menu", build);
  }
  // Open: a file input and the drop area; save: the name of the download.
  fileDialog(save, filters, initial) {
    const build = (d, finish) => {
      const base = initial ? initial.slice(initial.lastIndexOf("/") + 1) : "";
      d.appendChild(document.createElement("h2")).textContent = this.texts(save ? "saveTitle" : "openTitle");
      let name = null;
      if (save) {
        name = d.appendChild(document.createElement("input"));
        name.type = "text";
        name.value = base || "flash.hex";
        name.autofocus = true;
      } else {
        const zone = d.appendChild(document.createElement("label"));
        zone.className = "drop";
        zone.appendChild(document.createElement("span")).textContent = this.texts("dropHere");
        const pick = zone.appendChild(document.createElement("input"));
        pick.type = "file";
        const patterns = [];
        for (let i = 1; i < filters.length; i += 2) if (filters[i] !== "*") patterns.push(filters[i].replace("*", ""));
        if (patterns.length) pick.accept = patterns.join(",");
        const take = async (file) => { const p = await this.keepFile(file); if (p) finish(p); };
        pick.addEventListener("change", () => { if (pick.files[0]) take(pick.files[0]); });
        zone.addEventListener("drop", (e) => { e.preventDefault(); e.stopPropagation(); if (e.dataTransfer.files[0]) take(e.dataTransfer.files[0]); });
      }
      const row = d.appendChild(document.createElement("div"));
      row.className = "buttons";
      if (save) {
        const ok = row.appendChild(document.createElement("button"));
        ok.textContent = this.texts("save");
        ok.addEventListener("click", () => {
          const n = name.value.replace(/[\/\\]/g, "_").trim();
          if (n) finish("/downloads/" + n);
        });
        name.addEventListener("keydown", (e) => { if (e.key === "Enter") ok.click(); });
      }
      const cancel = row.appendChild(document.createElement("button"));
      cancel.textContent = this.texts("cancel");
      cancel.addEventListener("click", () => finish(null));
    };
    build.cancelValue = null;
    return this.prompt("file", build);
  }
}

if (typeof module !== "undefined") module.exports = { DialogView, EventQueue, Ev };
