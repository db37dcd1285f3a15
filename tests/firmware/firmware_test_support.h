// Test helpers for the firmware core: HEX records, a private temp folder, captured output lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "firmware/hex_writer.h"
#include "tests/support/hex_record.h"
#include "tests/support/temp_dir.h"

namespace velmo::test {

inline const std::string kEnd = ":00000001FF";
inline const std::string kConfigSpace = ":020000040001F9";

// A few program words and the configuration records: eight lines, in one write.
inline FlashImage smallImage() {
  FlashImage image;
  for (std::uint16_t i = 0; i < 20; ++i) image.programWords[0x200 + i] = static_cast<std::uint16_t>(0x1000 + i);
  image.configWords[0] = 0x0001;
  image.configWords[6] = 0x3023;
  return image;
}



// Collects the writer's lines (without CR LF) and can refuse the n-th one.
class CapturedLines : public HexOutput {
 public:
  explicit CapturedLines(int failAtLine = 0) : failAt_(failAtLine) {}
  bool writeLine(const char* line, std::size_t n) override {
    ++calls;
    if (calls == failAt_) return false;
    std::string s(line, n);
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0) s.resize(s.size() - 2);
    else s += "<no CR LF>";
    lines.push_back(s);
    return true;
  }
  std::vector<std::string> lines;
  int calls = 0;

 private:
  int failAt_;
};

}  // namespace velmo::test
