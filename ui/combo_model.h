// The combo box and drop-down list as the dialog relies on them, and which text changes are reported.
//
// A plain model that every backend's list widgets drive. Changes made through
// the port (reset, add, selection, edit text) never notify; a pick by the user
// is reported as kCbnSelChange, and typing in the edit field of an editable
// combo box as kCbnEditChange. Typing clears the list selection, as the
// Win32 combo box does while its list is closed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog_template.h"

namespace velmo::ui {

class ComboModel {
 public:
  explicit ComboModel(bool editable) : editable_(editable) {}

  bool editable() const { return editable_; }
  int count() const { return static_cast<int>(items_.size()); }
  // Empty for an index without item.
  std::string itemText(int index) const;
  // -1 for an index without item.
  std::int64_t itemData(int index) const;
  int selection() const { return selection_; }
  // The edit text; for a drop-down list the selected item's text.
  const std::string& editText() const { return editText_; }

  void reset();
  int add(std::string_view text);
  bool setItemData(int index, std::int64_t data);
  // -1 or an index without item clears selection and edit text; false then.
  bool setSelection(int index);
  // Editable combo box only; leaves the selection as it is.
  bool setEditText(std::string_view text);

  // The item that text typed into the open list stands for: the one with
  // that name (any case), else the first from the top that begins with it
  // ("FSR1" is FSR1, not FSR1_SHAD further down); -1 for none.
  int typedMatch(std::string_view typed) const;

  // The user picks an item; true when it exists and kCbnSelChange is due.
  bool userSelects(int index);
  // The user's edit leaves text in the field; true when kCbnEditChange is due.
  bool userEdits(std::string_view text);

 private:
  bool valid(int index) const { return index >= 0 && index < count(); }

  struct Item {
    std::string text;
    std::int64_t data = 0;
  };
  bool editable_;
  std::vector<Item> items_;
  int selection_ = -1;
  std::string editText_;
};

enum class TextSource { User, Program };

// The command notification that a change of a control's text raises, or
// nothing: edit fields report every change (kEnChange), the editable combo
// box only the user's (kCbnEditChange), other controls none.
std::optional<int> textChangeNotification(ControlKind kind, TextSource source);

}  // namespace velmo::ui
