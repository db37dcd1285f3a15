// Probing candidate ports as `velmo-cli ports` does: 8 tamrin-sim ptys, 6 of them silent, all at once and one after another.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/port_probe.h"
#include "link/serial_link.h"
#include "tests/support/sim_process.h"

namespace {

// Two boards that answer and six whose boot loader never does, each behind its own pty.
struct Boards {
  Boards() {
    for (int i = 0; i < 8; ++i) {
      sims.push_back(std::make_unique<velmo::test::SimProcess>(
          TAMRIN_SIM, i < 2 ? std::vector<std::string>{"--chip", "1459"} : std::vector<std::string>{"--no-reply-from", "1"}));
      velmo::PortCandidate c;
      c.device = sims.back()->pty();
      c.name = c.device;
      candidates.push_back(c);
    }
  }
  bool ok() const {
    for (const auto& s : sims)
      if (s->pty().empty()) return false;
    return true;
  }
  std::vector<std::unique_ptr<velmo::test::SimProcess>> sims;
  std::vector<velmo::PortCandidate> candidates;
};

using Clock = std::chrono::steady_clock;

void report(benchmark::State& state, const std::vector<velmo::PortProbe>& last, Clock::duration spent) {
  state.counters["answering"] = velmo::answeringCount(last);
  // How many transfer time-outs one round took: about 1 when the probes run together.
  const double msPerRound =
      std::chrono::duration<double, std::milli>(spent).count() / static_cast<double>(std::max<long>(1, state.iterations()));
  state.counters["probe_timeouts"] = msPerRound / velmo::kTransferTimeoutMs;
}

// What `ports` does: the holder scan of /proc, then every candidate on a thread of its own.
void BM_ProbeEightPortsAtOnce(benchmark::State& state) {
  Boards boards;
  if (!boards.ok()) {
    state.SkipWithError("tamrin-sim did not start");
    return;
  }
  std::vector<velmo::PortProbe> last;
  const auto start = Clock::now();
  for (auto _ : state) {
    last = velmo::probePorts(boards.candidates);
    benchmark::DoNotOptimize(last.data());
  }
  report(state, last, Clock::now() - start);
}
BENCHMARK(BM_ProbeEightPortsAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same candidates probed one after another, for comparison.
void BM_ProbeEightPortsOneByOne(benchmark::State& state) {
  Boards boards;
  if (!boards.ok()) {
    state.SkipWithError("tamrin-sim did not start");
    return;
  }
  std::vector<velmo::PortProbe> last;
  const auto start = Clock::now();
  for (auto _ : state) {
    last.clear();
    for (const velmo::PortCandidate& c : boards.candidates) last.push_back(velmo::probePorts({c}).front());
    benchmark::DoNotOptimize(last.data());
  }
  report(state, last, Clock::now() - start);
}
BENCHMARK(BM_ProbeEightPortsOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
