// The controls a backend without toolkit widgets keeps in memory (the headless
// and the web backends): each one's template entry and state, built from the
// dialog template in the chosen language, looked up by id, and the controls the
// logic creates while it runs, placed after the control their entry names.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/language.h"
#include "ui/combo_model.h"
#include "ui/dialog_template.h"
#include "ui/spin_control.h"

namespace velmo::ui {

// The state every such backend keeps for a control; a backend adds its own fields by deriving.
struct ControlState {
  ControlDesc desc;
  std::string text;
  bool enabled = true;
  bool visible = true;
  bool checked = false;
  bool optionButton = false;
  int buddy = kIdNone;
  std::optional<ComboModel> combo;
  std::optional<SpinModel> spin;
};

// Control is ControlState or a type derived from it. Pointers stay valid while controls are added.
template <class Control>
class ControlList {
 public:
  // The template's controls in their order, with their captions in the language and their initial state.
  explicit ControlList(Language language) : language_(language) {
    for (const ControlDesc& desc : templateControls()) {
      Control& c = *controls_.emplace_back(made(desc));
      if (desc.kind == ControlKind::ComboBox) c.combo.emplace(true);
      if (desc.kind == ControlKind::DropDownList) c.combo.emplace(false);
    }
  }

  Control* find(int id) {
    if (id == kIdNone) return nullptr;
    for (auto& c : controls_) {
      if (c->desc.id == id) return c.get();
    }
    return nullptr;
  }
  const Control* find(int id) const { return const_cast<ControlList*>(this)->find(id); }

  // Adds the control that runtimeControls() describes under id; nothing when there is none or it exists.
  Control* create(int id) {
    const RuntimeControlDesc* desc = findRuntimeControl(id);
    if (desc == nullptr || find(id) != nullptr) return nullptr;
    std::unique_ptr<Control> c = made(desc->control);
    c->buddy = desc->buddy;
    if (desc->control.kind == ControlKind::UpDown) c->spin.emplace(spinStyleOf(desc->control.style));
    auto at = controls_.end();
    if (desc->insertAfter != kIdNone) {
      at = std::find_if(controls_.begin(), controls_.end(),
                        [&](const auto& x) { return x->desc.id == desc->insertAfter; });
      if (at != controls_.end()) ++at;
    }
    return controls_.insert(at, std::move(c))->get();
  }

  auto begin() const { return controls_.begin(); }
  auto end() const { return controls_.end(); }

 private:
  std::unique_ptr<Control> made(const ControlDesc& desc) const {
    auto c = std::make_unique<Control>();
    c->desc = desc;
    c->text = std::string(desc.caption.in(language_));
    c->enabled = (desc.style & style::kDisabled) == 0;
    c->visible = (desc.style & style::kHidden) == 0;
    return c;
  }

  Language language_;
  std::vector<std::unique_ptr<Control>> controls_;
};

}  // namespace velmo::ui
