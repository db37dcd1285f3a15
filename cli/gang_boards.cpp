// The boards of a gang: the entries' ports at one look, and --repeat's rule for the next set.
#include "cli/gang_boards.h"

#include <algorithm>

#include "cli/reporter.h"

namespace velmo::cli {

namespace {

bool answers(const PortProbe* p) { return p != nullptr && p->status == PortStatus::Answers; }

bool isFilter(const PortSelector& s) { return s.kind != PortSelector::Kind::Device; }

// The present candidate the device names (by its path or an alias), else the device alone.
PortCandidate candidateFor(const std::string& device, const std::vector<PortCandidate>& present) {
  const PortCandidate* named = namedPort(device, present);
  return named != nullptr ? *named : bareCandidate(device);
}

bool isPresent(const std::string& device, const std::vector<PortCandidate>& present) {
  return std::any_of(present.begin(), present.end(), [&](const PortCandidate& c) { return c.device == device; });
}

const PortProbe* probeOf(const std::string& device, const Look& l) {
  for (const PortProbe& p : l.probes)
    if (p.port.device == device) return &p;
  return nullptr;
}

}  // namespace

Look look(const std::vector<PortSelector>& selectors, bool probeDevices, const FindEnvironment& env) {
  Look l;
  const bool filters = std::any_of(selectors.begin(), selectors.end(), isFilter);
  if (filters && env.candidates) l.present = env.candidates();
  std::vector<PortCandidate> asked;
  for (const PortCandidate& c : l.present)
    if (std::any_of(selectors.begin(), selectors.end(),
                    [&](const PortSelector& s) { return isFilter(s) && matchesFilter(c, s.filter); }))
      asked.push_back(c);
  if (probeDevices) {
    for (const PortSelector& s : selectors) {
      if (isFilter(s)) continue;
      const PortCandidate c = candidateFor(s.device, l.present);
      if (std::none_of(asked.begin(), asked.end(), [&](const PortCandidate& a) { return a.device == c.device; }))
        asked.push_back(c);
    }
  }
  if (!asked.empty()) l.probes = probePorts(asked, env.probe);
  return l;
}

std::vector<Target> targets(const std::vector<PortSelector>& selectors, const Look& l, bool answeringOnly) {
  std::vector<Target> out;
  auto add = [&out](const PortCandidate& c) {
    for (const Target& t : out)
      if (t.missing == nullptr && t.device == c.device) return;
    Target t;
    t.device = c.device;
    t.shown = shownPortName(c);
    t.identity = c.device + (c.usb && !c.usb->serial.empty() ? "#" + c.usb->serial : "");
    out.push_back(t);
  };
  for (const PortSelector& s : selectors) {
    if (!isFilter(s)) {
      const PortCandidate c = candidateFor(s.device, l.present);
      if (!answeringOnly || answers(probeOf(c.device, l))) add(c);
      continue;
    }
    Target none;
    none.missing = &s;
    none.search.present = l.present;
    bool found = false;
    for (const PortProbe& p : l.probes) {
      if (!isPresent(p.port.device, l.present) || !matchesFilter(p.port, s.filter)) continue;
      none.search.matching.push_back(p.port);
      none.search.probes.push_back(p);
      if (p.status == PortStatus::Answers) {
        add(p.port);
        found = true;
      }
    }
    if (!found && !answeringOnly) {
      none.shown = s.text;
      out.push_back(none);
    }
  }
  return out;
}

bool complete(const std::vector<PortSelector>& selectors, const Look& l) {
  for (const PortSelector& s : selectors) {
    if (!isFilter(s)) {
      if (!answers(probeOf(candidateFor(s.device, l.present).device, l))) return false;
      continue;
    }
    const bool any = std::any_of(l.probes.begin(), l.probes.end(), [&](const PortProbe& p) {
      return p.status == PortStatus::Answers && isPresent(p.port.device, l.present) && matchesFilter(p.port, s.filter);
    });
    if (!any) return false;
  }
  return true;
}

bool stoppedAnswering(int status) {
  for (const ResultCode code : {rc::kNoAnswer, rc::kCannotSend, rc::kNoReadData, rc::kCannotOpenPort})
    if (status == exitStatus(code)) return true;
  return false;
}

std::vector<std::string> NextSet::poll(const std::vector<std::string>& answering) {
  // A board not seen now has gone: when it answers again it is a new one.
  for (auto it = taken_.begin(); it != taken_.end();)
    it = std::find(answering.begin(), answering.end(), *it) == answering.end() ? taken_.erase(it) : std::next(it);
  std::vector<std::string> fresh;
  for (const std::string& b : answering)
    if (!taken_.contains(b)) fresh.push_back(b);
  if (fresh.empty() || fresh != waiting_) {
    waiting_ = fresh;
    return {};
  }
  waiting_.clear();
  taken_.insert(fresh.begin(), fresh.end());
  return fresh;
}

}  // namespace velmo::cli
