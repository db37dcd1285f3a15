// velmo-cli finds its board: the port rule, the one/none/several choice, waiting, the ports and udev-rule commands and their texts.
#include "cli/port_finding.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <utility>

#include "app/messages.h"
#include "cli/json_output.h"
#include "cli/terminal.h"

namespace velmo::cli {

namespace {

constexpr int kUnknownChipText = 35;  // "unknown, ID=%X" of the string table

// Keys for text(). Some name whole lines that end in a newline, some name fragments that
// statusText and identityText join, and those whose text holds a %s have to go through
// formatted().
enum class T {
  Using,
  Waiting,
  NoPortPresent,
  NoPortMatches,
  NoneAnswers,
  Several,
  SeveralExample,
  AccessHint,
  ModemManagerHint,
  NoUsbIdentity,
  RuleFromRefused,
  ApplicationPresent,
  NoApplication,
  BootLoader,
  NoAnswer,
  Busy,
  PermissionDenied,
  Missing,
  NotTerminal,
  CannotOpen,
  Also,
};

// The switch has no default, so a new key needs a case here, otherwise it yields the empty string
// at the end. Letters outside ASCII are written as their UTF-8 bytes.
const char* text(T id, Language lang) {
  const bool de = lang == Language::German;
  switch (id) {
    case T::Using: return de ? "velmo-cli: verwende " : "velmo-cli: using ";
    case T::Waiting:
      return de ? "velmo-cli: warte bis zu %s s auf einen Urlader, der antwortet\n"
                : "velmo-cli: waiting up to %s s for a boot loader that answers\n";
#ifdef _WIN32
    case T::NoPortPresent:
      return de ? "velmo-cli: kein COM-Anschluss vorhanden\n" : "velmo-cli: no COM port is present\n";
#else
    case T::NoPortPresent:
      return de ? "velmo-cli: kein Anschluss vorhanden (kein /dev/ttyACM*)\n"
                : "velmo-cli: no port is present (no /dev/ttyACM*)\n";
#endif
    case T::NoPortMatches:
      return de ? "velmo-cli: kein Anschluss passt zu %s; vorhanden sind:\n"
                : "velmo-cli: no port matches %s; present are:\n";
    case T::NoneAnswers:
      return de ? "velmo-cli: kein Urlader antwortet; probiert:\n" : "velmo-cli: no boot loader answers; tried:\n";
    case T::Several:
      return de ? "velmo-cli: Urlader antworten an mehreren Anschl\xC3\xBCssen; bitte einen mit --port w\xC3\xA4hlen:\n"
                : "velmo-cli: boot loaders answer on several ports; choose one with --port:\n";
    case T::SeveralExample:
      return de ? "velmo-cli: zum Beispiel --port %s\n" : "velmo-cli: for example --port %s\n";
    case T::AccessHint:
      return de ? "velmo-cli: Zugriff verweigert: der Gruppe dialout beitreten (danach neu anmelden) oder die Regel "
                  "von 'velmo-cli udev-rule' einrichten\n"
                : "velmo-cli: permission denied: join the dialout group (then log in again) or install the rule "
                  "that 'velmo-cli udev-rule' prints\n";
    case T::ModemManagerHint:
      return de ? "velmo-cli: ModemManager belegt den Anschluss; die Regel von 'velmo-cli udev-rule' h\xC3\xA4lt ihn "
                  "fern\n"
                : "velmo-cli: ModemManager has the port; the rule that 'velmo-cli udev-rule' prints keeps it away\n";
    case T::NoUsbIdentity:
      return de ? "velmo-cli: von %s ist keine USB-Kennung bekannt; bitte VID:PID angeben\n"
                : "velmo-cli: no USB identity is known of %s; give VID:PID\n";
    case T::RuleFromRefused:
      return de ? "velmo-cli: kein Urlader antwortet; die USB-Kennung ist die des Anschlusses, der den Zugriff "
                  "verweigert hat\n"
                : "velmo-cli: no boot loader answers; the USB ID is that of the port that refused access\n";
    case T::ApplicationPresent: return de ? "Anwendung vorhanden" : "application present";
    case T::NoApplication: return de ? "keine Anwendung" : "no application";
    case T::BootLoader: return de ? "Urlader" : "boot loader";
    case T::NoAnswer: return de ? "keine Antwort" : "no answer";
    case T::Busy: return de ? "belegt" : "busy";
    case T::PermissionDenied: return de ? "Zugriff verweigert" : "permission denied";
    case T::Missing: return de ? "nicht mehr vorhanden" : "gone";
    case T::NotTerminal: return de ? "kein Terminal" : "not a terminal";
    // The literal is split after \xB6 because a hex escape takes in as many hex digits as follow:
    // the "ff" of "ffnet" would otherwise become part of the escape.
    case T::CannotOpen: return de ? "kann nicht ge\xC3\xB6" "ffnet werden" : "cannot be opened";
    case T::Also: return de ? "auch" : "also";
  }
  return "";
}

// Flushing after each piece keeps text for stdout and stderr in the order of the calls when both
// end up on the same terminal.
void print(std::FILE* to, const std::string& s) {
  std::fputs(s.c_str(), to);
  std::fflush(to);
}

// A device's own strings reach the terminal without control characters,
// so that none of them can move the cursor or end the line.
std::string printable(std::string_view text) {
  // Bytes below 0x20 and 0x7F are dropped, not replaced: "AB\r\nC" becomes "ABC". The cast to
  // unsigned keeps UTF-8 letters, whose bytes from 0x80 up would be negative, and so dropped,
  // where char is signed.
  std::string s;
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F) s += ch;
  return s;
}

// Falls back in steps: the name of an identified chip, else the ID that was read but is not known,
// else just "boot loader" when not even the ID could be read.
std::string chipText(const PortProbe& p, Language lang) {
  if (p.chip.identified) return p.chip.name;
  if (p.chip.readOk) return messageText(kUnknownChipText, lang, {static_cast<long long>(p.chip.deviceId)});
  return text(T::BootLoader, lang);
}

// The part of portLine that tells what the probe found, in the user's language; the JSON output
// takes its fixed words from statusName instead.
std::string statusText(const PortProbe& p, Language lang) {
  switch (p.status) {
    case PortStatus::Answers:
      return chipText(p, lang) + ", " + text(p.applicationPresent ? T::ApplicationPresent : T::NoApplication, lang);
    case PortStatus::NoAnswer: return text(T::NoAnswer, lang);
    case PortStatus::Busy: {
      std::string s = text(T::Busy, lang);
      // Two holders give "busy: ModemManager (pid 812), screen (pid 901)"; when none is known the
      // text stays at "busy".
      for (std::size_t i = 0; i < p.holders.size(); ++i)
        s += (i == 0 ? ": " : ", ") + printable(p.holders[i].program) + " (" + (lang == Language::German ? "PID " : "pid ") +
             std::to_string(p.holders[i].pid) + ")";
      return s;
    }
    case PortStatus::PermissionDenied: return text(T::PermissionDenied, lang);
    case PortStatus::Missing: return text(T::Missing, lang);
    case PortStatus::NotTerminal: return text(T::NotTerminal, lang);
    case PortStatus::Failed: {
      std::string s = text(T::CannotOpen, lang);
      // A system error of 0 means there is no reason to add after "cannot be opened".
      if (p.systemError != 0) s += ": " + systemErrorText(p.systemError);
      return s;
    }
  }
  return {};
}

// USB ID, serial number, manufacturer and product, the system's name, aliases; each after two blanks.
std::string identityText(const PortCandidate& c, Language lang) {
  // Every part brings its own leading blanks, so an absent part leaves no gap and a port about
  // which nothing is known yields an empty string that callers can append as it is.
  std::string s;
  if (c.usb) {
    s += "  " + usbIdText(c.usb->vendorId, c.usb->productId);
    if (!c.usb->serial.empty()) s += "  S/N " + printable(c.usb->serial);
    // The manufacturer is cleaned before it is tested for being empty, so one made up of control
    // characters alone puts no stray blank before the product.
    std::string strings = printable(c.usb->manufacturer);
    if (!c.usb->product.empty()) strings += (strings.empty() ? "" : " ") + printable(c.usb->product);
    if (!strings.empty()) s += "  " + strings;
  }
  if (!c.friendlyName.empty()) s += "  " + printable(c.friendlyName);
  if (!c.aliases.empty()) {
    s += std::string("  (") + text(T::Also, lang) + ": ";
    for (std::size_t i = 0; i < c.aliases.size(); ++i) s += (i == 0 ? "" : ", ") + printable(c.aliases[i]);
    s += ")";
  }
  return s;
}

// How the user names the port: its path on Linux, COMn on Windows (both work with --port).
std::string shown(const PortCandidate& c) {
#ifdef _WIN32
  return printable(c.name);
#else
  return printable(c.device);
#endif
}

// The size test also guards the subtraction, which is unsigned and would wrap for a name longer
// than width. Width 0 therefore means no padding, which suits a line that stands alone.
std::string padded(const std::string& device, std::size_t width) {
  return device.size() < width ? device + std::string(width - device.size(), ' ') : device;
}

// Measures the same shown() text that portLine pads, so the columns line up; an empty list gives
// 0.
std::size_t deviceWidth(const std::vector<PortCandidate>& ports) {
  std::size_t w = 0;
  for (const PortCandidate& p : ports) w = std::max(w, shown(p).size());
  return w;
}

std::vector<PortCandidate> candidatesOf(const std::vector<PortProbe>& probes) {
  std::vector<PortCandidate> c;
  for (const PortProbe& p : probes) c.push_back(p.port);
  return c;
}

void printProbes(std::FILE* to, const std::vector<PortProbe>& probes, Language lang, const char* indent) {
  const std::size_t width = deviceWidth(candidatesOf(probes));
  for (const PortProbe& p : probes) print(to, indent + portLine(p, lang, width) + "\n");
}

// What the user can do about the ports that refused us.
void printHints(std::FILE* to, const std::vector<PortProbe>& probes, Language lang) {
#ifndef _WIN32
  // Both flags are gathered over all the probes before anything is printed, so a hint appears once
  // however many ports it concerns, and both hints can appear together.
  bool refused = false;
  bool modemManager = false;
  for (const PortProbe& p : probes) {
    refused = refused || p.status == PortStatus::PermissionDenied;
    for (const PortHolder& h : p.holders) modemManager = modemManager || h.program == "ModemManager";
  }
  if (refused) print(to, text(T::AccessHint, lang));
  if (modemManager) print(to, text(T::ModemManagerHint, lang));
#else
  (void)to;
  (void)probes;
  (void)lang;
#endif
}

std::string formatted(T id, Language lang, const std::string& arg) {
  return formatMessage(text(id, lang), {MessageArg{arg}});
}

using Round = PortSearch;

// Keeps all three stages of the search, not just the probes, because reportNone tells from them
// how far the search came.
Round searchRound(const PortSelector& selector, const FindEnvironment& env) {
  Round r;
  // Calling an empty std::function would throw, so an environment without a candidates function
  // counts as one without ports.
  r.present = env.candidates ? env.candidates() : std::vector<PortCandidate>{};
  for (const PortCandidate& c : r.present)
    if (matchesFilter(c, selector.filter)) r.matching.push_back(c);
  // Ports that the filter turned away are not probed.
  r.probes = probePorts(r.matching, env.probe);
  return r;
}

// Sleeps until the next round; false when the time is up or an interrupt came.
bool nextRound(std::optional<InterruptibleWait>& wait, std::chrono::steady_clock::time_point deadline) {
  // An empty wait means that no waiting was asked for, so the caller stops after its first look.
  // The sleep is cut at the deadline: with 100 ms left it lasts 100 ms instead of 250, the caller
  // looks once more, and the next call returns false.
  const auto now = std::chrono::steady_clock::now();
  if (!wait || now >= deadline) return false;
  return wait->sleepUntil(std::min(now + kWaitRoundMs, deadline));
}

// Needs at least one answering probe in r; the callers come here when answeringCount is above 1.
// Under --json the result is passed on first and the readable list still follows on c.err.
int reportSeveral(CliContext& c, const Round& r) {
  if (c.options.json) {
    CommandResult result;
    result.status = kExitUsage;
    result.ownMessage = "boot loaders answer on several ports; choose one with --port";
    finishCommand(c, std::move(result));
  }
  print(c.err, text(T::Several, c.lang));
  std::vector<PortProbe> answering;
  for (const PortProbe& p : r.probes)
    if (p.status == PortStatus::Answers) answering.push_back(p);
  printProbes(c.err, answering, c.lang, "  ");
  // The list has to be non-empty here, since front() of an empty vector is undefined.
  const PortProbe& first = answering.front();
  // A serial number is preferred in the example because it stays with the board when the system
  // gives its port another name: "serial:A1B2" rather than "/dev/ttyACM1".
  const std::string example =
      first.port.usb && !first.port.usb->serial.empty() ? "serial:" + first.port.usb->serial : shown(first.port);
  print(c.err, formatted(T::SeveralExample, c.lang, example));
  return kExitUsage;
}

// The order of the tests matters: with no port present the matching list is empty too, so asking
// for matches first would blame the selector for a board that is not plugged in.
int reportNone(CliContext& c, const PortSelector& selector, const Round& r) {
  if (r.present.empty()) {
    print(c.err, text(T::NoPortPresent, c.lang));
  } else if (r.matching.empty()) {
    print(c.err, formatted(T::NoPortMatches, c.lang, selector.text));
    const std::size_t width = deviceWidth(r.present);
    // These ports were not probed, so the line is put together without a status instead of by
    // portLine.
    for (const PortCandidate& p : r.present) print(c.err, "  " + padded(shown(p), width) + identityText(p, c.lang) + "\n");
  } else {
    print(c.err, text(T::NoneAnswers, c.lang));
    printProbes(c.err, r.probes, c.lang, "  ");
    printHints(c.err, r.probes, c.lang);
  }
  return report(c, rc::kCannotOpenPort);
}

// The caller keeps the flag across its rounds, so the message appears once per wait. It is called
// after a round that found nothing, so a board that answers at once causes no message.
void announceWait(CliContext& c, bool& announced) {
  if (announced || c.options.quiet) return;
  announced = true;
  print(c.err, formatted(T::Waiting, c.lang, std::to_string(c.options.waitSeconds)));
}

// Four lower-case hexadecimal digits, as udev and lsusb write a USB ID.
std::string usbIdPart(std::uint16_t id) {
  // Eight bytes are ample for the largest ID, "ffff" and its terminator. Leading zeros are kept:
  // 0x5AC becomes "05ac".
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", unsigned{id});
  return buf;
}

// Fixed words for the JSON output, independent of the language, so scripts can compare them;
// changing one changes that output.
const char* statusName(PortStatus s) {
  switch (s) {
    case PortStatus::Answers: return "answers";
    case PortStatus::NoAnswer: return "no-answer";
    case PortStatus::Busy: return "busy";
    case PortStatus::PermissionDenied: return "permission-denied";
    case PortStatus::Missing: return "missing";
    case PortStatus::NotTerminal: return "not-a-terminal";
    case PortStatus::Failed: return "failed";
  }
  return "";
}

}  // namespace

// On failure out is left as it was and error holds the reason; on success error is not touched.
bool portSelectorFor(const CliOptions& options, const char* velmoPort, PortSelector& out, std::string& error) {
  if (options.port) {
    out = *options.port;
    return true;
  }
  // A VELMO_PORT that is set but empty counts as unset and leads on to auto.
  if (velmoPort != nullptr && velmoPort[0] != '\0') {
    const std::optional<PortSelector> fromEnvironment = parsePortSelector(velmoPort);
    if (!fromEnvironment) {
      error = std::string("invalid VELMO_PORT '") + velmoPort +
              "' (a device path, a port number from 1, auto, all, usb:VID:PID or serial:SERIAL)";
      return false;
    }
    out = *fromEnvironment;
    return true;
  }
  // Starts from a fresh selector so that no filter or device the caller left in out narrows the
  // automatic search.
  out = PortSelector{};
  out.kind = PortSelector::Kind::Auto;
  out.text = "auto";
  return true;
}

// The caller has to fill all three lists of the search, not just probes: with present left empty
// the user is told that no port is there, whatever the probes say.
int reportNoBoard(CliContext& c, const PortSelector& selector, const PortSearch& search) {
  return reportNone(c, selector, search);
}

std::string portLine(const PortProbe& p, Language lang, std::size_t width) {
  return padded(shown(p.port), width) + "  " + statusText(p, lang) + identityText(p.port, lang);
}

// Each object ends with a newline, and no probes give an empty string. "port" is the cleaned form
// that the texts show, while "device" and "name" carry the stored values.
std::string portsJson(const std::vector<PortProbe>& probes) {
  std::string out;
  for (const PortProbe& p : probes) {
    const PortCandidate& c = p.port;
    JsonObject o;
    o.addString("port", shown(c)).addString("command", "ports");
    // What a command on this port would end with.
    const ResultCode code = p.status == PortStatus::Answers    ? rc::kSuccessful
                            : p.status == PortStatus::NoAnswer ? rc::kNoAnswer
                                                               : rc::kCannotOpenPort;
    o.addNumber("code", messageNumber(code)).addString("message", messageText(messageNumber(code), Language::English));
    o.addString("device", c.device).addString("name", c.name);
    std::string aliases = "[";
    for (std::size_t k = 0; k < c.aliases.size(); ++k) aliases += (k == 0 ? "" : ",") + jsonString(c.aliases[k]);
    o.addRaw("aliases", aliases + "]");
    // "usb" is there for every port, as an object or as null, whereas "friendlyName", "holders"
    // and "error" are left out when there is nothing to say.
    if (c.usb) {
      JsonObject usb;
      usb.addString("vid", usbIdPart(c.usb->vendorId)).addString("pid", usbIdPart(c.usb->productId));
      usb.addString("serial", c.usb->serial).addString("manufacturer", c.usb->manufacturer);
      usb.addString("product", c.usb->product);
      o.addObject("usb", usb);
    } else {
      o.addNull("usb");
    }
    if (!c.friendlyName.empty()) o.addString("friendlyName", c.friendlyName);
    o.addString("status", statusName(p.status));
    if (p.status == PortStatus::Answers) {
      if (p.chip.identified)
        o.addString("chip", p.chip.name);
      else
        o.addNull("chip");
      // Independent of the name above: a chip whose ID was read but is not known has "chip" null
      // and still its "deviceId".
      if (p.chip.readOk) o.addHex("deviceId", p.chip.deviceId, 4);
      o.addBool("application", p.applicationPresent);
    }
    if (!p.holders.empty()) {
      std::string holders = "[";
      for (std::size_t k = 0; k < p.holders.size(); ++k) {
        JsonObject h;
        h.addNumber("pid", p.holders[k].pid).addString("program", p.holders[k].program);
        holders += (k == 0 ? "" : ",") + h.text();
      }
      o.addRaw("holders", holders + "]");
    }
    if (p.systemError != 0) {
      JsonObject e;
      e.addNumber("code", p.systemError).addString("text", systemErrorText(p.systemError));
      o.addObject("error", e);
    }
    out += o.text() + "\n";
  }
  return out;
}

// Makes two rules because one USB device and the tty below it are separate udev devices: the first
// keeps ModemManager off the USB device, the second also sets group, mode and uaccess on the port.
std::string udevRuleText(std::uint16_t vendorId, std::uint16_t productId) {
  char vid[8];
  char pid[8];
  // udev compares these attributes as text, so the digits must be lower case and padded to four:
  // "5ac" would not match a device that reports "05ac".
  std::snprintf(vid, sizeof vid, "%04x", unsigned{vendorId});
  std::snprintf(pid, sizeof pid, "%04x", unsigned{productId});
  const std::string id = std::string("ATTR{idVendor}==\"") + vid + "\", ATTR{idProduct}==\"" + pid + "\"";
  // ATTR looks at the device itself, ATTRS also at its parents. The tty has no USB ID of its own,
  // so its rule has to find the ID further up.
  const std::string parentId = std::string("ATTRS{idVendor}==\"") + vid + "\", ATTRS{idProduct}==\"" + pid + "\"";
  // The instructions are comment lines of the rules syntax, so the whole output can be piped into
  // the file unchanged.
  return std::string("# udev rule for the board with USB ID ") + vid + ":" + pid +
         " (velmo, velmo-cli): its serial port\n"
         "# belongs to the logged-in user (uaccess) and the dialout group, and ModemManager\n"
         "# leaves it alone. Put it in /etc/udev/rules.d/70-velmo.rules (the number must\n"
         "# stay below 73, where uaccess is applied), reload udev and plug the board in again:\n"
         "#   velmo-cli udev-rule " + vid + ":" + pid + " | sudo tee /etc/udev/rules.d/70-velmo.rules\n"
         "#   sudo udevadm control --reload-rules && sudo udevadm trigger\n"
         "ACTION==\"add|change\", SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", " + id +
         ", ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n"
         "ACTION==\"add|change\", SUBSYSTEM==\"tty\", " + parentId +
         ", TAG+=\"uaccess\", GROUP=\"dialout\", MODE=\"0660\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n";
}

// Returns -1 with device set when the command can go on; any other value is the exit status, with
// the reason already printed.
int choosePort(CliContext& c, const PortSelector& selector, const FindEnvironment& env, std::string& device) {
  // The steady clock keeps the length of the wait right when the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(c.options.waitSeconds);
  // Only a wait takes over the interrupt signals.
  std::optional<InterruptibleWait> wait;
  if (c.options.waitSeconds > 0) wait.emplace();
  bool announced = false;

  if (selector.kind == PortSelector::Kind::Device) {
    // Opened as it is; a wait only holds the command back until it answers.
    device = selector.device;
    // The given device is not looked up among the candidates, so one that discovery does not list
    // can still be used.
    PortCandidate only;
    only.device = selector.device;
    only.name = selector.device;
    // Without --wait the loop is skipped and the device is not probed at all. wait stays engaged
    // throughout, so the loop ends through one of its breaks.
    while (wait) {
      if (probePorts({only}, env.probe).front().status == PortStatus::Answers) break;
      announceWait(c, announced);
      if (!nextRound(wait, deadline)) break;
    }
    // Also reached when the time ran out or an interrupt came: the command then tries the device
    // anyway.
    return -1;
  }

  // Declared outside the loop so that reportNone can describe the last round.
  Round r;
  for (;;) {
    // The ports are listed afresh in each round, so a board plugged in during the wait is found.
    r = searchRound(selector, env);
    const int answering = answeringCount(r.probes);
    if (answering == 1) {
      const PortProbe& found = *onlyAnswering(r.probes);
      device = found.port.device;
      // Under --json each result names its port.
      if (!c.options.quiet && !c.options.json) print(c.err, text(T::Using, c.lang) + portLine(found, c.lang) + "\n");
      return -1;
    }
    // Several answers end the search even with time left, because the choice is the user's.
    if (answering > 1) return reportSeveral(c, r);
    if (!wait) break;
    announceWait(c, announced);
    if (!nextRound(wait, deadline)) break;
  }
  return reportNone(c, selector, r);
}

// Takes no selector and looks at every candidate. It returns 0 whatever the probes found, even
// when there is no port.
int commandPorts(CliContext& c, const FindEnvironment& env) {
  const std::vector<PortCandidate> present = env.candidates ? env.candidates() : std::vector<PortCandidate>{};
  const std::vector<PortProbe> probes = probePorts(present, env.probe);
  if (c.options.json) {
    print(c.out, portsJson(probes));
    return 0;
  }
  if (probes.empty()) print(c.err, text(T::NoPortPresent, c.lang));
  printProbes(c.out, probes, c.lang, "");
  // Hints go to c.err, so c.out carries nothing but the port lines.
  printHints(c.err, probes, c.lang);
  return 0;
}

int commandUdevRule(CliContext& c, const PortSelector& selector, const FindEnvironment& env) {
  // All ways to an ID end here. Without --json c.out receives the rule text alone, as piping it
  // into a rules file requires.
  auto printRule = [&c](const UsbIdentity& usb) {
    if (!c.options.json) {
      print(c.out, udevRuleText(usb.vendorId, usb.productId));
      return 0;
    }
    CommandResult r;
    r.data.addString("usb", usbIdPart(usb.vendorId) + ":" + usbIdPart(usb.productId));
    r.data.addString("rule", udevRuleText(usb.vendorId, usb.productId));
    return finishCommand(c, std::move(r));
  };
  // With both halves of the ID given no port is looked at, so the rule can be made before the
  // board is plugged in; one half alone does not count.
  if (c.options.usbVendor && c.options.usbProduct) {
    UsbIdentity asked;
    asked.vendorId = *c.options.usbVendor;
    asked.productId = *c.options.usbProduct;
    return printRule(asked);
  }

  if (selector.kind == PortSelector::Kind::Device) {
    // The port is looked up but not probed, so this works for one that is busy or refuses access.
    for (const PortCandidate& p : env.candidates ? env.candidates() : std::vector<PortCandidate>{}) {
      // The name must equal the device path or one of its aliases exactly.
      const bool named = p.device == selector.device ||
                         std::find(p.aliases.begin(), p.aliases.end(), selector.device) != p.aliases.end();
      if (named && p.usb) return printRule(*p.usb);
    }
    print(c.err, formatted(T::NoUsbIdentity, c.lang, selector.device));
    return kExitUsage;
  }

  // One round only: --wait has no effect on this command.
  const Round r = searchRound(selector, env);
  const int answering = answeringCount(r.probes);
  if (answering > 1) return reportSeveral(c, r);
  if (answering == 1) {
    const PortProbe& found = *onlyAnswering(r.probes);
    if (found.port.usb) return printRule(*found.port.usb);
    print(c.err, formatted(T::NoUsbIdentity, c.lang, shown(found.port)));
    return kExitUsage;
  }
  // The first start: the board is there, but its port refuses us, which is what the rule is for.
  std::set<std::pair<std::uint16_t, std::uint16_t>> refusedIds;
  // Points into r.probes, which stays unchanged until the function returns.
  const UsbIdentity* refused = nullptr;
  for (const PortProbe& p : r.probes)
    if (p.status == PortStatus::PermissionDenied && p.port.usb) {
      // The set counts IDs, not ports: two refused ports that share 1234:5678 make one entry and
      // still give a rule.
      refusedIds.emplace(p.port.usb->vendorId, p.port.usb->productId);
      refused = &*p.port.usb;
    }
  // With a single ID it does not matter which refused port the pointer was left on. With two or
  // more the choice would be a guess, so the search ends in reportNone, which lists the ports.
  if (refusedIds.size() == 1) {
    print(c.err, text(T::RuleFromRefused, c.lang));
    return printRule(*refused);
  }
  return reportNone(c, selector, r);
}

}  // namespace velmo::cli
