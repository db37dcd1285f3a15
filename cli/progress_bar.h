// A one-line progress bar on a terminal: blocks done of total and the time left.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "base/language.h"

namespace velmo::cli {

// The line without its carriage return, e.g. "[######--------------]  96/241 blocks, 0:03 left".
// The time left is estimated from the pace so far; unknown before the first block.
std::string progressLine(int done, int total, std::chrono::milliseconds elapsed, Language lang);

// Redraws its line in place on each update and wipes it when done. Draws
// nothing when disabled (standard error not a terminal, or --quiet).
class ProgressBar {
 public:
  ProgressBar(std::FILE* stream, bool enabled, Language lang);
  ~ProgressBar() { finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(int done, int total);
  // Wipes the line, so that the message that follows stands alone.
  void finish();

 private:
  std::FILE* stream_;
  bool enabled_;
  Language lang_;
  std::chrono::steady_clock::time_point start_;
  std::size_t shownWidth_ = 0;  // characters on the line now
};

}  // namespace velmo::cli
