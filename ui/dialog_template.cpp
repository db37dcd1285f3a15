// The main dialog's template, its run-time controls and the unit conversion.
#include "ui/dialog_template.h"

#include <array>
#include <cstdlib>

namespace velmo::ui {

namespace {

using namespace style;
using K = ControlKind;

constexpr std::uint32_t kButton = kTabStop;
constexpr std::uint32_t kEdit = kBorder | kTabStop | kAutoHScroll;
constexpr std::uint32_t kList = kVScroll | kTabStop;

constexpr DialogDesc kDialog{
    .caption = {"Velmo", "Velmo"},
    .width = 202,
    .height = 236,
    .fontName = "MS Shell Dlg",
    .fontPointSize = 8,
};

constexpr ControlDesc kControls[] = {
    {kIdNone, K::GroupBox, {"P&ort", "A&nschluss"}, {8, 3, 81, 38}, kGroup, kIdPortList},
    {kIdPortList, K::DropDownList, {}, {16, 17, 63, 230}, kList},
    {kIdChipLabel, K::Label, {}, {10, 31, 75, 8}, kCentred | kNoPrefix},
    {kIdNone, K::Label, {"&Address (hex)", "&Adresse (hex)"}, {11, 47, 78, 8}, 0, kIdAddressBox},
    {kIdAddressBox, K::ComboBox, {}, {10, 60, 80, 440}, kList},
    {kIdAddressDescription, K::Label, {}, {10, 78, 80, 24}, kNoPrefix},
    {kIdNone, K::Label, {"Read data", "Lesedaten"}, {97, 47, 38, 8}, 0},
    // Read only, not disabled: the automatic read keeps its value live, and it must not look greyed out.
    {kIdReadData, K::EditField, {}, {96, 60, 40, 14}, kEdit | kCentred | kReadOnly},
    {kIdRead, K::PushButton, {"&Read", "&Lesen"}, {96, 80, 40, 14}, kButton | kDisabled},
    {kIdNone, K::Label, {"Write &data", "Schreib&daten"}, {143, 47, 44, 8}, 0, kIdWriteData},
    {kIdWriteData, K::EditField, {}, {143, 60, 40, 14}, kEdit | kCentred | kEnterClicksDefault},
    {kIdWrite, K::PushButton, {"&Write", "&Schreiben"}, {143, 80, 47, 14},
     kButton | kDefaultButton | kDisabled},
    {kIdBitBox7, K::CheckBox, {"7", "7"}, {8, 104, 24, 24}, kTabStop | kGroup | kMultiLine},
    {kIdNone, K::GroupBox, {"Flash function", "Flash-Funktion"}, {9, 128, 183, 71}, kGroup},
    {kIdHexPath, K::EditField, {}, {18, 141, 164, 14}, kEdit},
    {kIdSelectHexFile, K::PushButton, {"Select Hex &file…", "Hex-&Datei auswählen…"},
     {18, 159, 85, 14}, kButton},
    {kIdProgram, K::PushButton, {"&Program", "&Programmieren"}, {114, 159, 68, 14},
     kButton | kDisabled | kSplitButton},
    {kIdSaveFlash, K::PushButton, {"&Save flash…", "Flash a&uslesen…"}, {18, 179, 85, 14},
     kButton | kDisabled | kSplitButton},
    {kIdVerify, K::PushButton, {"&Verify", "&Vergleichen"}, {114, 179, 68, 14},
     kButton | kDisabled | kSplitButton},
    {kIdInfo, K::PushButton, {"&Info", "&Info"}, {100, 12, 40, 24}, kButton},
    {kIdJumpToApplication, K::PushButton, {"&Jump to\nApplication", "Anw&endung\nstarten"},
     {144, 12, 50, 24}, kButton | kDisabled | kMultiLine},
    // Under the firmware functions: up to three lines of what they did (two sentences that
    // wrap in the narrow fonts), then the bar of what runs.
    {kIdStatus, K::Label, {}, {11, 202, 180, 24}, kNoPrefix},
    {kIdProgressBar, K::ProgressBar, {}, {9, 227, 183, 5}, kHidden},
};

// Usable in constant expressions, so the run-time table can be derived from the rows above. An id
// without a row yields the first group box instead of an error, so pass only ids that the table
// contains.
constexpr const ControlDesc& templateControl(int id) {
  for (const ControlDesc& c : kControls) {
    if (c.id == id) return c;
  }
  return kControls[0];
}

// The pattern for the other seven boxes: moving or resizing this one row shifts the whole line of
// boxes.
constexpr ControlDesc kBox7 = templateControl(kIdBitBox7);

// Box id sits (23 - id) box widths to the right of box 23, without a caption.
constexpr RuntimeControlDesc bitBox(int id) {
  // For id 22 x becomes 8 + 1 * 24 = 32, for id 16 it becomes 8 + 7 * 24 = 176. Size, y and the
  // remaining styles come from box 23.
  ControlDesc c = kBox7;
  c.id = id;
  c.caption = {};
  c.rect.x = kBox7.rect.x + (kIdBitBox7 - id) * kBox7.rect.w;
  c.style = kBox7.style & ~kGroup;
  return {c, kIdNone, id + 1};
}

// The table stores the open height of a combo box, 440 for the address box. The spin arrows need
// the closed 13, or they would run far down the dialog.
constexpr Rect closedRect(const ControlDesc& c) {
  Rect r = c.rect;
  if (c.kind == K::ComboBox || c.kind == K::DropDownList) r.h = kClosedComboHeight;
  return r;
}

// Worked for 84: its buddy spans x 143 to 183, so the arrows get {172, 60, 11, 14}, the buddy's
// last 11 units.
constexpr RuntimeControlDesc upDown(int id, int buddy, std::uint32_t styles) {
  return {{id, K::UpDown, {}, upDownRect(closedRect(templateControl(buddy))), styles}, buddy, kIdNone};
}

// The boxes run downwards from 22 because each is inserted behind the box with the next higher id,
// which has to exist by then.
constexpr RuntimeControlDesc kRuntime[] = {
    bitBox(22),
    bitBox(21),
    bitBox(20),
    bitBox(19),
    bitBox(18),
    bitBox(17),
    bitBox(16),
    upDown(kIdAddressSpin, kIdAddressBox, kWrap | kAlignRight),
    upDown(kIdWriteDataSpin, kIdWriteData,
           kWrap | kSetBuddyInt | kAlignRight | kArrowKeys | kNoThousands),
};

}  // namespace

const DialogDesc& dialogDesc() { return kDialog; }

std::span<const ControlDesc> templateControls() { return kControls; }

std::span<const RuntimeControlDesc> runtimeControls() { return kRuntime; }

const RuntimeControlDesc* findRuntimeControl(int id) {
  if (id == kIdNone) return nullptr;
  for (const RuntimeControlDesc& r : kRuntime) {
    if (r.control.id == id) return &r;
  }
  return nullptr;
}

const ControlDesc* findControl(int id) {
  // Many labels and group boxes share kIdNone; without this test the search would return the first
  // of them.
  if (id == kIdNone) return nullptr;
  for (const ControlDesc& c : kControls) {
    if (c.id == id) return &c;
  }
  const RuntimeControlDesc* r = findRuntimeControl(id);
  return r ? &r->control : nullptr;
}

int enterTarget(int focused) {
  const ControlDesc* c = findControl(focused);
  if (c == nullptr) return kIdNone;
  if (c->kind == K::PushButton) return c->id;
  if ((c->style & kEnterClicksDefault) == 0) return kIdNone;
  for (const ControlDesc& b : kControls) {
    if (b.kind == K::PushButton && (b.style & kDefaultButton) != 0) return b.id;
  }
  return kIdNone;
}

OptionPopupDesc optionPopup(int index) {
  // Tested here because optionMenu answers a bad index with menu 0; the caller gets button id 0
  // and no items instead.
  if (index < 0 || index >= kOptionPopupCount) return {};
  return {kIdSaveFlash + index, optionMenu(index).items};
}

std::string withoutAccessKeys(std::string_view caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

int mulDiv(int a, int b, int c) {
  if (c == 0) return 0;
  // Widened before multiplying, so the product of two ints cannot overflow.
  const long long p = static_cast<long long>(a) * b;
  const long long half = std::llabs(static_cast<long long>(c)) / 2;
  const bool negative = (p < 0) != (c < 0);
  // Works on magnitudes and restores the sign afterwards, so halves move away from zero: 7 * 6 / 4
  // gives (42 + 2) / 4 = 11, and -7 gives -11.
  const long long q = (std::llabs(p) + half) / std::llabs(static_cast<long long>(c));
  return static_cast<int>(negative ? -q : q);
}

int dialogUnitsToPixelsX(int du, const DialogBaseUnits& units) {
  return mulDiv(du, units.avgCharWidth, 4);
}

int dialogUnitsToPixelsY(int du, const DialogBaseUnits& units) {
  return mulDiv(du, units.charHeight, 8);
}

// Position and size are rounded separately, so a right edge can differ by a pixel from its own
// conversion: at width 6, x 143 and w 47 give 215 + 71 = 286, while 190 units give 285.
PixelRect toPixels(const Rect& du, const DialogBaseUnits& units) {
  return {dialogUnitsToPixelsX(du.x, units), dialogUnitsToPixelsY(du.y, units),
          dialogUnitsToPixelsX(du.w, units), dialogUnitsToPixelsY(du.h, units)};
}

}  // namespace velmo::ui
