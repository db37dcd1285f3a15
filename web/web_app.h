// The page's program: the main dialog over the web backend, with the page's ports, files and settings.
#pragma once

#include <functional>
#include <memory>

#include "link/port_backend.h"

namespace velmo::web {

// Runs the dialog until the page closes it: the language and the simulator
// address come from the page (Module.velmoLanguage, Module.velmoSim), the
// settings from localStorage, the ports from the page's transport. makePort
// makes the link's backend (the page's transport, or a simulated chip in the
// tests). Returns the dialog's result.
int runWebPage(const std::function<std::unique_ptr<PortBackend>()>& makePort);

}  // namespace velmo::web
