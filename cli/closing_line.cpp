// velmo-cli's closing lines in English and German.
#include "cli/closing_line.h"

#include <cstdio>

#include "app/messages.h"
#include "firmware/flash_image.h"

namespace velmo::cli {

namespace {

// The dialog's status after Save flash: the same words for the same file.
constexpr int kSavedMessage = 51;

// Clamps a negative time to zero and rounds to two decimals, so 0.614 gives "0.61", or "0,61" in
// German.
std::string secondsText(double seconds, Language lang) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", seconds < 0 ? 0.0 : seconds);
  std::string s = buf;
  if (lang == Language::German)
    for (char& ch : s)
      if (ch == '.') ch = ',';
  return namedText(TextId::ClosingSeconds, lang, {s});
}

// The written count is stated even at zero, which takes the plural form as 4 does; zero erased or
// skipped counts add nothing.
std::string programLine(const Closing& d, Language lang) {
  const auto n = static_cast<long long>(d.blocksWritten);
  std::string s = namedText(n == 1 ? TextId::ClosingProgrammedOne : TextId::ClosingProgrammedMany, lang, {n});
  if (d.blocksErased > 0) s += namedText(TextId::ClosingErased, lang, {static_cast<long long>(d.blocksErased)});
  if (d.blocksSkipped > 0) s += namedText(TextId::ClosingSkipped, lang, {static_cast<long long>(d.blocksSkipped)});
  // commandProgram sets verified and started from the option bits, even when programming failed,
  // so this wording holds only for a successful run.
  if (d.verified) s += namedText(TextId::ClosingVerified, lang);
  if (d.started) s += namedText(TextId::ClosingStarted, lang);
  return s;
}

}  // namespace

std::string closingLine(const Closing& d, Language lang) {
  std::string s;
  switch (d.command) {
    case Command::Program: s = programLine(d, lang); break;
    case Command::Verify: s = namedText(TextId::ClosingVerify, lang); break;
    case Command::Read: {
      // The range ends at the last program word, so words must equal kProgramWords minus
      // firstWord: 0x2000 - 0x0200 = 7680.
      s = messageText(kSavedMessage, lang, {d.words, d.firstWord, static_cast<long long>(kProgramWords - 1), d.file});
      break;
    }
    case Command::Run: s = namedText(TextId::ClosingRun, lang); break;
    case Command::Poke: s = namedText(TextId::ClosingPoke, lang, {d.value, d.target}); break;
    // Returning here keeps the chip note and the time off, so the result is truly empty.
    default: return {};
  }
  if (d.chipNotChecked) s += namedText(TextId::ClosingNotChecked, lang);
  return s + secondsText(d.seconds, lang);
}

}  // namespace velmo::cli
