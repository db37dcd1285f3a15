// The numbered two-language string table and the formatting of its texts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

#include "app/language.h"
#include "link/result_code.h"

namespace velmo {

// One argument of a text: "%d", "%X", "%02X", "%04X" take a number, "%s" a string.
using MessageArg = std::variant<long long, std::string>;

// The raw text of string id (0 to 42) in UTF-8; empty for an id without text.
// Id 33 holds the four filter texts separated by NUL characters.
std::string messageTemplate(int id, Language lang);

// The text of id formatted with args. An id without text gives "Unknown error"
// followed by the number, so an undefined boot-loader status stays visible.
std::string messageText(int id, Language lang, std::initializer_list<MessageArg> args = {});

// What reportResult shows for a code: nothing for 1; otherwise the message of
// |code| with its arguments and whether it carries the warning icon (every
// value but 0).
struct ResultMessage {
  bool shown = false;
  bool warning = false;
  int id = 0;
  std::string text;
};
ResultMessage resultMessage(ResultCode code, Language lang, std::initializer_list<MessageArg> args = {});

}  // namespace velmo
