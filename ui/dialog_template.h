// The main dialog described once as data: its controls, captions, positions, styles and option popups.
//
// Every backend builds its window from these tables with one switch on the
// control kind, so the Qt, Win32 and headless dialogs agree on ids, order,
// captions and layout. Positions are dialog units of the reference font
// "MS Shell Dlg" 8 pt:
//   x px = x du * avgCharWidth / 4,   y px = y du * charHeight / 8,
// rounded like Win32's MulDiv. avgCharWidth is the Windows definition: the
// width of "A..Za..z" (52 letters) divided by 26, plus 1, halved; charHeight
// is the font's full line height (tmHeight, QFontMetrics::height()). With
// Tahoma 8 pt at 96 DPI these are about 6 and 13, and the client area of the
// 202 x 236 unit dialog is about 303 x 384 pixels.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/language.h"

namespace velmo::ui {

// Control ids. Commands 2 to 11 and 16 to 23 are also the command ids.
inline constexpr int kIdNone = -1;  // labels and group boxes, which nothing addresses
inline constexpr int kIdDialog = 0;  // the dialog itself: its caption is text(kIdDialog)
inline constexpr int kIdClose = 2;   // command only: close box, Escape, command-line mode
inline constexpr int kIdRead = 4;
inline constexpr int kIdWrite = 5;
inline constexpr int kIdInfo = 6;
inline constexpr int kIdSelectHexFile = 7;
inline constexpr int kIdSaveFlash = 8;
inline constexpr int kIdProgram = 9;
inline constexpr int kIdVerify = 10;
inline constexpr int kIdJumpToApplication = 11;
inline constexpr int kIdBitBox0 = 16;  // box of bit i is kIdBitBox0 + i
inline constexpr int kIdBitBox7 = 23;  // the template's box; 22..16 are created at run time
constexpr int bitBoxId(unsigned bit) { return kIdBitBox0 + static_cast<int>(bit); }  // bit 7 is at the left
inline constexpr int kIdAddressSpin = 82;
inline constexpr int kIdWriteDataSpin = 84;
inline constexpr int kIdPortList = 101;
inline constexpr int kIdAddressBox = 102;
inline constexpr int kIdReadData = 103;
inline constexpr int kIdWriteData = 104;
inline constexpr int kIdHexPath = 105;
inline constexpr int kIdChipLabel = 106;
inline constexpr int kIdAddressDescription = 107;
inline constexpr int kIdStatus = 108;       // what the last firmware command did, or does now
inline constexpr int kIdProgressBar = 109;  // the running operation's progress; hidden while none runs

inline constexpr int kDialogResourceId = 1;
inline constexpr int kIconResourceId = 1;
inline constexpr int kOptionMenuResourceId = 2;

enum class ControlKind {
  GroupBox,      // frame with a caption
  Label,         // static text
  DropDownList,  // combo box without edit field (CBS_DROPDOWNLIST)
  ComboBox,      // combo box with edit field and drop-down list (CBS_DROPDOWN)
  EditField,     // single-line edit
  PushButton,
  CheckBox,      // automatic check box: a click toggles it, then reports BN_CLICKED
  UpDown,        // spin control attached to a buddy
  ProgressBar,   // a thin bar filled to the share done (PROGRESS_CLASS)
};

// Style and initial state; each maps to one Win32 style bit and to a
// property of the other toolkits.
namespace style {
inline constexpr std::uint32_t kDisabled = 1u << 0;       // created disabled (WS_DISABLED)
inline constexpr std::uint32_t kDefaultButton = 1u << 1;  // Enter clicks it (BS_DEFPUSHBUTTON)
inline constexpr std::uint32_t kCentred = 1u << 2;        // SS_CENTER, ES_CENTER
inline constexpr std::uint32_t kMultiLine = 1u << 3;      // caption may wrap, "\n" breaks (BS_MULTILINE)
inline constexpr std::uint32_t kSplitButton = 1u << 4;    // option button: drop-down arrow and context menu
inline constexpr std::uint32_t kNoPrefix = 1u << 5;       // "&" is shown as it is (SS_NOPREFIX)
inline constexpr std::uint32_t kTabStop = 1u << 6;        // WS_TABSTOP
inline constexpr std::uint32_t kGroup = 1u << 7;          // first control of a group (WS_GROUP)
inline constexpr std::uint32_t kBorder = 1u << 8;         // WS_BORDER
inline constexpr std::uint32_t kAutoHScroll = 1u << 9;    // edit scrolls horizontally (ES_AUTOHSCROLL)
inline constexpr std::uint32_t kVScroll = 1u << 10;       // list with vertical scroll bar (WS_VSCROLL)
inline constexpr std::uint32_t kHidden = 1u << 16;        // created hidden (no WS_VISIBLE)
// Enter in this field clicks the default button; from any other control
// that is no push button Enter does nothing (see enterTarget).
inline constexpr std::uint32_t kEnterClicksDefault = 1u << 17;
inline constexpr std::uint32_t kReadOnly = 1u << 18;      // edit shows its text, selectable, not editable (ES_READONLY)
// up-down controls
inline constexpr std::uint32_t kWrap = 1u << 11;          // UDS_WRAP: steps wrap at the ends of the range
inline constexpr std::uint32_t kAlignRight = 1u << 12;    // UDS_ALIGNRIGHT: inside the right edge of the buddy
inline constexpr std::uint32_t kSetBuddyInt = 1u << 13;   // UDS_SETBUDDYINT: writes its position into the buddy
inline constexpr std::uint32_t kArrowKeys = 1u << 14;     // UDS_ARROWKEYS: up and down keys in the buddy step it
inline constexpr std::uint32_t kNoThousands = 1u << 15;   // UDS_NOTHOUSANDS
}  // namespace style

struct Caption {
  std::string_view english;
  std::string_view german;
  constexpr std::string_view in(Language lang) const {
    return lang == Language::German ? german : english;
  }
};

// Dialog units, relative to the client area's top left corner.
struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  constexpr bool operator==(const Rect&) const = default;
};

struct ControlDesc {
  int id = kIdNone;
  ControlKind kind = ControlKind::Label;
  Caption caption;  // UTF-8, "&" before the access key, "\n" a line break
  // For combo boxes and drop-down lists h is the height with the list open;
  // the closed box is one line (kClosedComboHeight).
  Rect rect;
  std::uint32_t style = 0;
  // Labels and group boxes with an access key: the control that the key
  // focuses (in Win32 the next tab stop in template order).
  int focusTarget = kIdNone;
};

// A control the dialog creates while it initialises.
struct RuntimeControlDesc {
  ControlDesc control;
  int buddy = kIdNone;        // up-down: the control it is attached to
  int insertAfter = kIdNone;  // window (tab) order: directly behind this control; kIdNone = at the end
};

struct DialogDesc {
  Caption caption;
  int width = 0;  // client area, dialog units
  int height = 0;
  std::string_view fontName;
  int fontPointSize = 0;
  // Title bar, system menu and minimise box; not resizable, no maximise box, no menu.
  bool minimizeBox = true;
  bool resizable = false;
  bool maximizeBox = false;
};

const DialogDesc& dialogDesc();

// The template's controls in template order, which is also the tab order.
std::span<const ControlDesc> templateControls();

// Created at run time, in this order when the dialog creates them all:
// bit boxes 22..16 (copies of box 23 without kGroup, side by side to its
// right, each behind the one before in window order), then up-down 82
// (buddy 102), then up-down 84 (buddy 104).
std::span<const RuntimeControlDesc> runtimeControls();

// The template control or run-time control with this id; nullptr when none.
const ControlDesc* findControl(int id);
const RuntimeControlDesc* findRuntimeControl(int id);

// The push button that Enter clicks while control focused has the keyboard
// focus: a push button clicks itself, a field with kEnterClicksDefault the
// default button; anything else (kIdNone) takes Enter for nothing, so that
// Enter after typing an address or a file name writes nothing.
int enterTarget(int focused);

// Toolkits without native up-down controls: width of the spin arrows; with
// kAlignRight the buddy gives up this much of its right side to them.
inline constexpr int kUpDownWidth = 11;
// Height of a closed combo box or drop-down list at the reference font.
inline constexpr int kClosedComboHeight = 13;

// Where a right-aligned up-down sits on its buddy (buddy rect as closed).
constexpr Rect upDownRect(const Rect& buddy) {
  return {buddy.x + buddy.w - kUpDownWidth, buddy.y, kUpDownWidth, buddy.h};
}

// The check items of the three option popups: item n toggles bit n of its
// option byte and has the command id kOptionCommandBase + n. Texts are UTF-8,
// "&" before the access key.
struct OptionMenuItem {
  std::string_view english;
  std::string_view german;
};

struct OptionMenu {
  std::span<const OptionMenuItem> items;  // 8, 8 and 7 items
};

inline constexpr int kOptionMenuCount = 3;  // 0 saveOptions (button 8), 1 programOptions (9), 2 verifyOptions (10)
inline constexpr int kOptionCommandBase = 16;

// index 0 to 2; any other index gives the menu of index 0.
const OptionMenu& optionMenu(int index);

// Option popups (menu resource 2): popup index = button id - 8; item n stands
// for bit n of the button's option byte and has the command id 16 + n.
struct OptionPopupDesc {
  int buttonId = 0;
  std::span<const OptionMenuItem> items;
};
inline constexpr int kOptionPopupCount = kOptionMenuCount;
OptionPopupDesc optionPopup(int index);  // index 0..2
constexpr int optionItemId(int position) { return kOptionCommandBase + position; }
constexpr std::string_view optionItemText(const OptionMenuItem& item, Language lang) {
  return lang == Language::German ? item.german : item.english;
}

// A caption as it shows where its "&" markers mark no access key (a label
// without a control to focus, a menu item quoted in a text): "&&" as "&",
// a single "&" not at all.
std::string withoutAccessKeys(std::string_view caption);

// Converting dialog units to pixels.
struct DialogBaseUnits {
  int avgCharWidth = 0;
  int charHeight = 0;
};
struct PixelRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  constexpr bool operator==(const PixelRect&) const = default;
};
inline constexpr std::string_view kAverageWidthSample =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// avgCharWidth from the pixel width of kAverageWidthSample in the dialog font.
constexpr int averageCharWidth(int sampleWidthPx) { return (sampleWidthPx / 26 + 1) / 2; }
// a * b / c rounded half away from zero, as Win32's MulDiv; 0 when c is 0.
int mulDiv(int a, int b, int c);
int dialogUnitsToPixelsX(int du, const DialogBaseUnits& units);
int dialogUnitsToPixelsY(int du, const DialogBaseUnits& units);
PixelRect toPixels(const Rect& du, const DialogBaseUnits& units);

}  // namespace velmo::ui
