// Delivery: one event that the gate lets through reaches the dialog's logic, the same way on every backend.
//
// principles of operation
//   - The gate is shut while the logic handles the event, so whatever comes
//     meanwhile waits (or is dropped) as the gate's rules say.
//   - Posted commands, device changes and close requests always reach the
//     logic. A timer's tick counts only while the timer still runs.
//   - The user's input counts only if its control can still take it now
//     (it exists, is enabled and shown): a click that waited behind a handler
//     which disabled or hid the control is gone.
//   - Input becomes a command with the control's code; an option button's
//     arrow the notification kBcnDropDown; a spin step goes to the backend's
//     spin control, which asks the logic (kUdnDeltaPos) and moves only when
//     the answer is 0. Spin steps are answered at once: the gate delivers
//     them while it is open and refuses them otherwise (ui/event_gate.h).
//   - A backend answers only what only it knows, through DeliveryBackend.
#pragma once

#include "ui/dialog_port.h"
#include "ui/event_gate.h"
#include "ui/spin_control.h"

namespace velmo::ui {

class DeliveryBackend {
 public:
  // The control exists and is enabled and shown.
  virtual bool canTakeInput(int id) const = 0;
  virtual bool timerRunning(int timerId) const = 0;
  // One arrow step of spin control id: the control asks the logic through
  // askParent and moves when it answers 0.
  virtual void stepSpin(int id, int delta, const SpinModel::AskParent& askParent) = 0;
  // The input is about to reach the logic: the backend's control does its own
  // part first, where the toolkit has not done it already (a check box toggles).
  virtual void inputTaken(const GateEvent& /*event*/) {}

 protected:
  ~DeliveryBackend() = default;
};

void deliver(const GateEvent& event, EventGate& gate, DialogEvents& logic, DeliveryBackend& backend);

}  // namespace velmo::ui
