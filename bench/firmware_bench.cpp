// Program, verify and read-back against tamrin-sim with 1 ms latency, each against its floor of round trips × 1 ms;
// re-programming an unchanged chip with skipUnchanged against the read-back.
#include <chrono>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "firmware/option_bits.h"
#include "firmware/programming.h"
#include "firmware/read_back.h"
#include "firmware/verify.h"
#include "link/port_backend.h"
#include "tests/support/sim_process.h"

namespace {

using namespace velmo;
constexpr double kLatencyMs = 1.0;

// The system port, counting every write: each request (or data phase) is one
// round trip with the boot loader.
class CountingPort : public PortBackend {
 public:
  bool open(const std::string& device) override { return inner_->open(device); }
  bool close() override { return inner_->close(); }
  bool isOpen() const override { return inner_->isOpen(); }
  std::size_t write(const std::uint8_t* d, std::size_t n, int t) override {
    ++roundTrips;
    return inner_->write(d, n, t);
  }
  std::size_t read(std::uint8_t* d, std::size_t n, int t) override { return inner_->read(d, n, t); }
  std::size_t discardInput(const DrainTimes& times) override { return inner_->discardInput(times); }
  OpenFailure lastOpenFailure() const override { return inner_->lastOpenFailure(); }
  long roundTrips = 0;

 private:
  std::unique_ptr<PortBackend> inner_ = makeSystemPort();
};


// Every application word in use, so every block has a data phase.
FlashImage fullApplication() {
  FlashImage image;
  for (std::size_t w = kBootLoaderWords; w < kProgramWords; ++w)
    image.programWords[w] = static_cast<std::uint16_t>((w * 0x2F1 + 7) & 0x3FFF);
  return image;
}

struct Rig {
  test::SimProcess sim{TAMRIN_SIM, {"--chip", "1459", "--latency-ms", "1"}};
  SerialLink link;
  CountingPort* port;
  FlashImage image = fullApplication();
  std::uint8_t chipVariant = 9;
  int hexLine = 0;
  FirmwareSession session{link, image, chipVariant, hexLine};
  Rig() {
    auto p = std::make_unique<CountingPort>();
    port = p.get();
    link.port = std::move(p);
    link.deviceName = [this] { return sim.pty(); };
    // Opened here, so that the runs time the blocks, not the wait of the open for a stale reply.
    openLink(link);
  }
};

// Reports the wall time per run against the floor the round trips set.
template <typename Op>
void runAgainstFloor(benchmark::State& state, Rig& rig, Op op) {
  double seconds = 0;
  long trips = 0;
  for (auto _ : state) {
    const long before = rig.port->roundTrips;
    auto start = std::chrono::steady_clock::now();
    if (!op()) {
      state.SkipWithError("operation failed");
      return;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    trips += rig.port->roundTrips - before;
  }
  const double runs = static_cast<double>(state.iterations());
  const double floorMs = static_cast<double>(trips) / runs * kLatencyMs;
  const double tookMs = seconds / runs * 1000.0;
  state.counters["round_trips"] = static_cast<double>(trips) / runs;
  state.counters["floor_ms"] = floorMs;
  state.counters["took_ms"] = tookMs;
  state.counters["over_floor_%"] = (tookMs / floorMs - 1.0) * 100.0;
}

void BM_ProgramFullApplication(benchmark::State& state) {
  Rig rig;
  // Everything but reading a file and starting the application; with the
  // read-back after writing.
  const std::uint8_t options = 0xFF & ~opt::kProgramReadHex & ~opt::kProgramStartApplication;
  runAgainstFloor(state, rig, [&] { return programChip(rig.session, options, "").code == rc::kOk; });
}
BENCHMARK(BM_ProgramFullApplication)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_VerifyFullApplication(benchmark::State& state) {
  Rig rig;
  const std::uint8_t writeOnly = opt::kProgramWriteFlash | opt::kProgramEraseUnused;
  if (programChip(rig.session, writeOnly, "").code != rc::kOk) {
    state.SkipWithError("programming failed");
    return;
  }
  // Every application word, blank or not; the configuration block is not compared.
  const std::uint8_t options = opt::kVerifyFlash | opt::kVerifyBlankWords;
  runAgainstFloor(state, rig, [&] { return verifyChip(rig.session, options, "").code == rc::kSuccessful; });
}
BENCHMARK(BM_VerifyFullApplication)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Programming a chip that already holds the image with skipUnchanged: it
// reads the 240 application blocks and writes none. Beside it, in the same
// rig, the whole-chip read-back (257 blocks) that it is measured against.
void BM_ReprogramUnchangedSkipped(benchmark::State& state) {
  Rig rig;
  const std::uint8_t options = 0xFF & ~opt::kProgramReadHex & ~opt::kProgramStartApplication;
  if (programChip(rig.session, options, "").code != rc::kOk) {
    state.SkipWithError("programming failed");
    return;
  }
  FlashImage readImage;
  FirmwareSession readSession{rig.link, readImage, rig.chipVariant, rig.hexLine};
  double skipSeconds = 0;
  double readSeconds = 0;
  long trips = 0;
  for (auto _ : state) {
    const long before = rig.port->roundTrips;
    auto start = std::chrono::steady_clock::now();
    const FirmwareOutcome o = programChip(rig.session, options, "", ProgramChoices{true});
    skipSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    trips += rig.port->roundTrips - before;
    if (o.code != rc::kOk || o.blocksSkipped != 240 || o.blocksWritten + o.blocksErased != 0) {
      state.SkipWithError("a block was written");
      return;
    }
    state.PauseTiming();
    start = std::chrono::steady_clock::now();
    if (readChip(readSession) != rc::kOk) {
      state.SkipWithError("read-back failed");
      return;
    }
    readSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["round_trips"] = static_cast<double>(trips) / runs;
  state.counters["took_ms"] = skipSeconds / runs * 1000.0;
  state.counters["readback_ms"] = readSeconds / runs * 1000.0;
  state.counters["vs_readback"] = skipSeconds / readSeconds;
}
BENCHMARK(BM_ReprogramUnchangedSkipped)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReadBackWholeChip(benchmark::State& state) {
  Rig rig;
  runAgainstFloor(state, rig, [&] { return readChip(rig.session) == rc::kOk; });
}
BENCHMARK(BM_ReadBackWholeChip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
