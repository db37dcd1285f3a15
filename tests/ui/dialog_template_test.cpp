// The dialog template's data: ids in tab order, captions, styles, run-time controls, option popups, units.
#include "ui/dialog_template.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmo::ui {
namespace {

// The test compares the whole list in order, so adding, removing or moving a control fails it.
// Controls without an id still take a place as kIdNone.
TEST(DialogTemplate, ControlsInTabOrder) {
  std::vector<int> ids;
  for (const ControlDesc& c : templateControls()) ids.push_back(c.id);
  // Positions matter beyond this test: other cases reach the frames, which have no id, by index.
  // The fifth kIdNone is at index 13, so a control inserted before it shifts that lookup too.
  const std::vector<int> want = {kIdNone, 101, 106, kIdNone, 102, 107, kIdNone, 103, 4,   kIdNone, 104, 5,
                                 23,      kIdNone, 105, 7, 9,   8,   10,      6,   11, 108, 109};
  EXPECT_EQ(ids, want);
}

TEST(DialogTemplate, DialogFrame) {
  const DialogDesc& d = dialogDesc();
  EXPECT_EQ(d.caption.in(Language::English), "Velmo");
  EXPECT_EQ(d.caption.in(Language::German), "Velmo");
  // Sizes are in dialog units, which scale with the font below: with base units 6 by 13, the width
  // 202 becomes 202 * 6 / 4 = 303 pixels.
  EXPECT_EQ(d.width, 202);
  EXPECT_EQ(d.height, 236);
  EXPECT_EQ(d.fontName, "MS Shell Dlg");
  EXPECT_EQ(d.fontPointSize, 8);
  EXPECT_TRUE(d.minimizeBox);
  EXPECT_FALSE(d.resizable);
  EXPECT_FALSE(d.maximizeBox);
}

// Every control inside the client area; the status line and the progress bar
// under the Flash frame, apart from it and from each other.
TEST(DialogTemplate, ControlsFitTheDialog) {
  const DialogDesc& d = dialogDesc();
  for (const ControlDesc& c : templateControls()) {
    // The rect of a combo box includes its dropped list: the address box starts at y 60 with
    // height 440, far beyond the dialog's 236. Only the closed height has to fit.
    const int h = (c.kind == ControlKind::ComboBox || c.kind == ControlKind::DropDownList) ? kClosedComboHeight : c.rect.h;
    EXPECT_GE(c.rect.x, 0) << c.id;
    EXPECT_GE(c.rect.y, 0) << c.id;
    EXPECT_LE(c.rect.x + c.rect.w, d.width) << c.id;
    EXPECT_LE(c.rect.y + h, d.height) << c.id;
  }
  const Rect frame = templateControls()[13].rect;  // "Flash function"
  // Guards the index above: if the tab order changes, the test stops here instead of measuring
  // against some other control.
  ASSERT_EQ(templateControls()[13].caption.in(Language::English), "Flash function");
  const Rect status = findControl(kIdStatus)->rect;
  const Rect bar = findControl(kIdProgressBar)->rect;
  // y + h is the first unit below a rect, so equal values mean touching without overlap.
  EXPECT_GE(status.y, frame.y + frame.h);
  EXPECT_GE(bar.y, status.y + status.h);
  // A line of text is 8 vertical dialog units high, so 24 units hold three.
  EXPECT_EQ(status.h, 24) << "three lines";
  EXPECT_EQ(findControl(kIdStatus)->kind, ControlKind::Label);
  // Without this style a label takes "&" as the mark of a shortcut key and does not show it.
  EXPECT_TRUE(findControl(kIdStatus)->style & style::kNoPrefix) << "file names may hold \"&\"";
  EXPECT_EQ(findControl(kIdProgressBar)->kind, ControlKind::ProgressBar);
}

TEST(DialogTemplate, CaptionsInBothLanguages) {
  struct Row {
    int id;
    std::string_view english;
    std::string_view german;
  };
  // The "&" stands before the shortcut letter, which is chosen per language, so a changed caption
  // may clash with another key of the same language.
  const Row rows[] = {
      {kIdRead, "&Read", "&Lesen"},
      {kIdWrite, "&Write", "&Schreiben"},
      {kIdSelectHexFile, "Select Hex &file…", "Hex-&Datei auswählen…"},
      {kIdSaveFlash, "&Save flash…", "Flash a&uslesen…"},
      {kIdJumpToApplication, "&Jump to\nApplication", "Anw&endung\nstarten"},
      {kIdBitBox7, "7", "7"},
      {kIdChipLabel, "", ""},
  };
  for (const Row& r : rows) {
    const ControlDesc* c = findControl(r.id);
    ASSERT_NE(c, nullptr) << r.id;
    EXPECT_EQ(c->caption.in(Language::English), r.english) << r.id;
    EXPECT_EQ(c->caption.in(Language::German), r.german) << r.id;
  }
  // Labels have no id; the first one is the port frame, whose key focuses the list.
  const ControlDesc& frame = templateControls()[0];
  EXPECT_EQ(frame.kind, ControlKind::GroupBox);
  EXPECT_EQ(frame.caption.in(Language::German), "A&nschluss");
  EXPECT_EQ(frame.focusTarget, kIdPortList);
}

TEST(DialogTemplate, StylesAndInitialState) {
  // Each list collects ids in tab order, which is why 9 comes before 8. Comparing whole lists also
  // catches a control that gains a style by mistake.
  std::vector<int> disabled, split, defaults;
  for (const ControlDesc& c : templateControls()) {
    if (c.style & style::kDisabled) disabled.push_back(c.id);
    if (c.style & style::kSplitButton) split.push_back(c.id);
    if (c.style & style::kDefaultButton) defaults.push_back(c.id);
  }
  EXPECT_EQ(disabled, (std::vector<int>{4, 5, 9, 8, 10, 11}));
  EXPECT_EQ(split, (std::vector<int>{9, 8, 10}));
  // The default button is Write, and it is also in the disabled list: until the logic enables it,
  // Enter has nothing to click.
  EXPECT_EQ(defaults, (std::vector<int>{5}));
  std::vector<int> hidden;
  for (const ControlDesc& c : templateControls())
    if (c.style & style::kHidden) hidden.push_back(c.id);
  EXPECT_EQ(hidden, (std::vector<int>{kIdProgressBar}));

  EXPECT_EQ(findControl(kIdAddressBox)->kind, ControlKind::ComboBox);
  EXPECT_EQ(findControl(kIdPortList)->kind, ControlKind::DropDownList);
  EXPECT_EQ(findControl(kIdAddressBox)->rect, (Rect{10, 60, 80, 440}));
  EXPECT_EQ(findControl(kIdHexPath)->rect, (Rect{18, 141, 164, 14}));
  EXPECT_TRUE(findControl(kIdChipLabel)->style & style::kNoPrefix);
  EXPECT_TRUE(findControl(kIdChipLabel)->style & style::kCentred);
  EXPECT_TRUE(findControl(kIdReadData)->style & style::kCentred);
  EXPECT_TRUE(findControl(kIdReadData)->style & style::kReadOnly);
  EXPECT_TRUE(findControl(kIdJumpToApplication)->style & style::kMultiLine);
  EXPECT_TRUE(findControl(kIdBitBox7)->style & style::kGroup);
}

TEST(DialogTemplate, EveryControlInsideTheDialog) {
  for (const ControlDesc& c : templateControls()) {
    const bool list = c.kind == ControlKind::ComboBox || c.kind == ControlKind::DropDownList;
    const int h = list ? kClosedComboHeight : c.rect.h;
    EXPECT_LE(c.rect.x + c.rect.w, dialogDesc().width) << c.id;
    EXPECT_LE(c.rect.y + h, dialogDesc().height) << c.id;
  }
  // Run-time controls are not part of templateControls(), so they need a loop of their own. The
  // rightmost bit box, id 16, starts at 8 + 7 * 24 = 176 and ends at 200, inside the width of 202.
  for (const RuntimeControlDesc& r : runtimeControls()) {
    EXPECT_LE(r.control.rect.x + r.control.rect.w, dialogDesc().width) << r.control.id;
  }
}

TEST(DialogTemplate, BitBoxesCopyBoxSevenSideBySide) {
  const ControlDesc& box7 = *findControl(kIdBitBox7);
  // Each box must name the one before it: 22 goes after 23, 21 after 22, down to 16 after 17. This
  // keeps the tab order equal to the order on screen, and a wrong link would break the row.
  int behind = kIdBitBox7;
  for (int id = 22; id >= 16; --id) {
    const RuntimeControlDesc* r = findRuntimeControl(id);
    ASSERT_NE(r, nullptr) << id;
    EXPECT_EQ(r->control.kind, ControlKind::CheckBox);
    EXPECT_EQ(r->control.rect, (Rect{8 + (23 - id) * 24, 104, 24, 24})) << id;
    // Only box 7 carries kGroup, which starts a group for the arrow keys. A copy that kept it
    // would start a group of its own and cut the row apart.
    EXPECT_EQ(r->control.style, box7.style & ~style::kGroup) << id;
    EXPECT_TRUE(r->control.caption.english.empty());
    EXPECT_EQ(r->insertAfter, behind);
    behind = id;
  }
}

TEST(DialogTemplate, UpDownControls) {
  const RuntimeControlDesc* address = findRuntimeControl(kIdAddressSpin);
  const RuntimeControlDesc* write = findRuntimeControl(kIdWriteDataSpin);
  ASSERT_NE(address, nullptr);
  ASSERT_NE(write, nullptr);
  EXPECT_EQ(address->buddy, kIdAddressBox);
  EXPECT_EQ(write->buddy, kIdWriteData);
  // Without kSetBuddyInt the control does not write its position into the address box. The
  // write-data spin does have it, and so changes its field's number itself.
  EXPECT_EQ(address->control.style, style::kWrap | style::kAlignRight);
  EXPECT_EQ(write->control.style, style::kWrap | style::kSetBuddyInt | style::kAlignRight |
                                      style::kArrowKeys | style::kNoThousands);
  // Inside the buddy's right edge, as tall as the closed buddy.
  EXPECT_EQ(write->control.rect, (Rect{143 + 40 - kUpDownWidth, 60, kUpDownWidth, 14}));
  // The height is the closed one, not the 440 of the buddy's rect, or the arrows would run down
  // over the controls below. The right edge is 10 + 80 = 90, the same as the buddy's.
  EXPECT_EQ(address->control.rect, (Rect{10 + 80 - kUpDownWidth, 60, kUpDownWidth, kClosedComboHeight}));
  // The lookup covers run-time controls only: box 7 comes from the template, and kIdNone names no
  // control.
  EXPECT_EQ(findRuntimeControl(kIdBitBox7), nullptr);
  EXPECT_EQ(findRuntimeControl(kIdNone), nullptr);
}

TEST(DialogTemplate, OptionPopups) {
  struct Row {
    int index;
    int button;
    std::size_t items;
    int position;
    std::string_view english;
    std::string_view german;
  };
  const Row rows[] = {
      {0, kIdSaveFlash, 8, 5, "Emit &gaps of empty flash", "Lücken im &Flash ausgeben"},
      {1, kIdProgram, 8, 7, "Start &Application", "&Anwendung starten"},
      {2, kIdVerify, 7, 1, "Check &boot loader", "&Urlader prüfen"},
  };
  for (const Row& r : rows) {
    const OptionPopupDesc p = optionPopup(r.index);
    EXPECT_EQ(p.buttonId, r.button);
    // Stops the test before the indexing below could read past the end of a shorter popup.
    ASSERT_EQ(p.items.size(), r.items) << r.index;
    const OptionMenuItem& item = p.items[static_cast<std::size_t>(r.position)];
    EXPECT_EQ(optionItemText(item, Language::English), r.english);
    EXPECT_EQ(optionItemText(item, Language::German), r.german);
  }
  // The bit box created last has the id 16 as well, so the number alone does not tell a menu item
  // from a control.
  EXPECT_EQ(optionItemId(0), 16);
  // An index outside 0 to 2 gives an empty popup, so callers can test for items instead of
  // checking the range first.
  EXPECT_TRUE(optionPopup(3).items.empty());
  EXPECT_TRUE(optionPopup(-1).items.empty());
}

TEST(DialogTemplate, DialogUnitsToPixels) {
  const DialogBaseUnits tahoma{6, 13};
  struct Row {
    Rect du;
    DialogBaseUnits units;
    PixelRect want;
  };
  // Horizontal values are multiplied by the base width and divided by 4, vertical ones by the base
  // height and divided by 8. In the second row 143 * 6 / 4 = 214.5 gives 215, and 60 * 13 / 8 =
  // 97.5 gives 98.
  const Row rows[] = {
      {{0, 0, 202, 208}, tahoma, {0, 0, 303, 338}},
      {{143, 60, 47, 14}, tahoma, {215, 98, 71, 23}},  // halves round up
      {{8, 104, 24, 24}, {7, 16}, {14, 208, 42, 48}},
      {{-3, -3, 1, 1}, tahoma, {-5, -5, 2, 2}},        // and away from zero below it
  };
  // Width and height are rounded on their own, not taken from converted edges: 47 units give 71
  // pixels, so that rect ends at 215 + 71 = 286, while its right edge of 190 units alone would
  // give 285.
  for (const Row& r : rows) EXPECT_EQ(toPixels(r.du, r.units), r.want);
  EXPECT_EQ(averageCharWidth(311), 6);  // 311 / 26 = 11, (11 + 1) / 2
  EXPECT_EQ(averageCharWidth(338), 7);  // 13 -> 7
  // A zero divisor yields 0 here, whereas the Win32 function MulDiv returns -1.
  EXPECT_EQ(mulDiv(5, 3, 0), 0);
}

}  // namespace
}  // namespace velmo::ui
