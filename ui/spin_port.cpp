// Spin-control operations over the shared model: range, position, base, buddy text and arrow steps.
#include "ui/spin_port.h"

namespace velmo::ui {

void SpinModelPort::spinSetRange(int id, int lower, int upper) {
  if (const SpinSlot s = spinSlot(id); s.model != nullptr) s.model->setRange(lower, upper);
}

void SpinModelPort::spinSetPosition(int id, int position) {
  const SpinSlot s = spinSlot(id);
  if (s.model == nullptr) return;
  if (const auto t = s.model->setPosition(position)) setText(s.buddy, *t);
}

SpinReading SpinModelPort::spinPosition(int id) {
  const SpinSlot s = spinSlot(id);
  if (s.model == nullptr) return {0, true};
  return s.model->readBuddy(text(s.buddy));
}

void SpinModelPort::spinSetBase(int id, int base) {
  const SpinSlot s = spinSlot(id);
  if (s.model == nullptr) return;
  if (const auto t = s.model->setBase(base)) setText(s.buddy, *t);
}

// Controls are never removed while the dialog runs, so the slot stays valid across the parent's answer.
void SpinModelPort::stepModelSpin(int id, int delta, const SpinModel::AskParent& askParent) {
  const SpinSlot s = spinSlot(id);
  if (s.model == nullptr) return;
  if (const auto t = s.model->step(delta, text(s.buddy), askParent)) setText(s.buddy, *t);
}

}  // namespace velmo::ui
