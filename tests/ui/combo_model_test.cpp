// The shared combo box model and the rule of which text changes are reported.
#include "ui/combo_model.h"

#include <gtest/gtest.h>

#include "ui/dialog_port.h"

namespace velmo::ui {
namespace {

// Each row pairs a control kind with who changed its text. The combo box is the kind whose answer
// depends on the source: typing yields kCbnEditChange, a program's write yields no code, while an
// edit field yields kEnChange either way.
TEST(ComboModel, OnlyEditFieldsReportProgramChanges) {
  struct Row {
    ControlKind kind;
    TextSource source;
    std::optional<int> want;
  };
  const Row rows[] = {
      {ControlKind::EditField, TextSource::User, kEnChange},
      {ControlKind::EditField, TextSource::Program, kEnChange},
      {ControlKind::ComboBox, TextSource::User, kCbnEditChange},
      {ControlKind::ComboBox, TextSource::Program, std::nullopt},
      {ControlKind::DropDownList, TextSource::User, std::nullopt},
      {ControlKind::Label, TextSource::Program, std::nullopt},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(textChangeNotification(r.kind, r.source), r.want) << static_cast<int>(r.kind);
  }
}

TEST(ComboModel, ItemsSelectionAndEditText) {
  ComboModel m(true);
  EXPECT_EQ(m.add("INDF0"), 0);
  EXPECT_EQ(m.add("FSR0"), 1);
  EXPECT_TRUE(m.setItemData(1, 0x270004));
  // Two items were added, so index 2 is one past the end: writing its data fails and reading it
  // gives -1.
  EXPECT_FALSE(m.setItemData(2, 7));
  EXPECT_EQ(m.itemData(1), 0x270004);
  EXPECT_EQ(m.itemData(2), -1);
  EXPECT_EQ(m.itemText(5), "");

  EXPECT_TRUE(m.setSelection(1));
  EXPECT_EQ(m.editText(), "FSR0");
  EXPECT_TRUE(m.setEditText("0x005w"));  // text written by the program keeps the selection
  EXPECT_EQ(m.selection(), 1);
  // A failed selection by the program still clears both the selection and the edit text, unlike
  // the failed user pick below, which leaves the selection where it was.
  EXPECT_FALSE(m.setSelection(2));
  EXPECT_EQ(m.selection(), -1);
  EXPECT_EQ(m.editText(), "");

  EXPECT_TRUE(m.userSelects(0));
  EXPECT_EQ(m.editText(), "INDF0");
  EXPECT_TRUE(m.userEdits("3"));  // typing drops the list selection
  EXPECT_EQ(m.selection(), -1);
  EXPECT_EQ(m.editText(), "3");
  // Selects an item first, so that the impossible pick after it has a selection to preserve.
  m.userSelects(1);
  EXPECT_FALSE(m.userSelects(9));  // a pick that cannot happen changes nothing
  EXPECT_EQ(m.selection(), 1);

  m.reset();
  EXPECT_EQ(m.count(), 0);
  EXPECT_EQ(m.editText(), "");
  EXPECT_EQ(m.selection(), -1);
}

TEST(ComboModel, DropDownListHasNoEditText) {
  ComboModel ports(false);
  ports.add("ttyACM0");
  EXPECT_FALSE(ports.setEditText("COM9"));
  EXPECT_FALSE(ports.userEdits("COM9"));
  EXPECT_EQ(ports.editText(), "");
  ports.setSelection(0);
  EXPECT_EQ(ports.editText(), "ttyACM0");
}

// Text typed into the open list stands for the item of that name, else the
// first from the top that begins with it, wherever the selection is.
TEST(ComboModel, TypedTextMatchesTheWholeNameFirst) {
  ComboModel box(true);
  for (const char* name : {"INDF0", "FSR1", "FSR1L_SHAD", "FSR1_SHAD", "PORTA"}) box.add(name);
  box.setSelection(4);
  const struct {
    const char* typed;
    int want;
  } cases[] = {{"FSR1", 1}, {"fsr1_shad", 3}, {"FSR1_", 3}, {"F", 1}, {"porta", 4}, {"X", -1}, {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(box.typedMatch(c.typed), c.want) << c.typed;
}

}  // namespace
}  // namespace velmo::ui
