// Builds the main dialog's DLGTEMPLATEEX and the option menu from the shared template data.
#include "ui/win32/win32_template.h"

#include <commctrl.h>

#include <cstring>
#include <string_view>

#include "base/utf16_text.h"

namespace velmo::ui::win32 {

namespace {

using K = ControlKind;

constexpr WORD kFontWeight = FW_NORMAL;

// Appends the pieces of a dialog template in its byte order.
class TemplateWriter {
 public:
  void word(WORD w) { append(&w, sizeof w); }
  void dword(DWORD d) { append(&d, sizeof d); }
  void byte(BYTE b) { bytes_.push_back(b); }
  // Writes one word per wchar_t, which is a UTF-16 unit on Windows, then the terminator. An empty
  // string becomes a single zero word.
  void text(const std::wstring& s) {
    for (wchar_t c : s) word(static_cast<WORD>(c));
    word(0);
  }
  // Pads relative to the start of the buffer, so the result is aligned in memory only if the
  // buffer itself starts on a DWORD boundary.
  void alignDword() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  std::size_t size() const { return bytes_.size(); }
  void patchWord(std::size_t at, WORD w) { std::memcpy(bytes_.data() + at, &w, sizeof w); }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  // Copies the value's bytes as they lie in memory and adds no padding, so the order and width of
  // the calls alone fix the layout.
  void append(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

// Several kinds share a class; the type bits from controlStyle() then tell a group box from a push
// button or a check box.
const wchar_t* controlClass(ControlKind kind) {
  switch (kind) {
    case K::GroupBox:
    case K::PushButton:
    case K::CheckBox:
      return WC_BUTTONW;
    case K::Label:
      return WC_STATICW;
    case K::DropDownList:
    case K::ComboBox:
      return WC_COMBOBOXW;
    case K::EditField:
      return WC_EDITW;
    case K::UpDown:
      return UPDOWN_CLASSW;
    case K::ProgressBar:
      return PROGRESS_CLASSW;
  }
  return WC_STATICW;
}

DWORD controlStyle(const ControlDesc& control) {
  const std::uint32_t s = control.style;
  DWORD w = WS_CHILD;
  if ((s & style::kHidden) == 0) w |= WS_VISIBLE;
  if ((s & style::kDisabled) != 0) w |= WS_DISABLED;
  if ((s & style::kTabStop) != 0) w |= WS_TABSTOP;
  if ((s & style::kGroup) != 0) w |= WS_GROUP;
  if ((s & style::kBorder) != 0) w |= WS_BORDER;
  if ((s & style::kVScroll) != 0) w |= WS_VSCROLL;
  const bool multiLine = (s & style::kMultiLine) != 0;
  switch (control.kind) {
    case K::GroupBox:
      w |= BS_GROUPBOX;
      break;
    case K::Label:
      w |= (s & style::kCentred) != 0 ? SS_CENTER : SS_LEFT;
      if ((s & style::kNoPrefix) != 0) w |= SS_NOPREFIX;
      break;
    case K::DropDownList:
      w |= CBS_DROPDOWNLIST;
      break;
    case K::ComboBox:
      w |= CBS_DROPDOWN;
      break;
    case K::EditField:
      w |= (s & style::kCentred) != 0 ? ES_CENTER : ES_LEFT;
      if ((s & style::kAutoHScroll) != 0) w |= ES_AUTOHSCROLL;
      if ((s & style::kReadOnly) != 0) w |= ES_READONLY;
      break;
    case K::PushButton:
      w |= (s & style::kDefaultButton) != 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
      if (multiLine) w |= BS_MULTILINE;
      break;
    case K::CheckBox:
      w |= BS_AUTOCHECKBOX;
      if (multiLine) w |= BS_MULTILINE;
      break;
    case K::UpDown:
      if ((s & style::kWrap) != 0) w |= UDS_WRAP;
      if ((s & style::kAlignRight) != 0) w |= UDS_ALIGNRIGHT;
      if ((s & style::kSetBuddyInt) != 0) w |= UDS_SETBUDDYINT;
      if ((s & style::kArrowKeys) != 0) w |= UDS_ARROWKEYS;
      if ((s & style::kNoThousands) != 0) w |= UDS_NOTHOUSANDS;
      break;
    case K::ProgressBar:
      w |= PBS_SMOOTH;
      break;
  }
  return w;
}

DWORD dialogStyle(const DialogDesc& dialog) {
  // DS_SHELLFONT includes DS_SETFONT, which obliges buildDialogTemplate() to write the font fields
  // after the caption.
  DWORD w = DS_SHELLFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  // WS_MINIMIZEBOX and WS_MAXIMIZEBOX share their values with WS_GROUP and WS_TABSTOP, so dialog
  // and control styles must not be mixed.
  if (dialog.minimizeBox) w |= WS_MINIMIZEBOX;
  if (dialog.maximizeBox) w |= WS_MAXIMIZEBOX;
  if (dialog.resizable) w |= WS_THICKFRAME;
  return w;
}

std::wstring captionText(const ControlDesc& control, Language language) {
  return toWide(control.caption.in(language));
}

std::vector<std::uint8_t> buildDialogTemplate(Language language) {
  const DialogDesc& dialog = dialogDesc();
  const auto controls = templateControls();
  TemplateWriter t;
  // DLGTEMPLATEEX
  t.word(1);       // dlgVer
  // This word after the version marks the extended format; without it the data would be read as a
  // plain DLGTEMPLATE.
  t.word(0xFFFF);  // signature
  t.dword(0);      // helpID
  t.dword(0);      // exStyle
  t.dword(dialogStyle(dialog));
  // Must equal the number of items written below, so both come from the same list.
  t.word(static_cast<WORD>(controls.size()));
  t.word(0);  // x, y: the window is placed from the settings
  t.word(0);
  // Sizes and positions are in dialog units, which scale with the font chosen below.
  t.word(static_cast<WORD>(dialog.width));
  t.word(static_cast<WORD>(dialog.height));
  t.word(0);  // no menu
  t.word(0);  // the dialog class
  t.text(toWide(dialog.caption.in(language)));
  t.word(static_cast<WORD>(dialog.fontPointSize));
  t.word(kFontWeight);
  t.byte(FALSE);  // italic
  t.byte(DEFAULT_CHARSET);
  t.text(toWide(dialog.fontName));

  // List order is also the tab order. Texts vary in length, so each item is realigned: a "Button"
  // captioned "OK" takes 24 + 14 + 6 + 2 = 46 bytes, and two zero bytes follow before the next
  // item.
  for (const ControlDesc& c : controls) {
    // DLGITEMTEMPLATEEX
    t.alignDword();
    t.dword(0);  // helpID
    t.dword(0);  // exStyle
    t.dword(controlStyle(c));
    t.word(static_cast<WORD>(c.rect.x));
    t.word(static_cast<WORD>(c.rect.y));
    t.word(static_cast<WORD>(c.rect.w));
    t.word(static_cast<WORD>(c.rect.h));
    t.dword(static_cast<DWORD>(c.id));  // kIdNone becomes 0xFFFFFFFF, the "no id" of labels
    // The class goes in by name, so the up-down and progress classes must be registered before the
    // dialog is created.
    t.text(controlClass(c.kind));
    t.text(captionText(c, language));
    t.word(0);  // no creation data
  }
  t.alignDword();
  return t.take();
}

HMENU buildOptionMenu(Language language) {
  HMENU menu = ::CreateMenu();
  if (menu == nullptr) return nullptr;
  for (int index = 0; index < kOptionPopupCount; ++index) {
    HMENU popup = ::CreatePopupMenu();
    if (popup == nullptr) {
      ::DestroyMenu(menu);
      // Destroying the menu also destroys the popups already attached to it.
      return nullptr;
    }
    const OptionPopupDesc desc = optionPopup(index);
    // The command id depends only on n, so equal positions in different popups share an id and the
    // handler must know which popup was open.
    for (std::size_t n = 0; n < desc.items.size(); ++n) {
      const std::wstring text = toWide(optionItemText(desc.items[n], language));
      ::AppendMenuW(popup, MF_STRING, static_cast<UINT_PTR>(optionItemId(static_cast<int>(n))), text.c_str());
    }
    // The popup's title is its button's caption; only the popups themselves are ever shown.
    const ControlDesc* button = findControl(desc.buttonId);
    // A missing button gives an empty title, but the popup is still added so that later ones keep
    // their index.
    const std::wstring title = button != nullptr ? captionText(*button, language) : std::wstring();
    // A successful append hands the popup to the menu. After a failure it is still separate and
    // needs its own DestroyMenu.
    if (!::AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup), title.c_str())) {
      ::DestroyMenu(popup);
      ::DestroyMenu(menu);
      return nullptr;
    }
  }
  return menu;
}

}  // namespace velmo::ui::win32
