// The event rules on the headless backend: its driver for the shared conformance suite.
#include <deque>
#include <functional>

#include "tests/ui/event_gate_conformance.h"
#include "ui/headless/headless_dialog.h"

namespace velmo::ui::conformance {
namespace {

// Time is virtual: busy and letLoopRun move the clock (inside a handler the
// ticks that fall due wait at the gate); run() lets it go on in 10 ms steps
// until the case ends the dialog.
class HeadlessGateDriver final : public GateDriver {
 public:
  DialogPort& port() override { return ui_; }
  int run(DialogEvents& logic) override {
    ui_.setUnscriptedHandler([](const std::string& what) { ADD_FAILURE() << what; });
    const int started = ui_.runModal(logic);
    for (int step = 0; step < 1000 && !ui_.ended(); ++step) {
      while (!quiet_.empty() && !ui_.ended()) {
        const std::function<void()> then = std::move(quiet_.front());
        quiet_.pop_front();
        then();
      }
      if (!ui_.ended()) ui_.advance(10);
    }
    EXPECT_TRUE(ui_.ended()) << "the case did not end the dialog";
    return ui_.ended() ? ui_.result() : started;
  }
  void click(int id) override { EXPECT_TRUE(ui_.clickButton(id)) << id; }
  void pressEnter() override { EXPECT_TRUE(ui_.pressEnter(kIdWrite)); }
  void pressEnterIn(int id) override { ui_.pressEnter(id); }
  void pressSpaceIn(int id) override { EXPECT_TRUE(ui_.clickButton(id)) << id; }
  void arrowUp(int spin, int /*buddy*/) override { EXPECT_TRUE(ui_.spin(spin, +1)); }
  void pressEscape() override { EXPECT_TRUE(ui_.pressEscape()); }
  void deviceChange() override { EXPECT_TRUE(ui_.deviceChange()); }
  void closeRequest() override { EXPECT_TRUE(ui_.requestClose()); }
  void busy(int ms) override { ui_.advance(ms); }
  void letLoopRun(int ms) override { ui_.advance(ms); }
  void messageBoxWhile(const std::function<void()>& meanwhile) override {
    ui_.duringNextPrompt(meanwhile);
    ui_.messageBox(MessageBoxType::Plain, "Velmo", "Successful");
  }
  // Everything waiting has been delivered by the time a user action or
  // advance() returns; run() calls then between two steps of the clock.
  void whenQuiet(std::function<void()> then) override { quiet_.push_back(std::move(then)); }

 private:
  HeadlessDialog ui_;
  std::deque<std::function<void()>> quiet_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Headless, EventGateConformance, HeadlessGateDriver);

}  // namespace
}  // namespace velmo::ui::conformance
