// Content for the output file's tests: lines as the HEX writer gives them, and more of them than one buffer holds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "base/output_file.h"

namespace velmo::test {

// Lines of 64 bytes, three and a half buffers of them: four writes.
inline std::string bigContent() {
  std::string text;
  for (int i = 0; text.size() < 3 * OutputFile::kBufferBytes + OutputFile::kBufferBytes / 2; ++i) {
    std::string line = ":" + std::to_string(i);
    line.resize(62, 'A');
    text += line + "\r\n";
  }
  return text;
}

// Writes the text 64 bytes at a time; false at the first write that fails.
inline bool writeInLines(OutputFile& file, const std::string& text) {
  for (std::size_t at = 0; at < text.size(); at += 64)
    if (!file.write(text.data() + at, std::min<std::size_t>(64, text.size() - at))) return false;
  return true;
}

}  // namespace velmo::test
