// Probes the candidate ports in parallel, one thread and one link each, and says why a port could not be asked.
#include "app/port_probe.h"

#include <system_error>
#include <thread>

#include "app/probe.h"
#include "firmware/flash_image.h"
#include "link/bootloader.h"
#include "link/serial_link.h"

namespace velmo {

namespace {

PortStatus statusOf(PortAccess access) {
  switch (access) {
    case PortAccess::Missing: return PortStatus::Missing;
    case PortAccess::NotTerminal: return PortStatus::NotTerminal;
    case PortAccess::Busy: return PortStatus::Busy;
    case PortAccess::PermissionDenied: return PortStatus::PermissionDenied;
    case PortAccess::Ok:  // it opens now: whatever stood in the way a moment ago has gone
    case PortAccess::Failed: break;
  }
  return PortStatus::Failed;
}

void probeOne(PortProbe& p, const PortProbeEnvironment& env) {
  SerialLink link;
  link.port = env.makePort ? env.makePort() : makeSystemPort();
  link.deviceName = [device = p.port.device] { return device; };
  link.drain = kProbeOnlyDrain;
  if (!openLink(link)) {
    const AccessCheck why = env.checkAccess ? env.checkAccess(p.port.device) : AccessCheck{PortAccess::Failed, 0};
    p.status = statusOf(why.access);
    p.systemError = why.systemError;
    return;
  }
  const int reply = readByte(link, kProbeAddress);
  if (reply < 0) {
    p.status = PortStatus::NoAnswer;
    return;
  }
  p.status = PortStatus::Answers;
  // 0xFF is the low byte of an erased word: no application.
  p.applicationPresent = reply != 0xFF;
  FlashImage image;
  ChipVariant variant = 0;
  p.chip = identifyChip(link, image.configWords, variant);
  closeLink(link);
}

}  // namespace

std::vector<PortProbe> probePorts(const std::vector<PortCandidate>& candidates, const PortProbeEnvironment& env) {
  std::vector<PortProbe> probes(candidates.size());
  std::vector<std::string> devices;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    probes[i].port = candidates[i];
    devices.push_back(candidates[i].device);
  }
  if (env.findHolders) {
    const std::vector<std::vector<PortHolder>> holders = env.findHolders(devices);
    for (std::size_t i = 0; i < probes.size() && i < holders.size(); ++i) {
      probes[i].holders = holders[i];
      // Bytes of ours would land in the middle of another program's conversation.
      if (!holders[i].empty()) probes[i].status = PortStatus::Busy;
    }
  }

  std::vector<std::thread> threads;
  for (PortProbe& p : probes) {
    if (!p.holders.empty()) continue;
    try {
      threads.emplace_back([&p, &env] { probeOne(p, env); });
    } catch (const std::system_error&) {
      probeOne(p, env);  // no thread to be had: this one waits its turn
    }
  }
  for (std::thread& t : threads) t.join();
  return probes;
}

int answeringCount(const std::vector<PortProbe>& probes) {
  int n = 0;
  for (const PortProbe& p : probes) n += p.status == PortStatus::Answers ? 1 : 0;
  return n;
}

const PortProbe* onlyAnswering(const std::vector<PortProbe>& probes) {
  if (answeringCount(probes) != 1) return nullptr;
  for (const PortProbe& p : probes)
    if (p.status == PortStatus::Answers) return &p;
  return nullptr;
}

}  // namespace velmo
