// velmo-cli finding the board: the port rule (--port, VELMO_PORT, auto), the one/none/several choice, waiting for a board.
//
// Principles of operation: without an explicit device, every candidate port
// (or those of the asked USB identity) is probed at once; exactly one boot
// loader answering picks its port, none is exit 7 with what was tried,
// several is exit 64 with their serial numbers. With --wait the candidates
// are probed again every kWaitRoundMs until one answers, the time is up or
// an interrupt comes. An explicit device is opened as it is; with --wait it
// is probed until it answers first.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/port_probe.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "link/port_discovery.h"

namespace velmo::cli {

inline constexpr std::chrono::milliseconds kWaitRoundMs{250};

// What differs between the program and its tests; the defaults are the system's.
struct FindEnvironment {
  std::function<std::vector<PortCandidate>()> candidates = [] { return findPortCandidates(); };
  PortProbeEnvironment probe;
};

// The port rule: --port, else VELMO_PORT (nullptr when unset), else auto.
// False with the reason when VELMO_PORT cannot be read.
bool portSelectorFor(const CliOptions& options, const char* velmoPort, PortSelector& out, std::string& error,
                     Language lang = Language::English);

// Finds the device for a command that talks to a board and prints which one
// it took (unless --quiet). Returns -1 with device set, else the exit status.
int choosePort(CliContext& c, const PortSelector& selector, const FindEnvironment& env, std::string& device);

// One look at the ports: those present, those that match the selector, and their probes.
struct PortSearch {
  std::vector<PortCandidate> present;
  std::vector<PortCandidate> matching;
  std::vector<PortProbe> probes;  // of the matching ones, in their order
};
PortSearch searchPorts(const PortSelector& selector, const FindEnvironment& env);

// The present port that the device names, by its path or one of its aliases; nullptr when none does.
const PortCandidate* namedPort(const std::string& device, const std::vector<PortCandidate>& present);
// A port known by nothing but its device path.
PortCandidate bareCandidate(const std::string& device);

// Says why no board answers for the selector (nothing present, nothing that
// matches, what was tried and what to do about refused ports) and returns 7,
// as choosePort does when none answers.
int reportNoBoard(CliContext& c, const PortSelector& selector, const PortSearch& search);

// Says that boot loaders answer on several ports, with a --port for one; returns 64.
int reportSeveral(CliContext& c, const PortSearch& search);

}  // namespace velmo::cli
