// velmo-cli finds its board: the port rule, the one/none/several choice and waiting.
#include "cli/port_finding.h"

#include <algorithm>
#include <optional>

#include "app/messages.h"
#include "cli/port_commands.h"
#include "cli/terminal.h"

namespace velmo::cli {

namespace {

// Sleeps until the next round; false when the time is up or an interrupt came.
bool nextRound(std::optional<InterruptibleWait>& wait, std::chrono::steady_clock::time_point deadline) {
  // One reading of the clock serves both the test and the sleep. The sleep is cut at the deadline:
  // with 100 ms left it lasts 100 ms, not 250, and the caller then probes once more before the
  // next call returns false.
  const auto now = std::chrono::steady_clock::now();
  if (!wait || now >= deadline) return false;
  return wait->sleepUntil(std::min(now + kWaitRoundMs, deadline));
}

// The flag belongs to choosePort and lasts over its rounds, so the note appears once and not every
// 250 ms.
void announceWait(CliContext& c, bool& announced) {
  if (announced) return;
  announced = true;
  c.reporter.note(TextId::Waiting, {std::to_string(c.options.waitSeconds)});
}

// Why no board was found, as the lines before "Cannot open COM port".
std::string noBoardText(const PortSelector& selector, const PortSearch& r, Language lang) {
  // Has to come before the test of matching, which is empty too when no port is present.
  if (r.present.empty()) return namedText(TextId::NoPortPresent, lang);
  if (r.matching.empty()) {
    std::string s = namedText(TextId::NoPortMatches, lang, {selector.text});
    const std::size_t width = deviceWidth(r.present);
    // The ports that do not match were never probed, so they are listed without a status.
    for (const PortCandidate& p : r.present) s += "\n  " + candidateLine(p, lang, width);
    return s;
  }
  // Both lists end in a line break; the loop below removes it, so that all three cases return text
  // without one at the end.
  std::string s = namedText(TextId::NoneAnswers, lang) + "\n" + probeLines(r.probes, lang, "  ") + hintLines(r.probes, lang);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::string severalText(const PortSearch& r, Language lang) {
  std::vector<PortProbe> answering;
  for (const PortProbe& p : r.probes)
    if (p.status == PortStatus::Answers) answering.push_back(p);
  // Needs at least one answering port, since front() of an empty vector is undefined. The callers
  // of reportSeveral check for more than one.
  const PortProbe& first = answering.front();
  // A serial number is preferred for the example because it stays with the board, while a device
  // path can change when it is plugged in again.
  const std::string example =
      first.port.usb && !first.port.usb->serial.empty() ? "serial:" + first.port.usb->serial : shownPortName(first.port);
  return namedText(TextId::Several, lang) + "\n" + probeLines(answering, lang, "  ") +
         namedText(TextId::SeveralExample, lang, {example});
}

}  // namespace

PortSearch searchPorts(const PortSelector& selector, const FindEnvironment& env) {
  PortSearch r;
  r.present = env.candidates ? env.candidates() : std::vector<PortCandidate>{};
  // Filters before probing, so ports that do not match are never opened by this search.
  for (const PortCandidate& c : r.present)
    if (matchesFilter(c, selector.filter)) r.matching.push_back(c);
  r.probes = probePorts(r.matching, env.probe);
  return r;
}

// The result points into present, so the caller must keep that vector alive and unchanged while
// using it. The first match wins.
const PortCandidate* namedPort(const std::string& device, const std::vector<PortCandidate>& present) {
  for (const PortCandidate& c : present)
    if (c.device == device || std::find(c.aliases.begin(), c.aliases.end(), device) != c.aliases.end()) return &c;
  return nullptr;
}

PortCandidate bareCandidate(const std::string& device) {
  PortCandidate c;
  c.device = device;
  c.name = device;
  return c;
}

bool portSelectorFor(const CliOptions& options, const char* velmoPort, PortSelector& out, std::string& error,
                     Language lang) {
  // Tested first, so an unreadable VELMO_PORT does no harm when --port is given.
  if (options.port) {
    out = *options.port;
    return true;
  }
  // An empty variable counts as unset and leads to auto, not to an error.
  if (velmoPort != nullptr && velmoPort[0] != '\0') {
    const std::optional<PortSelector> fromEnvironment = parsePortSelector(velmoPort);
    if (!fromEnvironment) {
      error = formatMessage(cli_text::kBadVelmoPort.in(lang), {std::string(velmoPort)});
      return false;
    }
    out = *fromEnvironment;
    return true;
  }
  // Starts from a fresh selector, so that nothing out held before, such as a filter, survives.
  out = PortSelector{};
  out.kind = PortSelector::Kind::Auto;
  out.text = "auto";
  return true;
}

int reportNoBoard(CliContext& c, const PortSelector& selector, const PortSearch& search) {
  CommandResult r;
  r.code = rc::kCannotOpenPort;
  // Built twice from the same search, so that the user's text and the English one describe the
  // same look at the ports.
  r.preface = noBoardText(selector, search, c.lang);
  r.prefaceEnglish = noBoardText(selector, search, Language::English);
  return finishCommand(c, std::move(r));
}

int reportSeveral(CliContext& c, const PortSearch& search) {
  CommandResult r;
  r.status = kExitUsage;
  r.ownText = TextId::SeveralMessage;
  r.preface = severalText(search, c.lang);
  r.prefaceEnglish = severalText(search, Language::English);
  // The lines before say it all.
  r.messageShown = true;
  return finishCommand(c, std::move(r));
}

int choosePort(CliContext& c, const PortSelector& selector, const FindEnvironment& env, std::string& device) {
  // Fixed once before the first probe, so the time spent probing counts towards the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(c.options.waitSeconds);
  // Only a wait takes over the interrupt signals.
  std::optional<InterruptibleWait> wait;
  if (c.options.waitSeconds > 0) wait.emplace();
  bool announced = false;

  if (selector.kind == PortSelector::Kind::Device) {
    // Opened as it is; a wait only holds the command back until it answers.
    device = selector.device;
    // Without a wait the device is not probed at all. When the time is up or an interrupt comes,
    // the loop ends with -1 as well, and it is left to the command to open the device.
    while (wait) {
      if (probePorts({bareCandidate(device)}, env.probe).front().status == PortStatus::Answers) break;
      announceWait(c, announced);
      if (!nextRound(wait, deadline)) break;
    }
    return -1;
  }

  // Declared outside the loop because reportNoBoard needs the last round's search.
  PortSearch r;
  for (;;) {
    // Lists the ports anew each round, so a board plugged in during the wait is found.
    r = searchPorts(selector, env);
    const int answering = answeringCount(r.probes);
    if (answering == 1) {
      const PortProbe& found = *onlyAnswering(r.probes);
      device = found.port.device;
      // Under --json each result names its port.
      if (!c.options.json) c.reporter.note(TextId::Using, {portLine(found, c.lang)});
      return -1;
    }
    // Ends even a running wait at once: a choice is needed, not more time.
    if (answering > 1) return reportSeveral(c, r);
    if (!wait) break;
    announceWait(c, announced);
    if (!nextRound(wait, deadline)) break;
  }
  return reportNoBoard(c, selector, r);
}

}  // namespace velmo::cli
