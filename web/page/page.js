// The page: picks the transport (and says which), builds the dialog's view and starts the program.
"use strict";

// "04D8:000A, 1234:5678" as Web Serial's chooser filters; null when it is no such list.
function parseFilters(text) {
  const filters = [];
  for (const part of text.split(",").map((s) => s.trim()).filter(Boolean)) {
    const m = /^([0-9A-Fa-f]{1,4}):([0-9A-Fa-f]{1,4})$/.exec(part);
    if (!m) return null;
    filters.push({ usbVendorId: parseInt(m[1], 16), usbProductId: parseInt(m[2], 16) });
  }
  return filters;
}

function storedFilters() {
  try { return localStorage.getItem("velmo.page.UsbFilters") || ""; } catch (e) { return ""; }
}

async function startPage() {
  const langs = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || "en"];
  const lang = String(langs[0]).toLowerCase().startsWith("de") ? "de" : "en";
  document.documentElement.lang = lang;
  let module = null;
  const texts = (name) => {
    if (!module) return "";
    const p = module.allocateUTF8(name);
    const text = module.UTF8ToString(module._velmo_page_text(p, lang === "de"));
    module._free(p);
    return text;
  };

  const choice = chooseTransport(location.search, navigator, globalThis.velmoSerialPolyfill);
  const transport = choice.transport || new Transport("none");
  const view = new DialogView(document.getElementById("dialog-root"), texts);
  const page = { view, transport, choice, lang };
  globalThis.velmoPage = page;

  if (choice.kind === "serial" || choice.kind === "webusb") {
    try { await transport.refresh(); } catch (e) {}
    const changed = async () => { try { await transport.refresh(); } catch (e) {} view.push({ kind: Ev.DeviceChange }); };
    // A board plugged in or out: Web Serial tells of granted ports, WebUSB of its devices.
    const events = choice.kind === "serial" ? transport.serial : navigator.usb;
    if (events && events.addEventListener) {
      events.addEventListener("connect", changed);
      events.addEventListener("disconnect", changed);
    }
  }
  window.addEventListener("pagehide", () => view.push({ kind: Ev.Close }));

  module = await createVelmo({
    velmoView: view,
    velmoTransport: transport,
    velmoLanguage: lang,
    velmoSim: choice.kind === "websocket" ? choice.sim : undefined,
    preRun: [(m) => { view.files = m.velmoFiles; }],
    print: () => {},
    printErr: (t) => console.warn(t),
  });
  page.module = module;

  // The line that says which transport the page uses.
  const via = document.getElementById("via");
  const line = { serial: "viaSerial", webusb: "viaWebUsb", websocket: "viaSim", "bad-sim": "badSim", none: "viaNone" }[choice.kind];
  via.textContent = texts(line).replace("%s", choice.sim || "");
  via.className = choice.kind;
  document.getElementById("ended").textContent = texts("ended");

  if (choice.kind === "serial" || choice.kind === "webusb") {
    const connect = document.getElementById("connect");
    connect.textContent = texts("connect");
    connect.hidden = false;
    const settings = document.getElementById("settings");
    settings.hidden = false;
    document.getElementById("filters-label").textContent = texts("filters");
    const field = document.getElementById("filters");
    const error = document.getElementById("filters-error");
    error.textContent = texts("badFilters");
    field.value = parseFilters(storedFilters()) ? storedFilters() : "";
    field.addEventListener("change", () => {
      const ok = parseFilters(field.value) !== null;
      error.hidden = ok;
      if (ok) { try { localStorage.setItem("velmo.page.UsbFilters", field.value.trim()); } catch (e) {} }
    });
    connect.addEventListener("click", async () => {
      try {
        await transport.request(parseFilters(storedFilters()) || []);
      } catch (e) {
        return;  // the user closed the chooser
      }
      view.push({ kind: Ev.DeviceChange });
    });
  }
}

// After the module scripts (the WebUSB polyfill), which run after the deferred ones.
if (document.readyState === "complete") startPage(); else window.addEventListener("load", startPage);
