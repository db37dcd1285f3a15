// The port's spin-control operations over SpinModels, for backends without a native spin control.
//
// The backend says where a control's model and buddy are; the buddy's text
// goes through the port's own text and setText, so an edit buddy reports the
// change like any other. Headless and Qt share it.
#pragma once

#include "ui/dialog_port.h"
#include "ui/dialog_template.h"
#include "ui/spin_control.h"

namespace velmo::ui {

class SpinModelPort : public DialogPort {
 public:
  void spinSetRange(int id, int lower, int upper) final;
  void spinSetPosition(int id, int position) final;
  SpinReading spinPosition(int id) final;
  void spinSetBase(int id, int base) final;

 protected:
  struct SpinSlot {
    SpinModel* model = nullptr;  // nullptr: no such spin control
    int buddy = kIdNone;
  };
  virtual SpinSlot spinSlot(int id) = 0;

  // One arrow step: the model asks the parent and the buddy shows where it moved.
  void stepModelSpin(int id, int delta, const SpinModel::AskParent& askParent);
};

}  // namespace velmo::ui
