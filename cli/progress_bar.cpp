// Draws the progress of program, verify and read-back on standard error.
#include "cli/progress_bar.h"

#include <algorithm>

namespace velmo::cli {

namespace {

constexpr int kBarWidth = 24;

std::string minutesSeconds(long long seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", seconds / 60, seconds % 60);
  return buf;
}

}  // namespace

std::string progressLine(int done, int total, std::chrono::milliseconds elapsed, Language lang) {
  total = std::max(total, 1);
  done = std::clamp(done, 0, total);
  const int filled = done * kBarWidth / total;

  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kBarWidth - filled), '-');
  line += "] ";

  char count[48];
  std::snprintf(count, sizeof count, "%*d/%d %s", static_cast<int>(std::to_string(total).size()), done, total,
                lang == Language::German ? "Bl\xC3\xB6" "cke" : "blocks");
  line += count;

  std::string left = "?:??";
  if (done > 0) {
    // Rounded up, so the last partial second still shows as 0:01.
    const long long ms = elapsed.count() * (total - done) / done;
    left = minutesSeconds((ms + 999) / 1000);
  }
  line += lang == Language::German ? ", noch " + left : ", " + left + " left";
  return line;
}

ProgressBar::ProgressBar(std::FILE* stream, bool enabled, Language lang)
    : stream_(stream), enabled_(enabled), lang_(lang), start_(std::chrono::steady_clock::now()) {}

void ProgressBar::update(int done, int total) {
  if (!enabled_) return;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
  const std::string line = progressLine(done, total, elapsed, lang_);
  // Spaces cover what a longer line before left behind.
  const std::size_t pad = shownWidth_ > line.size() ? shownWidth_ - line.size() : 0;
  std::fprintf(stream_, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
  std::fflush(stream_);
  shownWidth_ = line.size();
}

void ProgressBar::finish() {
  if (!enabled_ || shownWidth_ == 0) return;
  std::fprintf(stream_, "\r%*s\r", static_cast<int>(shownWidth_), "");
  std::fflush(stream_);
  shownWidth_ = 0;
}

}  // namespace velmo::cli
