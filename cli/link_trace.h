// velmo-cli -v: every request and reply on the link as a line of hex with the time since the command began.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "link/serial_link.h"

namespace velmo::cli {

// "+0.123456 > 41 00 02" for a request, "+0.124001 < 01" for a reply; a
// transfer that moved less than asked ends in "(n of m bytes)"; a resync's
// drain is "+0.351000 ~ discarded 3 bytes". No line feed.
std::string traceLine(std::chrono::microseconds sinceStart, TraceDirection direction, const std::uint8_t* data,
                      std::size_t n, std::size_t asked);

class Reporter;

// Under -v: sets link.trace to hand each traceLine, timed from `start`, to the reporter.
void traceLink(SerialLink& link, Reporter& reporter, std::chrono::steady_clock::time_point start);

}  // namespace velmo::cli
