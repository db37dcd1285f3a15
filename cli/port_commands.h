// velmo-cli's ports and udev-rule commands, and a port as a line of their lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/port_probe.h"
#include "base/language.h"
#include "cli/commands.h"
#include "cli/port_finding.h"

namespace velmo::cli {

int commandPorts(CliContext& c, const FindEnvironment& env = {});
int commandUdevRule(CliContext& c, const PortSelector& selector, const FindEnvironment& env = {});

// One port as a line: device, what answers there or why not, USB ID, serial number, strings, aliases.
std::string portLine(const PortProbe& p, Language lang, std::size_t deviceWidth = 0);
// A present port that was not probed: device, USB ID, serial number, strings, aliases.
std::string candidateLine(const PortCandidate& c, Language lang, std::size_t deviceWidth = 0);
// The lines of portLine, each after indent, the devices in one column.
std::string probeLines(const std::vector<PortProbe>& probes, Language lang, const char* indent);
// The width of that column.
std::size_t deviceWidth(const std::vector<PortCandidate>& ports);
// What the user can do about the ports that refused us: lines, or "".
std::string hintLines(const std::vector<PortProbe>& probes, Language lang);

// One probe as the fields of its JSON object after port and command: code (0
// when a boot loader answers, 2 when it stays silent, 7 when the port does
// not open), message, then what portLine shows.
JsonObject portJson(const PortProbe& p);
// The udev rule for one USB ID, with the comment that says where it goes.
std::string udevRuleText(std::uint16_t vendorId, std::uint16_t productId);

}  // namespace velmo::cli
