// velmo-cli's closing lines in English and German.
#include "cli/closing_line.h"

#include <cstdio>

#include "app/messages.h"
#include "firmware/flash_image.h"

namespace velmo::cli {

namespace {

// The dialog's status after Save flash: the same words for the same file.
constexpr int kSavedMessage = 51;

std::string secondsText(double seconds, bool de) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", seconds < 0 ? 0.0 : seconds);
  std::string s = buf;
  if (de)
    for (char& ch : s)
      if (ch == '.') ch = ',';
  return " (" + s + " s)";
}

std::string count(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string programLine(const Closing& d, bool de) {
  std::string s;
  if (de) {
    s = count(d.blocksWritten, "Block", "Bl\xC3\xB6" "cke") + " programmiert";
    if (d.blocksErased > 0) s += ", " + std::to_string(d.blocksErased) + " gel\xC3\xB6scht";
    if (d.blocksSkipped > 0) s += ", " + std::to_string(d.blocksSkipped) + " unver\xC3\xA4ndert \xC3\xBC" "bersprungen";
    if (d.verified) s += ", verglichen";
    if (d.started) s += ", Anwendung gestartet";
  } else {
    s = "Programmed " + count(d.blocksWritten, "block", "blocks");
    if (d.blocksErased > 0) s += ", erased " + std::to_string(d.blocksErased);
    if (d.blocksSkipped > 0) s += ", skipped " + std::to_string(d.blocksSkipped) + " unchanged";
    if (d.verified) s += ", verified";
    if (d.started) s += ", application started";
  }
  return s;
}

}  // namespace

std::string closingLine(const Closing& d, Language lang) {
  const bool de = lang == Language::German;
  std::string s;
  switch (d.command) {
    case Command::Program: s = programLine(d, de); break;
    case Command::Verify: s = de ? "Verglichen: gleich" : "Verified: identical"; break;
    case Command::Read:
      s = messageText(kSavedMessage, lang, {d.words, d.firstWord, static_cast<long long>(kProgramWords - 1), d.file});
      break;
    case Command::Run: s = de ? "Anwendung gestartet" : "Application started"; break;
    case Command::Poke: s = de ? d.value + " nach " + d.target + " geschrieben" : "Wrote " + d.value + " to " + d.target; break;
    default: return {};
  }
  return s + secondsText(d.seconds, de);
}

}  // namespace velmo::cli
