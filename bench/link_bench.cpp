// Round trips per second of one transact against tamrin-sim over a real pty.
#include <string>

#include <benchmark/benchmark.h>

#include "link/bootloader.h"
#include "tests/support/sim_process.h"

namespace {

// Argument: the simulator's reply latency in ms (0: the link's own cost).
void BM_TransactReadByte(benchmark::State& state) {
  velmo::test::SimProcess sim(TAMRIN_SIM, {"--chip", "1459", "--latency-ms", std::to_string(state.range(0))});
  velmo::SerialLink link;
  // sim is declared before link and so destroyed after it, which keeps the reference held by this
  // lambda valid for as long as link exists.
  link.deviceName = [&] { return sim.pty(); };
  if (!velmo::openLink(link)) {
    state.SkipWithError("cannot open the simulator's pty");
    return;
  }
  for (auto _ : state) {
    int v = velmo::readByte(link, 0x8200);
    // Any byte from 0 to 255 is a good result, 0 included; a negative value is the failure sign.
    // The break has to follow SkipWithError, which does not leave the loop by itself.
    if (v < 0) {
      state.SkipWithError("transact failed");
      break;
    }
    benchmark::DoNotOptimize(v);
  }
  state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Real time is what counts here: the thread spends a round trip largely waiting for the reply,
// which CPU time would leave out.
BENCHMARK(BM_TransactReadByte)->Arg(0)->Arg(1)->UseRealTime()->MinTime(1.0);

void BM_ReadBlock(benchmark::State& state) {
  velmo::test::SimProcess sim(TAMRIN_SIM, {"--chip", "1459"});
  velmo::SerialLink link;
  link.deviceName = [&] { return sim.pty(); };
  std::uint8_t block[64];
  for (auto _ : state) {
    if (velmo::readBlock(link, 0x0200, block) != 1) {
      state.SkipWithError("block read failed");
      break;
    }
  }
  state.counters["blocks_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadBlock)->UseRealTime()->MinTime(1.0);

// What the start of a command costs: open the port, get the first reply
// (the probe's byte read), close. Argument 1: the open listens out a reply
// time for a stale reply, as every command does; 0: without that wait, the
// cost of the open and the first round trip alone. The difference is what
// starting on a clean line adds to every command.
void BM_CommandStart(benchmark::State& state) {
  velmo::test::SimProcess sim(TAMRIN_SIM, {"--chip", "1459"});
  velmo::SerialLink link;
  link.deviceName = [&] { return sim.pty(); };
  if (state.range(0) == 0) link.startDrain = velmo::kProbeOnlyDrain;
  for (auto _ : state) {
    if (!velmo::openLink(link) || velmo::readByte(link, 0x8200) < 0) {
      state.SkipWithError("the simulator did not answer");
      break;
    }
    velmo::closeLink(link);
  }
}
BENCHMARK(BM_CommandStart)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
