// libFuzzer target for the HEX reader: no crash, results and lines in range, words kept to 14 bits, and
// every file it accepts survives a write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/result_code.h"
#include "firmware/hex_reader.h"
#include "firmware/hex_writer.h"

namespace {

using namespace velmo;

// Input: hexOptions byte, chip byte (odd: a PIC16F1459 is identified), then the file.
bool knownResult(ResultCode r) {
  switch (r) {
    case rc::kSuccessful: case rc::kHexChecksum: case rc::kHexLineTooLong: case rc::kHexBadDigit:
    case rc::kHexNoData: case -rc::kBootLoaderArea: case rc::kHexMalformedRecord: case rc::kUnexpectedConfig:
    case rc::kTooMuchFlash: case rc::kUnmatchedDeviceId: case rc::kUnmatchedConfig:
      return true;
    default:
      return false;
  }
}

class TextOut : public HexOutput {
 public:
  bool writeLine(const char* line, std::size_t n) override {
    text.append(line, n);
    return true;
  }
  std::string text;
};

void probed(FlashImage& image) {
  image.configWords[kDeviceIdWord] = 0x3023;
  image.configWords[kConfig1Word] = 0x3FE4;
  image.configWords[kConfig2Word] = 0x1FFF;
}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t hexOptions = data[0];
  const std::uint8_t variant = (data[1] & 1) ? 9 : 0;
  const std::uint8_t* begin = data + 2;
  const std::uint8_t* end = data + size;

  FlashImage image;
  probed(image);
  int line = 1;
  const ResultCode r = parseHex(HexCursor{begin, end}, hexOptions, variant, image, line);
  require(knownResult(r));
  int lineFeeds = 0;
  for (const std::uint8_t* p = begin; p != end; ++p) lineFeeds += *p == '\n';
  require(line >= 1 && line <= 1 + lineFeeds);
  for (auto w : image.programWords) require(w <= 0x3FFF);
  for (std::size_t k = 0; k < kUserIdWords; ++k) require(image.configWords[k] <= 0x3FFF);
  require(image.configWords[kDeviceIdWord] == 0x3023 && image.configWords[kConfig2Word] == 0x1FFF);
  if (r != 0) return 0;

  // Boot loader, user IDs, gaps kept: everything the reader stored is written.
  FlashImage written = image;
  TextOut out;
  require(writeHexFile(out, 0x25, written));
  FlashImage again;
  probed(again);
  int line2 = 1;
  const auto* text = reinterpret_cast<const std::uint8_t*>(out.text.data());
  require(parseHex(HexCursor{text, text + out.text.size()}, 0x01, 0, again, line2) == 0);
  require(again.programWords == image.programWords);
  for (std::size_t k = 0; k < kUserIdWords; ++k) require(again.configWords[k] == image.configWords[k]);
  return 0;
}
