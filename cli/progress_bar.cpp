// Draws the progress of program, verify and read-back on standard error, as text or as JSON.
#include "cli/progress_bar.h"

#include <algorithm>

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

const char* phaseName(FirmwarePhase phase, Language lang) {
  const bool de = lang == Language::German;
  switch (phase) {
    case FirmwarePhase::Read: return de ? "lesen" : "read";
    case FirmwarePhase::Erase: return de ? "l\xC3\xB6schen" : "erase";
    case FirmwarePhase::Write: return de ? "schreiben" : "write";
    case FirmwarePhase::Verify: return de ? "vergleichen" : "verify";
  }
  return "";
}

std::string progressLine(FirmwarePhase phase, int done, int total, std::chrono::nanoseconds elapsed, Language lang) {
  const bool de = lang == Language::German;
  // A total of 0 becomes 1, which keeps the divisions below defined. Clamping done then keeps the
  // filled part within 0 to 24, so neither cast to size_t sees a negative number.
  total = std::max(total, 1);
  done = std::clamp(done, 0, total);
  // Rounds down, so the bar is full only when done equals total: 101 of 241 gives 2424 / 241, ten
  // marks.
  const int filled = done * kBarWidth / total;

  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kBarWidth - filled), '-');
  line += "] ";

  char count[96];
  // done is padded to the digits of total, "  7/241", so the text after it holds still. The
  // literal is split because the c of "cke" would otherwise count as part of the hex escape.
  std::snprintf(count, sizeof count, "%3d%% %s  %*d/%d %s", done * 100 / total, phaseName(phase, lang),
                static_cast<int>(std::to_string(total).size()), done, total, de ? "Bl\xC3\xB6" "cke" : "blocks");
  line += count;

  std::string rate = "?";
  std::string left = "?:??";
  // The remaining blocks are taken at the average pace so far: 101 of 241 blocks in 440 ms leave
  // 440 * 140 / 101 = 609 ms, shown as 0:01.
  if (done > 0) {
    if (elapsed.count() > 0) rate = std::to_string(static_cast<long long>(blocksPerSecond(done, elapsed) + 0.5));
    // Rounded up, so the last partial second still shows as 0:01.
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() * (total - done) / done;
    left = minutesSeconds((ms + 999) / 1000);
  }
  line += ", " + rate + (de ? " Bl\xC3\xB6" "cke/s" : " blocks/s");
  line += de ? ", noch " + left : ", " + left + " left";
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

ProgressBar::ProgressBar(std::FILE* stream, Style style, Language lang, JsonObject about)
    : stream_(stream), style_(style), lang_(lang), about_(std::move(about)), start_(std::chrono::steady_clock::now()) {}

void ProgressBar::update(int done, int total) {
  if (style_ == Style::Off) return;
  const std::chrono::nanoseconds elapsed = std::chrono::steady_clock::now() - start_;
  if (style_ == Style::Json) {
    writeJsonLine(stream_, progressObject(about_, phase_, done, total, elapsed));
    return;
  }
  const std::string line = progressLine(phase_, done, total, elapsed, lang_);
  // Spaces cover what a longer line before left behind.
  const std::size_t pad = shownWidth_ > line.size() ? shownWidth_ - line.size() : 0;
  std::fprintf(stream_, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
  // The line has no newline that could push it out of a buffered stream.
  std::fflush(stream_);
  shownWidth_ = line.size();
}

void ProgressBar::finish() {
  // The width is 0 before the first line and after a wipe, so the destructor's call after an
  // explicit finish writes nothing.
  if (style_ != Style::Terminal || shownWidth_ == 0) return;
  std::fprintf(stream_, "\r%*s\r", static_cast<int>(shownWidth_), "");
  std::fflush(stream_);
  shownWidth_ = 0;
}

}  // namespace velmo::cli
