// The event gate: hold, fold and drop, once for every backend.
#include "ui/event_gate.h"

#include <algorithm>

namespace velmo::ui {

EventGate::Verdict EventGate::offer(const GateEvent& event) {
  ++offered_;
  if (ended_) return Verdict::Drop;
  switch (event.kind) {
    case GateEvent::Kind::Posted:
      posted_.push_back(event);
      return open() ? Verdict::Deliver : Verdict::Hold;
    case GateEvent::Kind::Input:
      if (operations_ > 0) return Verdict::Drop;
      // A spin control wants its answer now: a step is taken at once or not at all.
      if (event.action == GateEvent::Action::SpinStep && !open()) return Verdict::Drop;
      break;
    case GateEvent::Kind::Timer:
    case GateEvent::Kind::DeviceChange: {
      // One waiting is as good as many: a timer's handler runs once for the
      // ticks it missed, a device change restarts the same re-scan.
      const bool waiting = std::any_of(held_.begin(), held_.end(), [&](const GateEvent& e) {
        return e.kind == event.kind && e.id == event.id;
      });
      if (waiting) return Verdict::Fold;
      break;
    }
    case GateEvent::Kind::Close:
      break;
  }
  held_.push_back(event);
  return open() ? Verdict::Deliver : Verdict::Hold;
}

std::optional<GateEvent> EventGate::next() {
  if (!open()) return std::nullopt;
  std::vector<GateEvent>& from = !posted_.empty() ? posted_ : held_;
  if (from.empty()) return std::nullopt;
  GateEvent e = from.front();
  from.erase(from.begin());
  return e;
}

void EventGate::timerReset(int timerId) {
  std::erase_if(held_, [&](const GateEvent& e) { return e.kind == GateEvent::Kind::Timer && e.id == timerId; });
}

void EventGate::clear() {
  posted_.clear();
  held_.clear();
}

void EventGate::end() {
  ended_ = true;
  clear();
}

}  // namespace velmo::ui
