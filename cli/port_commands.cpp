// velmo-cli's ports and udev-rule commands: each port with what answers there, and the rule that gives access to a board.
#include "cli/port_commands.h"

#include <algorithm>
#include <set>
#include <utility>

#include "app/messages.h"
#include "base/text.h"
#include "cli/json_output.h"

namespace velmo::cli {

namespace {

constexpr int kUnknownChipText = 35;  // "unknown, ID=%X" of the string table

// Tries the most exact description first: a chip's name, then its device ID when it was read but
// not identified. If the chip could not be read at all, only the boot loader is known to be there,
// so the text says no more than that.
std::string chipText(const PortProbe& p, Language lang) {
  if (p.chip.identified) return p.chip.name;
  if (p.chip.readOk) return messageText(kUnknownChipText, lang, {static_cast<long long>(p.chip.deviceId)});
  return namedText(TextId::BootLoader, lang);
}

// The switch has no default: a status it does not list falls through to the empty text at the end.
// Only Answers looks at the chip and application fields, and portJson follows the same rule.
std::string statusText(const PortProbe& p, Language lang) {
  switch (p.status) {
    case PortStatus::Answers:
      return chipText(p, lang) + ", " +
             namedText(p.applicationPresent ? TextId::ApplicationPresent : TextId::NoApplication, lang);
    case PortStatus::NoAnswer: return namedText(TextId::PortNoAnswer, lang);
    case PortStatus::Busy: {
      // The first holder follows a colon and later ones a comma, so two holders read "busy: A, B"
      // in shape. With no known holder the bare busy text stands alone, without a dangling colon.
      std::string s = namedText(TextId::PortBusy, lang);
      for (std::size_t i = 0; i < p.holders.size(); ++i)
        s += (i == 0 ? ": " : ", ") + namedText(TextId::PortHolder, lang,
                                                {printableText(p.holders[i].program),
                                                 static_cast<long long>(p.holders[i].pid)});
      return s;
    }
    case PortStatus::PermissionDenied: return namedText(TextId::PortPermissionDenied, lang);
    case PortStatus::Missing: return namedText(TextId::PortMissing, lang);
    case PortStatus::NotTerminal: return namedText(TextId::PortNotTerminal, lang);
    case PortStatus::Failed: {
      std::string s = namedText(TextId::PortCannotOpen, lang);
      // A systemError of 0 means that there is no system reason to add.
      if (p.systemError != 0) s += ": " + systemErrorText(p.systemError, lang);
      return s;
    }
  }
  return {};
}

// USB ID, serial number, manufacturer and product, the system's name, aliases; each after two blanks.
std::string identityText(const PortCandidate& c, Language lang) {
  // Each part brings its own two leading blanks, so a part that is absent leaves no gap, and a
  // port with nothing known gives an empty string. That is why portLine and candidateLine append
  // this text without a separator of their own.
  std::string s;
  if (c.usb) {
    s += "  " + usbIdText(c.usb->vendorId, c.usb->productId);
    if (!c.usb->serial.empty()) s += "  S/N " + printableText(c.usb->serial);
    // Manufacturer and product count as one part: one blank between them when both are there, and
    // none in front when only the product is.
    std::string strings = printableText(c.usb->manufacturer);
    if (!c.usb->product.empty()) strings += (strings.empty() ? "" : " ") + printableText(c.usb->product);
    if (!strings.empty()) s += "  " + strings;
  }
  if (!c.friendlyName.empty()) s += "  " + printableText(c.friendlyName);
  if (!c.aliases.empty()) {
    s += "  (" + namedText(TextId::PortAlso, lang) + ": ";
    for (std::size_t i = 0; i < c.aliases.size(); ++i) s += (i == 0 ? "" : ", ") + printableText(c.aliases[i]);
    s += ")";
  }
  return s;
}

// Four lower-case hexadecimal digits, as udev and lsusb write a USB ID.
std::string usbIdPart(std::uint16_t id) { return hexDigits(id, 4, HexLetters::Lower); }

// These words are the JSON "status" values that scripts compare, so they do not go through the
// language tables. Changing one breaks such scripts.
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

// Copies the ports out of the probes, in their order, because deviceWidth measures candidates and
// not probes.
std::vector<PortCandidate> candidatesOf(const std::vector<PortProbe>& probes) {
  std::vector<PortCandidate> c;
  for (const PortProbe& p : probes) c.push_back(p.port);
  return c;
}

}  // namespace

// Measures the names as they are shown, not the raw device paths, since portLine and candidateLine
// pad that same shown name. Names of 7 and 12 characters give 12; an empty list gives 0.
std::size_t deviceWidth(const std::vector<PortCandidate>& ports) {
  std::size_t w = 0;
  for (const PortCandidate& p : ports) w = std::max(w, utf8Chars(shownPortName(p)));
  return w;
}

std::string portLine(const PortProbe& p, Language lang, std::size_t width) {
  return padded(shownPortName(p.port), width) + "  " + statusText(p, lang) + identityText(p.port, lang);
}

std::string candidateLine(const PortCandidate& c, Language lang, std::size_t width) {
  return padded(shownPortName(c), width) + identityText(c, lang);
}

// The width is taken over the whole list before the first line is built, so that each line is
// padded to the same column. Each line ends in a line break, the last one too, and a caller that
// wants none there must strip it, as noBoardText does.
std::string probeLines(const std::vector<PortProbe>& probes, Language lang, const char* indent) {
  const std::size_t width = deviceWidth(candidatesOf(probes));
  std::string s;
  for (const PortProbe& p : probes) s += indent + portLine(p, lang, width) + "\n";
  return s;
}

std::string hintLines(const std::vector<PortProbe>& probes, Language lang) {
  std::string s;
#ifndef _WIN32
  // The flags are gathered over all ports first, so each hint appears at most once, however many
  // ports call for it. On Windows the result is empty, since both hints concern Linux services and
  // access rights.
  bool refused = false;
  bool modemManager = false;
  for (const PortProbe& p : probes) {
    refused = refused || p.status == PortStatus::PermissionDenied;
    // Looks at the holders whatever the port's status, and compares the program name exactly, case
    // included.
    for (const PortHolder& h : p.holders) modemManager = modemManager || h.program == "ModemManager";
  }
  if (refused) s += namedText(TextId::AccessHint, lang) + "\n";
  if (modemManager) s += namedText(TextId::ModemManagerHint, lang) + "\n";
#else
  (void)probes;
  (void)lang;
#endif
  return s;
}

// Unlike portLine, this hands over the USB strings, aliases and holder names as they were read,
// not through printableText, and it takes no language.
JsonObject portJson(const PortProbe& p) {
  const PortCandidate& c = p.port;
  JsonObject o;
  // What a command on this port would end with.
  const ResultCode code = p.status == PortStatus::Answers    ? rc::kSuccessful
                          : p.status == PortStatus::NoAnswer ? rc::kNoAnswer
                                                             : rc::kCannotOpenPort;
  // The number and the message come from the same code, and the message is in English whatever the
  // user's language, so the record does not vary with the language setting.
  o.addNumber("code", messageNumber(code)).addString("message", messageText(messageNumber(code), Language::English));
  o.addString("device", c.device).addString("name", c.name);
  // Present even without aliases, then as "[]"; "holders" further down is left out when there are
  // none.
  std::string aliases = "[";
  for (std::size_t k = 0; k < c.aliases.size(); ++k) aliases += (k == 0 ? "" : ",") + jsonString(c.aliases[k]);
  o.addRaw("aliases", aliases + "]");
  if (c.usb) {
    JsonObject usb;
    usb.addString("vid", usbIdPart(c.usb->vendorId)).addString("pid", usbIdPart(c.usb->productId));
    usb.addString("serial", c.usb->serial).addString("manufacturer", c.usb->manufacturer);
    usb.addString("product", c.usb->product);
    o.addObject("usb", usb);
  } else {
    // A port that is not on USB has an explicit null here, while a missing friendlyName leaves out
    // its field. Readers of the JSON have to allow for both forms.
    o.addNull("usb");
  }
  if (!c.friendlyName.empty()) o.addString("friendlyName", c.friendlyName);
  o.addString("status", statusName(p.status));
  // These fields appear only when a boot loader answered. A null chip therefore means an answer
  // from a chip that was not identified, not a silent port.
  if (p.status == PortStatus::Answers) {
    if (p.chip.identified)
      o.addString("chip", p.chip.name);
    else
      o.addNull("chip");
    // Tied to the read and not to the identification, so a null chip can still come with its
    // device ID, which is what chipText shows in that case.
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
  // The system's own error number goes into a nested object, apart from the outer "code", which is
  // a message number of velmo.
  if (p.systemError != 0) {
    JsonObject e;
    e.addNumber("code", p.systemError).addString("text", systemErrorText(p.systemError));
    o.addObject("error", e);
  }
  return o;
}

std::string udevRuleText(std::uint16_t vendorId, std::uint16_t productId) {
  const std::string vid = usbIdPart(vendorId);
  const std::string pid = usbIdPart(productId);
  // ATTR matches an attribute of the device itself, which fits the first rule, for the USB device.
  // The serial port has no such attributes of its own, so the second rule uses ATTRS, which also
  // searches its parent devices.
  const std::string id = std::string("ATTR{idVendor}==\"") + vid + "\", ATTR{idProduct}==\"" + pid + "\"";
  const std::string parentId = std::string("ATTRS{idVendor}==\"") + vid + "\", ATTRS{idProduct}==\"" + pid + "\"";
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

int commandPorts(CliContext& c, const FindEnvironment& env) {
  // Calling an empty std::function throws, so an unset candidates counts as no ports.
  const std::vector<PortCandidate> present = env.candidates ? env.candidates() : std::vector<PortCandidate>{};
  const std::vector<PortProbe> probes = probePorts(present, env.probe);
  // One record per port, so without ports there is no output at all, not even the note. The status
  // is 0 in both forms, whatever state the ports are in.
  if (c.options.json) {
    for (const PortProbe& p : probes) {
      // Must come before the record, because portJson leaves the port field to the reporter.
      c.reporter.setPort(shownPortName(p.port));
      JsonObject o = portJson(p);
      // Taken after all the probes are done, so this is the time since the command began and not
      // what this one port took.
      o.addDecimal("seconds", secondsSince(c), 3);
      c.reporter.record(o);
    }
    return 0;
  }
  if (probes.empty()) c.reporter.note(TextId::NoPortPresent, {}, true);
  c.reporter.line(probeLines(probes, c.lang, ""));
  const std::string hints = hintLines(probes, c.lang);
  if (!hints.empty()) c.reporter.noteText(hints, hints, true);
  return 0;
}

int commandUdevRule(CliContext& c, const PortSelector& selector, const FindEnvironment& env) {
  // As plain text the rule goes out alone as data, so that it can be piped into the rules file as
  // its own comment shows. Under --json it becomes a field of the command's result.
  auto printRule = [&c](const UsbIdentity& usb) {
    if (!c.options.json) {
      c.reporter.data(udevRuleText(usb.vendorId, usb.productId), true);
      return 0;
    }
    CommandResult r;
    r.data.addString("usb", usbIdPart(usb.vendorId) + ":" + usbIdPart(usb.productId));
    r.data.addString("rule", udevRuleText(usb.vendorId, usb.productId));
    return finishCommand(c, std::move(r));
  };
  auto noIdentity = [&c](const std::string& port) {
    CommandResult r;
    r.status = kExitUsage;
    r.ownText = TextId::NoUsbIdentity;
    r.ownArgs = {port};
    return finishCommand(c, std::move(r));
  };
  // With both IDs given no port is looked at, so the rule can be made without the board plugged
  // in. One ID alone does not count, and the selector decides.
  if (c.options.usbVendor && c.options.usbProduct) {
    UsbIdentity asked;
    asked.vendorId = *c.options.usbVendor;
    asked.productId = *c.options.usbProduct;
    return printRule(asked);
  }

  // A named device is only looked up in the list of present ports, not probed, so a port that is
  // busy or refuses access still gives its rule. A device that is not listed ends the same way as
  // one without a USB identity.
  if (selector.kind == PortSelector::Kind::Device) {
    const std::vector<PortCandidate> present = env.candidates ? env.candidates() : std::vector<PortCandidate>{};
    if (const PortCandidate* named = namedPort(selector.device, present); named != nullptr && named->usb)
      return printRule(*named->usb);
    return noIdentity(shownPortName(selector.device));
  }

  const PortSearch r = searchPorts(selector, env);
  const int answering = answeringCount(r.probes);
  if (answering > 1) return reportSeveral(c, r);
  if (answering == 1) {
    // onlyAnswering may be dereferenced here because the count is exactly 1.
    const PortProbe& found = *onlyAnswering(r.probes);
    if (found.port.usb) return printRule(*found.port.usb);
    return noIdentity(shownPortName(found.port));
  }
  // The first start: the board is there, but its port refuses us, which is what the rule is for.
  std::set<std::pair<std::uint16_t, std::uint16_t>> refusedIds;
  // Points into r.probes, which stays unchanged until the function returns.
  const UsbIdentity* refused = nullptr;
  for (const PortProbe& p : r.probes)
    if (p.status == PortStatus::PermissionDenied && p.port.usb) {
      // The set drops duplicates: two refused ports with the same vendor and product ID make one
      // entry, and one rule serves both.
      refusedIds.emplace(p.port.usb->vendorId, p.port.usb->productId);
      refused = &*p.port.usb;
    }
  // With two different IDs refused there is no telling which is the board, so no rule is printed
  // and the refused ports are listed instead. A size of 1 also means that refused has been set.
  if (refusedIds.size() == 1) {
    c.reporter.note(TextId::RuleFromRefused, {}, true);
    return printRule(*refused);
  }
  return reportNoBoard(c, selector, r);
}

}  // namespace velmo::cli
