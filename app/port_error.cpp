// The explanations that follow "Cannot open COM port", in English and German.
#include "app/port_error.h"

#include "base/text.h"
#include "link/port_discovery.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include "base/utf16_text.h"
#endif

namespace velmo {

namespace {

using Texts = BilingualText;


// What happened, in our words; the system's own reason follows where it helps.
Texts causeText(OpenFailure::Kind kind) {
  switch (kind) {
    case OpenFailure::Kind::None: break;
    case OpenFailure::Kind::Missing: return {"no such device", "Gerät nicht vorhanden"};
    case OpenFailure::Kind::NotTerminal: return {"not a serial port", "kein serieller Anschluss"};
    case OpenFailure::Kind::Busy: return {"in use by another program", "wird von einem anderen Programm benutzt"};
    case OpenFailure::Kind::Permission: return {"permission denied", "Zugriff verweigert"};
    case OpenFailure::Kind::Settings:
      return {"does not keep the raw line settings", "behält die Rohdaten-Einstellungen der Leitung nicht"};
    case OpenFailure::Kind::Other: return {"cannot be opened", "kann nicht geöffnet werden"};
  }
  return {"", ""};
}

// A busy port's system reason misleads (flock says "Resource temporarily
// unavailable", Windows "Access is denied"), and so does a file's ("Inappropriate
// ioctl for device"): those show our words alone.
bool showsSystemReason(OpenFailure::Kind kind) {
  return kind == OpenFailure::Kind::Missing || kind == OpenFailure::Kind::Permission ||
         kind == OpenFailure::Kind::Other;
}

constexpr Texts kRemedy = {
    "Remedy: join the dialout group (sudo usermod -aG dialout $USER, then log in again), "
    "or install a udev rule that gives you access to the board (velmo-cli udev-rule prints one).",
    "Abhilfe: der Gruppe dialout beitreten (sudo usermod -aG dialout $USER, danach neu anmelden) "
    "oder eine udev-Regel einrichten, die Ihnen Zugriff auf die Platine gibt (velmo-cli udev-rule "
    "gibt eine aus)."};

constexpr Texts kPlugIn = {
    "Is the board plugged in and in its boot loader? velmo-cli ports lists the ports there are.",
    "Ist die Platine eingesteckt und im Urlader? velmo-cli ports zeigt die vorhandenen Anschlüsse."};

constexpr Texts kHeldBy = {"held by", "belegt von"};

// "minicom (pid 812), screen (pid 90)": who holds the device, as the port found when it was refused.
std::string holdersText(const std::vector<PortHolder>& holders) {
  std::string text;
  for (const PortHolder& h : holders) {
    if (!text.empty()) text += ", ";
    text += (h.program.empty() ? std::string("?") : h.program) + " (pid " + decimalDigits(h.pid) + ")";
  }
  return text;
}

constexpr Texts kNoDevice = {"no port given", "kein Anschluss angegeben"};

}  // namespace

std::string openFailureText(const OpenFailure& failure, Language lang) {
  if (failure.kind == OpenFailure::Kind::None) return {};
  if (failure.device.empty()) return std::string(kNoDevice.in(lang));
  std::string text = failure.device + ": " + std::string(causeText(failure.kind).in(lang));
  if (showsSystemReason(failure.kind) && failure.systemError != 0)
    text += " (" + systemErrorText(failure.systemError, lang) + ")";
  if (failure.kind == OpenFailure::Kind::Busy) {
    if (const std::string holders = holdersText(failure.holders); !holders.empty())
      text += ", " + std::string(kHeldBy.in(lang)) + " " + holders;
  }
  if (failure.kind == OpenFailure::Kind::Permission) {
    text += '\n';
    text += kRemedy.in(lang);
  }
  if (failure.kind == OpenFailure::Kind::Missing) {
    text += '\n';
    text += kPlugIn.in(lang);
  }
  return text;
}

void appendOpenFailure(std::string& text, ResultCode code, const OpenFailure& failure, Language lang) {
  if (std::abs(code) != -rc::kCannotOpenPort) return;
  const std::string detail = openFailureText(failure, lang);
  if (detail.empty()) return;
  text += '\n';
  text += detail;
}

}  // namespace velmo
