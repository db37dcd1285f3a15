// Delivery of the gate's events to the logic, written once for every backend.
#include "ui/event_delivery.h"

namespace velmo::ui {

namespace {

void deliverInput(const GateEvent& event, DialogEvents& logic, DeliveryBackend& backend) {
  // Input that waited behind a handler counts only if the control can still take it.
  if (!backend.canTakeInput(event.id)) return;
  backend.inputTaken(event);
  switch (event.action) {
    case GateEvent::Action::Command:
      logic.onCommand({event.id, event.code, true});
      break;
    case GateEvent::Action::OptionMenu:
      logic.onNotify({event.id, kBcnDropDown, 0, 0});
      break;
    case GateEvent::Action::SpinStep: {
      const int id = event.id;
      backend.stepSpin(id, event.delta, [&logic, id](int position, int delta) {
        return logic.onNotify({id, kUdnDeltaPos, position, delta});
      });
      break;
    }
  }
}

}  // namespace

void deliver(const GateEvent& event, EventGate& gate, DialogEvents& logic, DeliveryBackend& backend) {
  const EventGate::Hold hold(gate);
  switch (event.kind) {
    case GateEvent::Kind::Posted:
      logic.onCommand({event.id, kBnClicked, false});
      break;
    case GateEvent::Kind::Input:
      deliverInput(event, logic, backend);
      break;
    case GateEvent::Kind::Timer:
      if (backend.timerRunning(event.id)) logic.onTimer(event.id);
      break;
    case GateEvent::Kind::DeviceChange:
      logic.onDeviceChange();
      break;
    case GateEvent::Kind::Close:
      logic.onCloseRequest();
      break;
  }
}

}  // namespace velmo::ui
