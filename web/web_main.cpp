// The page's entry: the main dialog over the page's transport.
#include <memory>

#include "web/web_app.h"
#include "web/web_port.h"

int main() {
  return velmo::web::runWebPage([] { return std::make_unique<velmo::web::WebPort>(); });
}
