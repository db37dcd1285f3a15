// watch against tamrin-sim over a real pty: four registers every 10 ms for 10 s, how late the rows are and the CPU they cost.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "cli/cli_options.h"
#include "cli/watch_loop.h"
#include "cli/watch_series.h"
#include "tests/support/sim_process.h"

namespace {

using namespace velmo;
using namespace velmo::cli;

// User plus system time of this process, all its threads together. RUSAGE_SELF leaves out child
// processes, so the simulator's own work is not charged to the watch.
double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Argument: the simulator's reply latency in ms (a board on USB answers in about 1 ms).
// PORTA, TMR0, ADRES (a pair) and STATUS: five byte reads a row, as velmo-cli would
// write them, CSV included (to /dev/null).
void BM_Watch4RegistersEvery10ms(benchmark::State& state) {
  velmo::test::SimProcess sim(TAMRIN_SIM, {"--chip", "1459", "--moving", "--latency-ms", std::to_string(state.range(0))});
  SerialLink link;
  link.deviceName = [&] { return sim.pty(); };
  if (!openLink(link)) {
    state.SkipWithError("cannot open the simulator's pty");
    return;
  }
  std::vector<WatchColumn> columns;
  // The parsed address is dereferenced unchecked, so each name in this list must be one that
  // parseCliAddress can read.
  for (const char* name : {"PORTA", "TMR0", "ADRES", "STATUS"}) columns.push_back(watchColumnFor(*parseCliAddress(name)));
  WatchPlan plan;
  plan.period = std::chrono::milliseconds{10};
  plan.duration = std::chrono::seconds{10};

  std::FILE* sink = std::fopen("/dev/null", "w");
  std::vector<double> lateMs;
  std::vector<double> roundMs;
  unsigned long missed = 0;
  unsigned long failed = 0;
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    // The two sample lists start afresh with each iteration, while missed, failed, cpu and wall
    // add up over all of them. With one iteration both views agree.
    lateMs.clear();
    // 10 s at one row per 10 ms makes 1000 rows; reserving them keeps reallocation out of the
    // timed callback.
    lateMs.reserve(1000);
    roundMs.clear();
    roundMs.reserve(1000);
    std::string text;
    WatchCallbacks callbacks;
    callbacks.row = [&](const WatchRow& row) {
      lateMs.push_back(static_cast<double>((row.time - row.deadline).count()) / 1000.0);
      missed += row.missed;
      text.clear();
      appendCsvRow(text, row, columns, ValueBase::Hex);
      std::fwrite(text.data(), 1, text.size(), sink);
      // Flushing after each row makes every row pay for its own write, and a failed flush is
      // reported to runWatch as false.
      return std::fflush(sink) == 0;
    };
    callbacks.failure = [&](ResultCode) { ++failed; };
    InterruptibleWait wait;
    LinkWatchDriver driver(link, wait);
    // Zero point for the round times. A row whose time is 20000 us and whose callback runs 25.5 ms
    // after this point took 5.5 ms.
    const auto start = WatchClock::now();
    // The init capture copies the first callback before the assignment replaces it; calling
    // callbacks.row by reference here would make the wrapper call itself without end.
    callbacks.row = [&, write = callbacks.row](const WatchRow& row) {
      // The row comes when its reads are done: how long the round took.
      roundMs.push_back(std::chrono::duration<double, std::milli>(WatchClock::now() - start).count() -
                        static_cast<double>(row.time.count()) / 1000.0);
      return write(row);
    };
    // CPU and wall time are sampled right around runWatch, so that opening the link and the
    // statistics below stay out of cpu_pct.
    const double cpuBefore = cpuSeconds();
    const auto wallBefore = WatchClock::now();
    runWatch(driver, columns, plan, callbacks);
    wall += std::chrono::duration<double>(WatchClock::now() - wallBefore).count();
    cpu += cpuSeconds() - cpuBefore;
  }
  std::fclose(sink);
  closeLink(link);
  // Without rows the mean would divide by zero, and back() and the percentile indexes would reach
  // into empty vectors. roundMs needs no check of its own, since the wrapper adds to it before
  // lateMs grows.
  if (lateMs.empty()) {
    state.SkipWithError("no rows");
    return;
  }

  std::vector<double> sorted = lateMs;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (double v : sorted) sum += v;
  const auto within = std::count_if(sorted.begin(), sorted.end(), [](double v) { return v <= 1.0; });
  state.counters["rows"] = static_cast<double>(sorted.size());
  state.counters["missed"] = static_cast<double>(missed);
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["late_mean_ms"] = sum / static_cast<double>(sorted.size());
  // Integer division keeps the index below the size: 1000 rows give index 990, 1 row gives index
  // 0.
  state.counters["late_p99_ms"] = sorted[sorted.size() * 99 / 100];
  state.counters["late_max_ms"] = sorted.back();
  state.counters["within_1ms_pct"] = 100.0 * static_cast<double>(within) / static_cast<double>(sorted.size());
  std::sort(roundMs.begin(), roundMs.end());
  state.counters["round_p50_ms"] = roundMs[roundMs.size() / 2];
  state.counters["round_p99_ms"] = roundMs[roundMs.size() * 99 / 100];
  state.counters["round_max_ms"] = roundMs.back();
  state.counters["cpu_pct"] = 100.0 * cpu / wall;
}
// One iteration is already a complete 10 s watch, so the library must not choose the count itself.
BENCHMARK(BM_Watch4RegistersEvery10ms)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
