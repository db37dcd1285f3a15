// The page's program: state, start arguments and environment of the main dialog, then the modal loop.
#include "web/web_app.h"

#include <emscripten.h>

#include <string>

#include "app/main_dialog.h"
#include "app/page_texts.h"
#include "base/language.h"
#include "web/script_string.h"
#include "web/web_dialog.h"
#include "web/web_files.h"
#include "web/web_settings.h"

// clang-format off
// A new UTF-8 string of Module[name] (takeScriptString), 0 when it is no string.
EM_JS(char*, velmo_page_value, (const char* name), {
  const v = Module[UTF8ToString(name)];
  if (typeof v !== "string") return 0;
  return allocateUTF8(v);
});
// clang-format on

namespace velmo::web {

namespace {

std::string pageValue(const char* name) { return takeScriptString(velmo_page_value(name)).value_or(std::string()); }

}  // namespace

int runWebPage(const std::function<std::unique_ptr<PortBackend>()>& makePort) {
  makeFileFolders();
  const std::string stored = settingsTextFromStorage();
  putFile(kSettingsFile, stored.data(), stored.size());

  DialogState state;
  const std::string lang = pageValue("velmoLanguage");
  if (!parseLanguage(lang.c_str(), state.language)) state.language = Language::English;
  StartArguments args;
  // The simulator's bridge is opened as the desktop program opens --port PATH.
  if (std::string sim = pageValue("velmoSim"); !sim.empty()) args.portPath = std::move(sim);

  DialogEnvironment env;
  env.settings = kSettingsFile;
  env.makePort = makePort;

  WebDialog window(state.language);
  const int result = runMainDialog(window, state, args, env);
  std::string saved;
  if (readWholeFile(kSettingsFile, saved)) storeSettingsText(saved);
  return result;
}

}  // namespace velmo::web

// The page's own texts for its script, in the page's language; "" for a name without text.
extern "C" EMSCRIPTEN_KEEPALIVE const char* velmo_page_text(const char* name, int german) {
  static std::string kept;
  kept = std::string(velmo::pageText(name, german != 0 ? velmo::Language::German : velmo::Language::English));
  return kept.c_str();
}
