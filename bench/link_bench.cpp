// Round trips per second of one transact against tamrin-sim over a real pty.
#include <csignal>
#include <cstdio>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "link/bootloader.h"

namespace {

// Starts tamrin-sim with the given extra arguments; its first line is the pty.
struct Simulator {
  pid_t pid = -1;
  std::string pty;
  explicit Simulator(const std::string& args) {
    std::string cmd = std::string("exec ") + TAMRIN_SIM + " " + args;
    int out[2];
    if (pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') pty += c;
    close(out[0]);
  }
  ~Simulator() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

void BM_TransactReadByte(benchmark::State& state) {
  Simulator sim("--chip 1459");
  velmo::SerialLink link;
  link.deviceName = [&] { return sim.pty; };
  if (!velmo::openLink(link)) {
    state.SkipWithError("cannot open the simulator's pty");
    return;
  }
  for (auto _ : state) {
    int v = velmo::readByte(link, 0x8200);
    if (v < 0) {
      state.SkipWithError("transact failed");
      break;
    }
    benchmark::DoNotOptimize(v);
  }
  state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TransactReadByte)->UseRealTime()->MinTime(1.0);

void BM_ReadBlock(benchmark::State& state) {
  Simulator sim("--chip 1459");
  velmo::SerialLink link;
  link.deviceName = [&] { return sim.pty; };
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

}  // namespace

BENCHMARK_MAIN();
