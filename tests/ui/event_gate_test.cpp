// The event gate by itself: what it delivers, holds, folds and drops, as tables of steps.
#include "ui/event_gate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velmo::ui {
namespace {

using E = GateEvent;
using V = EventGate::Verdict;

// Gives an event the short text that the tables compare: id and code for a command, id and signed
// step for a spin. A negative step brings its own minus from to_string, so only zero and up need
// the plus: spinStep(84, -1) reads "spin 84-1", a step of 1 "spin 84+1".
std::string describe(const GateEvent& e) {
  switch (e.kind) {
    case E::Kind::Posted:
      return "posted " + std::to_string(e.id);
    case E::Kind::Input:
      switch (e.action) {
        case E::Action::Command:
          return "input " + std::to_string(e.id) + "/" + std::to_string(e.code);
        case E::Action::OptionMenu:
          return "menu " + std::to_string(e.id);
        case E::Action::SpinStep:
          return "spin " + std::to_string(e.id) + (e.delta < 0 ? "" : "+") + std::to_string(e.delta);
      }
      break;
    case E::Kind::Timer:
      return "timer " + std::to_string(e.id);
    case E::Kind::DeviceChange:
      return "device change";
    case E::Kind::Close:
      return "close";
  }
  return "?";
}

// One step of a case: shut or open the gate, offer an event, take the next one, ...
struct Step {
  // Shut makes a hold and Open ends the newest one still standing, so an Open needs an earlier
  // Shut in its case. The other operations are one call on the gate each.
  enum class Op { Shut, Open, Offer, Next, BeginOperation, EndOperation, TimerReset, Clear, End };
  Op op;
  GateEvent event{};
  V want = V::Deliver;  // Offer: the verdict
  std::string next{};   // Next: the event taken, "" for none
};

Step shut() { return {Step::Op::Shut}; }
Step open() { return {Step::Op::Open}; }
Step offer(GateEvent e, V want) { return {Step::Op::Offer, e, want}; }
// The fields are set by position, so a verdict has to be filled in to reach next; the Next step
// does not read it.
Step next(std::string want) { return {Step::Op::Next, {}, V::Deliver, std::move(want)}; }
Step beginOperation() { return {Step::Op::BeginOperation}; }
Step endOperation() { return {Step::Op::EndOperation}; }
// Borrows a timer event to carry the id; the step reads only event.id and does not offer the
// event.
Step timerReset(int id) { return {Step::Op::TimerReset, E::timer(id)}; }
Step clear() { return {Step::Op::Clear}; }
Step end() { return {Step::Op::End}; }

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> drained;  // what next() gives once every step has run
};

// Each case plays its steps on a fresh gate, then takes whatever is left and compares it with
// drained. In the second case timer 1 is offered first, but posted 51 and 52 overtake it; among
// themselves the timer, device change, input and close keep the order of their offers.
TEST(EventGate, HoldsFoldsAndDropsAsTheRulesSay) {
  const Case cases[] = {
      {"an open gate lets an event through at once", {offer(E::input(6), V::Deliver)}, {"input 6/0"}},
      {"posted commands first in posting order, then the rest in arrival order",
       {shut(), offer(E::timer(1), V::Hold), offer(E::posted(51), V::Hold), offer(E::deviceChange(), V::Hold),
        offer(E::input(6), V::Hold), offer(E::posted(52), V::Hold), offer(E::close(), V::Hold), open()},
       {"posted 51", "posted 52", "timer 1", "device change", "input 6/0", "close"}},
      {"a timer's missed ticks wait as one, each timer on its own",
       {shut(), offer(E::timer(1), V::Hold), offer(E::timer(3), V::Hold), offer(E::timer(1), V::Fold),
        offer(E::timer(1), V::Fold), open()},
       {"timer 1", "timer 3"}},
      {"device changes fold into the first one, in its place",
       {shut(), offer(E::deviceChange(), V::Hold), offer(E::timer(1), V::Hold), offer(E::deviceChange(), V::Fold),
        offer(E::deviceChange(), V::Fold), open()},
       {"device change", "timer 1"}},
      {"close requests, posted commands and input are not folded",
       {shut(), offer(E::close(), V::Hold), offer(E::close(), V::Hold), offer(E::posted(9), V::Hold),
        offer(E::posted(9), V::Hold), offer(E::input(9), V::Hold), offer(E::input(9), V::Hold), open()},
       {"posted 9", "posted 9", "close", "close", "input 9/0", "input 9/0"}},
      {"folding looks only at what waits",
       {offer(E::timer(1), V::Deliver), next("timer 1"), shut(), offer(E::timer(1), V::Hold),
        offer(E::deviceChange(), V::Hold), open(), next("timer 1"), next("device change"), shut(),
        offer(E::deviceChange(), V::Hold), open()},
       {"device change"}},
      {"a stopped or restarted timer loses the tick that waited",
       {shut(), offer(E::timer(1), V::Hold), offer(E::timer(2), V::Hold), timerReset(1), offer(E::timer(2), V::Fold),
        open()},
       {"timer 2"}},
      {"after the reset the timer's next tick waits again",
       {shut(), offer(E::timer(1), V::Hold), timerReset(1), offer(E::timer(1), V::Hold), open()},
       {"timer 1"}},
      {"during an operation the user's input is dropped and everything else waits",
       {shut(), beginOperation(), offer(E::input(9), V::Drop), offer(E::input(9), V::Drop),
        offer(E::optionMenu(9), V::Drop), offer(E::spinStep(84, 1), V::Drop), offer(E::input(104, kEnChange), V::Drop),
        offer(E::timer(1), V::Hold), offer(E::posted(51), V::Hold), offer(E::deviceChange(), V::Hold),
        offer(E::close(), V::Hold), endOperation(), open()},
       {"posted 51", "timer 1", "device change", "close"}},
      {"input from before the operation still waits, input after it counts again",
       {shut(), offer(E::input(6), V::Hold), beginOperation(), offer(E::input(9), V::Drop), endOperation(),
        offer(E::input(10), V::Hold), open()},
       {"input 6/0", "input 10/0"}},
      {"operations nest; an end without a begin changes nothing",
       {endOperation(), beginOperation(), beginOperation(), endOperation(), offer(E::input(9), V::Drop),
        endOperation(), offer(E::input(9), V::Deliver)},
       {"input 9/0"}},
      {"an operation outside any handler drops input too",
       {beginOperation(), offer(E::input(9), V::Drop), offer(E::timer(1), V::Deliver)},
       {"timer 1"}},
      {"holds nest: the gate opens with the last",
       {shut(), shut(), offer(E::timer(1), V::Hold), open(), next(""), offer(E::posted(51), V::Hold), open()},
       {"posted 51", "timer 1"}},
      {"an event that comes while others wait in an open gate goes behind them",
       {shut(), offer(E::deviceChange(), V::Hold), open(), offer(E::spinStep(84, -1), V::Deliver)},
       {"device change", "spin 84-1"}},
      {"clear drops what waits; the gate goes on",
       {shut(), offer(E::timer(1), V::Hold), offer(E::posted(51), V::Hold), clear(), open(),
        offer(E::deviceChange(), V::Deliver)},
       {"device change"}},
      {"an ended gate drops what waited and takes nothing more",
       {shut(), offer(E::posted(51), V::Hold), offer(E::timer(1), V::Hold), end(), offer(E::posted(52), V::Drop),
        offer(E::close(), V::Drop), open(), offer(E::input(6), V::Drop)},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventGate gate;
    // Holds live on the heap so that an Open step can end one in the middle of the loop, newest
    // first. The list is declared after the gate and so is destroyed before it: a hold still
    // standing when a case stops does not outlive its gate.
    std::vector<std::unique_ptr<EventGate::Hold>> holds;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      switch (s.op) {
        case Step::Op::Shut:
          holds.push_back(std::make_unique<EventGate::Hold>(gate));
          break;
        case Step::Op::Open:
          // ASSERT leaves the test here, since pop_back on an empty vector is undefined. A case
          // with more Open than Shut steps fails instead.
          ASSERT_FALSE(holds.empty());
          holds.pop_back();
          break;
        case Step::Op::Offer:
          // Deliver does not take the event out of the gate: it waits there until next() is
          // called, which is why the first case still drains "input 6/0" after that verdict.
          EXPECT_EQ(gate.offer(s.event), s.want) << describe(s.event);
          break;
        case Step::Op::Next: {
          const auto e = gate.next();
          // An empty optional reads as "", so next("") in a table states that the gate gives
          // nothing, as after the first of two nested opens.
          EXPECT_EQ(e ? describe(*e) : "", s.next);
          break;
        }
        case Step::Op::BeginOperation:
          gate.beginOperation();
          break;
        case Step::Op::EndOperation:
          gate.endOperation();
          break;
        case Step::Op::TimerReset:
          gate.timerReset(s.event.id);
          break;
        case Step::Op::Clear:
          gate.clear();
          break;
        case Step::Op::End:
          gate.end();
          break;
      }
    }
    // A shut gate gives nothing even when events wait, so a case has to open it again before its
    // end. The waiting() check below shows events left behind in that way, which an empty drained
    // list would not.
    std::vector<std::string> drained;
    while (const auto e = gate.next()) drained.push_back(describe(*e));
    EXPECT_EQ(drained, c.drained);
    EXPECT_EQ(gate.waiting(), 0u);
  }
}

TEST(EventGate, ReportsWhetherItIsOpenAndWhetherInputIsDropped) {
  EventGate gate;
  EXPECT_TRUE(gate.open());
  EXPECT_FALSE(gate.dropsInput());
  {
    // Two holds stand for a prompt opened inside a handler. Both last to the closing brace, where
    // they end in reverse order and the gate opens again.
    const EventGate::Hold handler(gate);
    const EventGate::Hold prompt(gate);
    EXPECT_FALSE(gate.open());
    EXPECT_EQ(gate.depth(), 2);
    EXPECT_EQ(gate.next(), std::nullopt);
    // Dropping input is a state apart from being shut: it goes on and off with the operation while
    // both holds stand.
    gate.beginOperation();
    EXPECT_TRUE(gate.dropsInput());
    EXPECT_EQ(gate.operations(), 1);
    gate.endOperation();
    EXPECT_FALSE(gate.dropsInput());
  }
  EXPECT_TRUE(gate.open());
  gate.offer(E::input(6));
  gate.offer(E::input(6));
  EXPECT_EQ(gate.offered(), 2u);
  EXPECT_EQ(gate.waiting(), 2u);
  gate.end();
  EXPECT_FALSE(gate.open());
  EXPECT_TRUE(gate.ended());
  EXPECT_EQ(gate.waiting(), 0u);
}

// Escape during an operation asks it to stop: the request lasts for that
// operation only, and outside one there is nothing to ask.
TEST(EventGate, ACancelRequestBelongsToTheOperationItCameIn) {
  EventGate gate;
  // Nothing runs yet, so this request must leave no trace; if it were kept, the operation begun
  // next would seem cancelled at once.
  gate.requestCancel();
  EXPECT_FALSE(gate.cancelRequested()) << "no operation runs";
  gate.beginOperation();
  EXPECT_FALSE(gate.cancelRequested());
  // The request is made at nesting depth 2 and survives the first end (2 to 1); the second end (1
  // to 0) removes it.
  gate.beginOperation();
  gate.requestCancel();
  EXPECT_TRUE(gate.cancelRequested());
  gate.endOperation();
  EXPECT_TRUE(gate.cancelRequested()) << "the outer operation still runs";
  gate.endOperation();
  EXPECT_FALSE(gate.cancelRequested());
  gate.beginOperation();
  EXPECT_FALSE(gate.cancelRequested()) << "the next operation starts afresh";
  gate.endOperation();
}

}  // namespace
}  // namespace velmo::ui
