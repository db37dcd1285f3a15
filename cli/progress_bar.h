// The progress of program, verify and read-back on standard error: a line redrawn on a terminal, or JSON objects.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "base/language.h"
#include "cli/json_output.h"
#include "firmware/firmware_session.h"

namespace velmo::cli {

// "erase", "write", "verify", "read"; German "löschen", "schreiben", "vergleichen", "lesen".
const char* phaseName(FirmwarePhase phase, Language lang);

// The line without its carriage return, e.g.
// "[##########--------------]  42% write  101/241 blocks, 230 blocks/s, 0:01 left".
// Rate and time left come from the pace so far; both unknown before the first block.
std::string progressLine(FirmwarePhase phase, int done, int total, std::chrono::nanoseconds elapsed, Language lang);

// The same as one JSON object: the fields of `about` (port, command), then
// phase (in English), done, total, percent and blocksPerSecond.
JsonObject progressObject(const JsonObject& about, FirmwarePhase phase, int done, int total,
                          std::chrono::nanoseconds elapsed);

// Redraws its line in place on each update and wipes it when done (Terminal),
// or writes one JSON object per update (Json), or nothing (Off: standard
// error not a terminal, --quiet, or -v, whose trace would break the line).
class ProgressBar {
 public:
  enum class Style { Off, Terminal, Json };
  ProgressBar(std::FILE* stream, Style style, Language lang, JsonObject about = {});
  ~ProgressBar() { finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void phase(FirmwarePhase phase) { phase_ = phase; }
  void update(int done, int total);
  // Wipes the line, so that the message that follows stands alone.
  void finish();

 private:
  std::FILE* stream_;
  Style style_;
  Language lang_;
  JsonObject about_;
  FirmwarePhase phase_ = FirmwarePhase::Read;
  std::chrono::steady_clock::time_point start_;
  std::size_t shownWidth_ = 0;  // characters on the line now
};

}  // namespace velmo::cli
