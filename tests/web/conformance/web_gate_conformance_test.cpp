// The event rules on the web backend: its driver for the shared conformance suite, run in node.
//
// The user's input goes into the view's queue (tests/web/conformance/view_standin.js), where the page's
// view puts it; time is the page's clock: busy spins with the handler running, letLoopRun lets the page's
// event loop run (an awaited pause) while the handler waits.
#include <emscripten.h>

#include <functional>

#include "tests/ui/event_gate_conformance.h"
#include "web/web_dialog.h"

// clang-format off
EM_JS(void, velmo_test_push, (int kind, int id, int value), {
  Module.velmoView.push({ kind: kind, id: id, value: value });
});
EM_JS(double, velmo_test_now, (), { return performance.now(); });
// A fresh case starts with nothing queued.
EM_JS(void, velmo_test_reset, (), { Module.velmoView.queue = []; });
EM_ASYNC_JS(void, velmo_test_pause, (int ms), { await new Promise((resolve) => setTimeout(resolve, ms)); });
// clang-format on

namespace velmo::ui::conformance {
namespace {

using web::ViewEvent;

void push(ViewEvent kind, int id = 0, int value = 0) { velmo_test_push(static_cast<int>(kind), id, value); }

class WebGateDriver final : public GateDriver {
 public:
  WebGateDriver() : ui_(Language::English) { velmo_test_reset(); }
  DialogPort& port() override { return ui_; }
  int run(DialogEvents& logic) override { return ui_.runModal(logic); }
  void click(int id) override { push(ViewEvent::Click, id); }
  // The focus on the default button: Enter there clicks it.
  void pressEnter() override { push(ViewEvent::Enter, kIdWrite); }
  void pressEnterIn(int id) override {
    // A focused button takes Enter itself, as a click; elsewhere the view reports Enter in the control.
    const ControlDesc* c = findControl(id);
    push(c != nullptr && c->kind == ControlKind::PushButton ? ViewEvent::Click : ViewEvent::Enter, id);
  }
  void pressSpaceIn(int id) override { push(ViewEvent::Click, id); }
  // The view turns the key in the buddy into a step of its spin control.
  void arrowUp(int spin, int /*buddy*/) override { push(ViewEvent::Spin, spin, +1); }
  void pressEscape() override { push(ViewEvent::Escape); }
  void deviceChange() override { push(ViewEvent::DeviceChange); }
  void closeRequest() override { push(ViewEvent::Close); }
  void busy(int ms) override {
    const double until = velmo_test_now() + ms;
    while (velmo_test_now() < until) {
    }
  }
  void letLoopRun(int ms) override { velmo_test_pause(ms); }
  void messageBoxWhile(const std::function<void()>& meanwhile) override {
    // The box is the page's own: what happens while it is open waits in the view's queue, as
    // meanwhile's input does here; the gate is shut for it as for the box.
    meanwhile();
    ui_.messageBox(MessageBoxType::Plain, "Velmo", "Successful");
  }
  void whenQuiet(std::function<void()> then) override { ui_.whenQuiet(std::move(then)); }

 private:
  web::WebDialog ui_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Web, EventGateConformance, WebGateDriver);

}  // namespace
}  // namespace velmo::ui::conformance

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  emscripten_force_exit(failed);
  return failed;
}
