// velmo-cli's trace of the link: one line per transfer on standard error.
#include "cli/link_trace.h"

#include <cstdio>

#include "cli/reporter.h"

namespace velmo::cli {

// Turns each transfer the link reports into one line of text: traceLink installs a callback that
// measures the time since start, has traceLine format it with the bytes, and hands the result to
// the reporter.
std::string traceLine(std::chrono::microseconds sinceStart, TraceDirection direction, const std::uint8_t* data,
                      std::size_t n, std::size_t asked) {
  const long long us = sinceStart.count() < 0 ? 0 : sinceStart.count();
  char buf[48];
  // Zero padding keeps the microseconds a true decimal fraction: 1002500 gives "+1.002500 ", not
  // "+1.2500 ".
  std::snprintf(buf, sizeof buf, "+%lld.%06lld ", us / 1000000, us % 1000000);
  std::string line = buf;
  if (direction == TraceDirection::Discarded) {
    line += "~ discarded " + std::to_string(n) + (n == 1 ? " byte" : " bytes");
    return line;
  }
  line += direction == TraceDirection::Sent ? '>' : '<';
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Null data adds no digits, yet n still counts in the short-transfer note below.
  for (std::size_t i = 0; i < n && data != nullptr; ++i) {
    line += ' ';
    line += kDigits[data[i] >> 4];
    line += kDigits[data[i] & 0xF];
  }
  if (n < asked) line += " (" + std::to_string(n) + " of " + std::to_string(asked) + " bytes)";
  return line;
}

void traceLink(SerialLink& link, Reporter& reporter, std::chrono::steady_clock::time_point start) {
  if (!reporter.verbose()) return;
  // The callback holds reporter by reference, so reporter must outlive every call of it; start is
  // copied.
  link.trace = [&reporter, start](TraceDirection direction, const std::uint8_t* data, std::size_t n,
                                  std::size_t asked) {
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    reporter.trace(traceLine(since, direction, data, n, asked));
  };
}

}  // namespace velmo::cli
