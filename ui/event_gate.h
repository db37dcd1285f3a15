// The event gate: which event reaches the dialog's logic when, and which is folded or dropped on the way.
//
// principles of operation
//   - Every backend offers the gate each event that comes from outside the
//     logic: a posted command, the user's input on a control, a timer tick,
//     a device change, a close request. The synchronous calls of the port
//     (sendNotification, sendCommand, the change that setText raises, a
//     spin control's buddy change and the step it asks about) bypass it.
//   - The gate is shut while a handler runs or a prompt is open (a Hold
//     for each; they nest). What comes meanwhile waits; once the gate is
//     open again the backend drains it with next(): the posted commands
//     first, in posting order, then the rest in arrival order.
//   - Folding: a timer has at most one tick waiting, so the ticks it missed
//     arrive once; device changes that wait fold into the first one, so a
//     burst of them leads to one re-scan. Stopping or restarting a timer
//     drops its waiting tick (timerReset).
//   - While an operation runs (beginOperation to endOperation; they nest),
//     the user's input is dropped: clicks and keys made during a long
//     Program, Verify or read-back are not replayed afterwards. Timers,
//     device changes, posted commands and close requests wait as behind any
//     handler. Backends ask dropsInput() to keep the toolkit's own controls
//     from reacting to such input, too. The one key that counts is Escape:
//     the backend turns it into requestCancel(), which asks the operation to
//     stop at its next step; it never becomes a close request.
//   - A spin step is answered at once, as a native spin control asks its
//     parent and waits for the answer: while the gate is shut it is refused
//     (dropped), and the control stays where it was.
//   - Once ended the gate takes nothing and holds nothing.
//
// A backend's loop, in short:
//     switch (gate.offer(event)) { case Verdict::Deliver: drain(); ... }
//     void drain() { while (auto e = gate.next()) ui::deliver(*e, gate, logic, *this); }  // ui/event_delivery.h
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ui/dialog_port.h"

namespace velmo::ui {

struct GateEvent {
  enum class Kind {
    Posted,        // a command the logic posted (id)
    Input,         // the user's input on control id (action, code, delta)
    Timer,         // a tick of timer id
    DeviceChange,  // a serial device arrived or left
    Close,         // the close box (or what the toolkit reports as such)
  };
  // What the user did to a control.
  enum class Action {
    Command,     // a click, a pick from a list, an edit: the control's command code
    OptionMenu,  // an option button's arrow or context menu
    SpinStep,    // an arrow of a spin control, by delta
  };

  Kind kind = Kind::Posted;
  int id = 0;
  Action action = Action::Command;
  int code = kBnClicked;
  int delta = 0;

  static GateEvent posted(int command) { return {Kind::Posted, command}; }
  static GateEvent input(int control, int code = kBnClicked) { return {Kind::Input, control, Action::Command, code}; }
  static GateEvent optionMenu(int control) { return {Kind::Input, control, Action::OptionMenu}; }
  static GateEvent spinStep(int control, int delta) {
    return {Kind::Input, control, Action::SpinStep, kBnClicked, delta};
  }
  static GateEvent timer(int timerId) { return {Kind::Timer, timerId}; }
  static GateEvent deviceChange() { return {Kind::DeviceChange}; }
  static GateEvent close() { return {Kind::Close}; }

  friend bool operator==(const GateEvent&, const GateEvent&) = default;
};

class EventGate {
 public:
  enum class Verdict {
    Deliver,  // the gate is open: drain it now
    Hold,     // waits until the gate opens
    Fold,     // one like it already waits
    Drop,     // never reaches the logic
  };

  // Shuts the gate for its lifetime: a handler running, a prompt open.
  class Hold {
   public:
    explicit Hold(EventGate& gate) : gate_(gate) { ++gate_.depth_; }
    ~Hold() { --gate_.depth_; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    EventGate& gate_;
  };

  Verdict offer(const GateEvent& event);
  // The next event to deliver; nothing while the gate is shut or empty.
  std::optional<GateEvent> next();

  bool open() const { return depth_ == 0 && !ended_; }
  // Handlers running and prompts open.
  int depth() const { return depth_; }

  // A new operation starts without a cancel request; the request ends with it.
  void beginOperation() {
    if (operations_++ == 0) cancelRequested_ = false;
  }
  void endOperation() {
    if (operations_ > 0 && --operations_ == 0) cancelRequested_ = false;
  }
  int operations() const { return operations_; }
  // An operation runs: the user's input is dropped.
  bool dropsInput() const { return operations_ > 0; }
  // Escape while an operation runs; nothing outside one.
  void requestCancel() {
    if (operations_ > 0) cancelRequested_ = true;
  }
  bool cancelRequested() const { return cancelRequested_; }

  // The timer was stopped or restarted: the tick that waited is gone.
  void timerReset(int timerId);
  // Everything waiting is dropped; the gate stays as it is.
  void clear();
  // The dialog has ended: everything waiting is dropped, nothing more is taken.
  void end();
  bool ended() const { return ended_; }

  std::size_t waiting() const { return posted_.size() + held_.size(); }
  // Events offered so far, whatever became of them; lets a test see that
  // something from outside has reached the gate.
  std::uint64_t offered() const { return offered_; }

 private:
  // A few events at most wait here: a plain vector, taken from the front.
  std::vector<GateEvent> posted_;
  std::vector<GateEvent> held_;
  int depth_ = 0;
  int operations_ = 0;
  bool cancelRequested_ = false;
  bool ended_ = false;
  std::uint64_t offered_ = 0;
};

}  // namespace velmo::ui
