// The page's program over a simulated chip in the same module, for the node tests: no transport, fully predictable.
#include <memory>

#include "sim/chip.h"
#include "sim/sim_port.h"
#include "web/web_app.h"

int main() {
  auto chip = std::make_shared<velmo::sim::Chip>();
  return velmo::web::runWebPage([chip] { return std::make_unique<velmo::sim::SimPort>(chip); });
}
