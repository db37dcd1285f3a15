// Items, selection and edit text of the shared combo box model.
#include "ui/combo_model.h"

#include "base/text.h"
#include "ui/dialog_port.h"

namespace velmo::ui {

std::string ComboModel::itemText(int index) const {
  return valid(index) ? items_[static_cast<std::size_t>(index)].text : std::string();
}

std::int64_t ComboModel::itemData(int index) const {
  return valid(index) ? items_[static_cast<std::size_t>(index)].data : -1;
}

int ComboModel::typedMatch(std::string_view typed) const {
  // An empty string would count as a prefix of the first longer item, so it is turned away here.
  if (typed.empty()) return -1;
  int first = -1;
  for (int i = 0; i < count(); ++i) {
    const std::string_view item = items_[static_cast<std::size_t>(i)].text;
    if (equalsIgnoringAsciiCase(item, typed)) return i;
    // Only remembered, because an exact name may still follow: with "FSR1_SHAD" above "FSR1",
    // typing "fsr1" notes index 0 here and then returns 1.
    if (first < 0 && item.size() > typed.size() && equalsIgnoringAsciiCase(item.substr(0, typed.size()), typed))
      first = i;
  }
  return first;
}

void ComboModel::reset() {
  items_.clear();
  selection_ = -1;
  editText_.clear();
}

int ComboModel::add(std::string_view text) {
  // Data starts at 0, so a reader can tell an item without data set from a missing one, which
  // reads as -1.
  items_.push_back({std::string(text), 0});
  return count() - 1;
}

bool ComboModel::setItemData(int index, std::int64_t data) {
  if (!valid(index)) return false;
  items_[static_cast<std::size_t>(index)].data = data;
  return true;
}

bool ComboModel::setSelection(int index) {
  if (!valid(index)) {
    selection_ = -1;
    editText_.clear();
    return false;
  }
  selection_ = index;
  editText_ = items_[static_cast<std::size_t>(index)].text;
  return true;
}

bool ComboModel::setEditText(std::string_view text) {
  if (!editable_) return false;
  editText_ = text;
  return true;
}

// The index is checked first because setSelection clears selection and edit text on a bad one; a
// pick that misses must leave both alone.
bool ComboModel::userSelects(int index) { return valid(index) && setSelection(index); }

bool ComboModel::userEdits(std::string_view text) {
  if (!editable_) return false;
  editText_ = text;
  // Dropped even when the typed text equals an item's name; typedMatch finds that item again.
  selection_ = -1;
  return true;
}

std::optional<int> textChangeNotification(ControlKind kind, TextSource source) {
  switch (kind) {
    case ControlKind::EditField:
      return kEnChange;
    case ControlKind::ComboBox:
      if (source == TextSource::User) return kCbnEditChange;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace velmo::ui
