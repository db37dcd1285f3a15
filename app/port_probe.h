// Probing the candidate ports all at once: which of them a Tamrin boot loader answers on, and the chip it reports.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/port_backend.h"
#include "link/port_discovery.h"
#include "registers/chip_identification.h"

namespace velmo {

enum class PortStatus { Answers, NoAnswer, Busy, PermissionDenied, Missing, NotTerminal, Failed };

struct PortProbe {
  PortCandidate port;
  PortStatus status = PortStatus::NoAnswer;
  int systemError = 0;              // of an open that failed, where the system gave one
  std::vector<PortHolder> holders;  // Busy: the programs that have the port open, where the system tells
  bool applicationPresent = false;  // Answers: the first word after the boot loader is programmed
  ChipIdentification chip;          // Answers: the configuration block, read and decoded
};

// What differs between the program and its tests; the defaults are the system's.
struct PortProbeEnvironment {
  // Called once per probed candidate, from that candidate's thread.
  std::function<std::unique_ptr<PortBackend>()> makePort = [] { return makeSystemPort(); };
  // Explains an open that failed (also from the candidate's thread).
  std::function<AccessCheck(const std::string& device)> checkAccess = [](const std::string& device) {
    return checkPortAccess(device);
  };
  std::function<std::vector<std::vector<PortHolder>>(const std::vector<std::string>& devices)> findHolders =
      [](const std::vector<std::string>& devices) { return findPortHolders(devices); };
};

// Probes every candidate at once, each on a thread and a link of its own, so
// that the whole takes about as long as the slowest one (a silent port: one
// transfer time-out). A candidate that another program holds is not opened
// at all: it is Busy. The probe is the dialog's: the byte at 0x8200, then,
// when that answered, the configuration block. Results in the candidates' order.
std::vector<PortProbe> probePorts(const std::vector<PortCandidate>& candidates,
                                  const PortProbeEnvironment& env = {});

// The one probe whose boot loader answered; nullptr when none did or several did.
const PortProbe* onlyAnswering(const std::vector<PortProbe>& probes);
int answeringCount(const std::vector<PortProbe>& probes);

}  // namespace velmo
