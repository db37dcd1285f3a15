// The texts of the web page around the dialog: its prompts' buttons, the transport line, the connect button.
#pragma once

#include <string_view>

#include "base/language.h"

namespace velmo {

// By the page's names for them (web/page/*.js); empty for a name without text.
std::string_view pageText(std::string_view name, Language lang);

}  // namespace velmo
