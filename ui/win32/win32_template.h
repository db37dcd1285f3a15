// Dialog template 1 and menu 2 of the Win32 program, built in memory from the one template in ui/dialog_template.h.
//
// Nothing here is written by hand twice: the DLGTEMPLATEEX that
// DialogBoxIndirectParamW runs and the three option popups come from
// templateControls(), dialogDesc() and optionPopup() in the language asked
// for, so the Win32 window, the Qt window and the headless tests agree on
// every id, caption, position and style.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/language.h"
#include "ui/dialog_template.h"

namespace velmo::ui::win32 {

// The window class a template control is made of ("Button", "Static",
// "Edit", "ComboBox", "msctls_updown32", "msctls_progress32").
const wchar_t* controlClass(ControlKind kind);

// The WS_, BS_, SS_, ES_, CBS_, UDS_ and PBS_ bits of a control.
DWORD controlStyle(const ControlDesc& control);

// The dialog's own style: popup with caption, system menu and minimise box,
// the shell font, no resizing border and no maximise box.
DWORD dialogStyle(const DialogDesc& dialog);

// A caption as Win32 takes it: UTF-16, "\n" kept as the line break of a
// multi-line button.
std::wstring captionText(const ControlDesc& control, Language language);

// The in-memory DLGTEMPLATEEX of the main dialog: DWORD-aligned, ready for
// DialogBoxIndirectParamW.
std::vector<std::uint8_t> buildDialogTemplate(Language language);

// Menu 2: a menu with the three option popups in order (popup index = button
// id - 8), item n of each with the command id 16 + n. The caller destroys it.
HMENU buildOptionMenu(Language language);

}  // namespace velmo::ui::win32
