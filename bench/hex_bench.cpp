// HEX load and write of a full 16 KB image (all 8192 program words in use), per file.
#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "firmware/hex_reader.h"
#include "firmware/hex_writer.h"

namespace {

using namespace velmo;

// Times the HEX reader and writer on one fixed image, both through a temporary file and purely in
// memory, so that file-system cost can be told from parsing and formatting. Each benchmark
// prepares its image and input before the timed loop and turns bytes per pass into throughput
// afterwards. The argument, 16 or 32, selects the record length through the save options.
FlashImage fullImage() {
  FlashImage image;
  // The mask keeps each word to 14 bits: word 0 is 7, word 1 is 760, and word 22 wraps from 16573
  // to 189. The values repeat from run to run, so timings compare.
  for (std::size_t w = 0; w < kProgramWords; ++w) image.programWords[w] = static_cast<std::uint16_t>((w * 0x2F1 + 7) & 0x3FFF);
  image.configWords[0] = 0x0001;
  return image;
}

// Collects the lines in a string, which gives the writer a target without disk access and the
// parser its input.
class TextOut : public HexOutput {
 public:
  bool writeLine(const char* line, std::size_t n) override {
    text.append(line, n);
    return true;
  }
  std::string text;
};

// Whole program memory including the boot loader, user IDs; 16- or 32-byte records.
std::uint8_t saveOptionsFor(const benchmark::State& state) { return state.range(0) == 32 ? 0xA7 : 0x27; }

std::string tempPath(const char* name) {
  // The process ID keeps two benchmark processes running at once from sharing a file.
  return (std::filesystem::temp_directory_path() / (std::string("velmo-bench-") + std::to_string(getpid()) + name))
      .string();
}

void BM_LoadHexFile(benchmark::State& state) {
  FlashImage image = fullImage();
  const std::string path = tempPath(".hex");
  if (saveHexFile(path, image, saveOptionsFor(state)) != rc::kOk) {
    state.SkipWithError("cannot write the file");
    return;
  }
  // Taken while the file still exists; it is removed before the throughput is reported.
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
  FlashImage loaded;
  int line = 0;
  for (auto _ : state) {
    ResultCode r = loadHexFile(path, 0x01, 0, loaded, line);
    benchmark::DoNotOptimize(r);
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["lines"] = line;
}
BENCHMARK(BM_LoadHexFile)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_ParseHexInMemory(benchmark::State& state) {
  FlashImage image = fullImage();
  TextOut out;
  writeHexFile(out, saveOptionsFor(state), image);
  // Points into out.text, which must stay unmodified while the loop parses it.
  const auto* p = reinterpret_cast<const std::uint8_t*>(out.text.data());
  FlashImage loaded;
  for (auto _ : state) {
    // Starts again at 1 on each pass, since the parser takes it by reference.
    int line = 1;
    ResultCode r = parseHex(HexCursor{p, p + out.text.size()}, 0x01, 0, loaded, line);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.text.size()));
}
BENCHMARK(BM_ParseHexInMemory)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_WriteHexFileInMemory(benchmark::State& state) {
  FlashImage image = fullImage();
  TextOut out;
  // Reserved up front so that growing the string is not timed for output up to 64 KiB.
  out.text.reserve(64 * 1024);
  for (auto _ : state) {
    // Without this the text would pile up over the passes, and the size used below would no longer
    // be that of one file.
    out.text.clear();
    benchmark::DoNotOptimize(writeHexFile(out, saveOptionsFor(state), image));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.text.size()));
}
BENCHMARK(BM_WriteHexFileInMemory)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_SaveHexFile(benchmark::State& state) {
  FlashImage image = fullImage();
  const std::string path = tempPath("-save.hex");
  for (auto _ : state) {
    if (saveHexFile(path, image, saveOptionsFor(state)) != rc::kOk) {
      state.SkipWithError("cannot write the file");
      // Leaves the loop instead of returning, so the temporary file is still removed below.
      break;
    }
  }
  // With an error code, the size query and the removal do not throw if the failed save left no
  // file.
  std::error_code ec;
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path, ec));
  std::filesystem::remove(path, ec);
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_SaveHexFile)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
