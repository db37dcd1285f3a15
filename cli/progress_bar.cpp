// The progress line of program, verify and read-back, and its JSON object.
#include "cli/progress_bar.h"

#include <algorithm>
#include <cstdio>

#include "app/messages.h"

namespace velmo::cli {

namespace {

// Turns a count of finished blocks into a text bar with percent, rate and time left, or into a
// JSON object. ProgressBar::update takes the time since construction and hands it, with the
// current phase, to progressLine or progressObject, which keep no state of their own, and writes
// what comes back. The width of the last line shown is the link between calls: update pads with
// it, and finish blanks that many columns and resets it.
constexpr int kBarWidth = 24;

// Minutes are not carried into hours: 3725 seconds give "62:05".
std::string minutesSeconds(long long seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", seconds / 60, seconds % 60);
  return buf;
}

// From the clock's own resolution: whole milliseconds would give no rate
// for a fast first few blocks and then one a thousand times the block count.
double blocksPerSecond(int done, std::chrono::nanoseconds elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // With no time elapsed the rate is 0 instead of a division by zero.
  return seconds > 0 ? done / seconds : 0.0;
}

}  // namespace

std::string phaseName(FirmwarePhase phase, Language lang) {
  switch (phase) {
    case FirmwarePhase::Read: return namedText(TextId::PhaseRead, lang);
    case FirmwarePhase::Erase: return namedText(TextId::PhaseErase, lang);
    case FirmwarePhase::Write: return namedText(TextId::PhaseWrite, lang);
    case FirmwarePhase::Verify: return namedText(TextId::PhaseVerify, lang);
  }
  return "";
}

std::string progressLine(FirmwarePhase phase, int done, int total, std::chrono::nanoseconds elapsed, Language lang) {
  total = std::max(total, 1);
  done = std::clamp(done, 0, total);
  const int filled = done * kBarWidth / total;

  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kBarWidth - filled), '-');
  line += "] ";

  char percent[16];
  std::snprintf(percent, sizeof percent, "%3d%% ", done * 100 / total);
  // The count as wide as the total, so that the line does not jitter.
  std::string count = std::to_string(done);
  count.insert(0, std::to_string(total).size() - std::min(count.size(), std::to_string(total).size()), ' ');
  line += percent + phaseName(phase, lang) + "  " +
          namedText(TextId::ProgressBlocks, lang, {count, static_cast<long long>(total)});

  std::string rate = "?";
  std::string left = "?:??";
  if (done > 0) {
    if (elapsed.count() > 0) rate = std::to_string(static_cast<long long>(blocksPerSecond(done, elapsed) + 0.5));
    // Rounded up, so the last partial second still shows as 0:01.
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() * (total - done) / done;
    left = minutesSeconds((ms + 999) / 1000);
  }
  line += ", " + namedText(TextId::ProgressRate, lang, {rate});
  line += ", " + namedText(TextId::ProgressLeft, lang, {left});
  return line;
}

JsonObject progressObject(const JsonObject& about, FirmwarePhase phase, int done, int total,
                          std::chrono::nanoseconds elapsed) {
  // A fresh copy each time, so the fields of one update don't pile up in the next.
  JsonObject o = about;
  o.addString("phase", phaseName(phase, Language::English));
  o.addNumber("done", done);
  o.addNumber("total", total);
  // The test of total comes first because clamp needs an upper bound not below 0; 100LL makes the
  // product 64 bits wide.
  o.addNumber("percent", total > 0 ? std::clamp(done, 0, total) * 100LL / total : 0);
  o.addDecimal("blocksPerSecond", blocksPerSecond(done, elapsed), 1);
  return o;
}

}  // namespace velmo::cli
