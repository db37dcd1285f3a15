// velmo-cli's gang: a full application programmed into 1, 4, 8 and 16 tamrin-sim chips at 1 ms latency at once, in-process and as whole velmo-cli processes, the speed-up over one board and the CPU it costs; the shared file parsed per board against a copied image.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "cli/commands.h"
#include "cli/gang.h"
#include "firmware/file_io.h"
#include "firmware/hex_reader.h"
#include "firmware/hex_writer.h"
#include "tests/support/sim_process.h"

namespace {

using namespace velmo;
using namespace velmo::cli;
using Clock = std::chrono::steady_clock;

constexpr int kMostBoards = 16;

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// User and system time of another process so far (/proc/PID/stat, fields 14 and 15).
double processCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = close + 2; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += text[i];
    }
  }
  // fields[0] is field 3 (state): utime is field 14, stime 15.
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Every application word in use, so that every block has a data phase.
FlashImage fullApplication() {
  FlashImage image;
  for (std::size_t w = kBootLoaderWords; w < kProgramWords; ++w)
    image.programWords[w] = static_cast<std::uint16_t>((w * 0x2F1 + 7) & 0x3FFF);
  return image;
}

std::string fullApplicationFile() {
  static const std::string path = [] {
    const std::string p =
        (std::filesystem::temp_directory_path() / ("velmo-gang-bench-" + std::to_string(getpid()) + ".hex")).string();
    FlashImage image = fullApplication();
    saveHexFile(p, image, 0x00);
    return p;
  }();
  return path;
}

// Sixteen chips, started once for every run.
std::vector<std::unique_ptr<test::SimProcess>>& sims() {
  static std::vector<std::unique_ptr<test::SimProcess>> all = [] {
    std::vector<std::unique_ptr<test::SimProcess>> v;
    for (int i = 0; i < kMostBoards; ++i)
      v.push_back(std::make_unique<test::SimProcess>(TAMRIN_SIM, std::vector<std::string>{"--chip", "1459", "--latency-ms", "1"}));
    return v;
  }();
  return all;
}

// A gang run as velmo-cli makes it: quiet, all output thrown away.
struct GangRun {
  CliOptions options;
  std::vector<PortSelector> selectors;
  std::FILE* sink = std::fopen("/dev/null", "w");
  std::unique_ptr<Output> output;
  std::unique_ptr<CliContext> base;
  bool ok = false;

  explicit GangRun(int boards) {
    std::vector<std::string> args;
    for (int i = 0; i < boards; ++i) {
      const std::string& pty = sims()[static_cast<std::size_t>(i)]->pty();
      if (pty.empty()) return;
      args.insert(args.end(), {"--port", pty});
      selectors.push_back(*parsePortSelector(pty));
    }
    args.insert(args.end(), {"-q", "--program-options", "0x7F", "program", fullApplicationFile()});
    std::string error;
    if (sink == nullptr || !parseCommandLine(args, options, error)) return;
    OutputSettings settings;
    settings.out = sink;
    settings.err = sink;
    settings.quiet = true;
    output = std::make_unique<Output>(settings);
    base = std::make_unique<CliContext>(options, *output);
    base->config.setOptionDefaults();
    base->config.programOptions = *options.programOptions;
    ok = true;
  }
  ~GangRun() {
    if (sink != nullptr) std::fclose(sink);
  }
  GangRun(const GangRun&) = delete;
  GangRun& operator=(const GangRun&) = delete;

  // Seconds the run took, or a negative number when a board failed.
  double run() {
    const auto start = Clock::now();
    const int status = runGang(*base, selectors);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    return status == 0 ? s : -1;
  }
};

// The command line of `velmo-cli` programming the first `boards` chips.
std::vector<std::string> gangArguments(int boards) {
  std::vector<std::string> args;
  for (int i = 0; i < boards; ++i) args.insert(args.end(), {"--port", sims()[static_cast<std::size_t>(i)]->pty()});
  args.insert(args.end(), {"-q", "--program-options", "0x7F", "program", fullApplicationFile()});
  return args;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// One velmo-cli process, its output thrown away: the wall time from its start
// until it was reaped, and its user and system time as the kernel counted
// them. A negative wall time when it could not be run or did not exit 0.
struct ProcessRun {
  double wall = -1;
  double cpu = 0;
};

ProcessRun runVelmoCli(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(VELMO_CLI)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  ProcessRun run;
  const auto start = Clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, VELMO_CLI, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
  run.wall = wall;
  run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return run;
}

double simCpuSeconds(int boards) {
  double s = 0;
  for (int i = 0; i < boards; ++i) s += processCpuSeconds(sims()[static_cast<std::size_t>(i)]->pid());
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The figures of a gang run: N boards in the time one takes would be a
// speed-up of N (the goal is 0.9 N or more); the cores busy on average while
// N boards run, velmo-cli's and the simulators' together.
void reportGang(benchmark::State& state, int boards, const std::vector<double>& speedups, double wall,
                double cliCpu, double simCpu) {
  const double runs = static_cast<double>(state.iterations());
  state.counters["boards"] = boards;
  state.counters["boards_per_s"] = boards * runs / wall;
  state.counters["speedup"] = median(speedups);
  state.counters["speedup_min"] = *std::min_element(speedups.begin(), speedups.end());
  state.counters["cli_cores"] = cliCpu / wall;
  state.counters["cli_cpu_ms_per_board"] = cliCpu / runs / boards * 1000.0;
  state.counters["sims_cores"] = simCpu / wall;
}

// How both gang benchmarks run, so that their figures compare: 1, 4, 8 and
// 16 boards, five paired runs each, timed by the benchmark itself.
void gangRuns(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
}

// What `velmo-cli --port P1 ... --port PN --program-options 0x7F program FULL.hex`
// does, in-process: probe, write and read back all 240 application blocks
// on every board, without starting the application (so the next run finds
// the boot loader again). Each iteration first times board 1 alone, then the
// N boards; the speed-up is N times the one board's time over the N boards'
// time, pair by pair (so that the machine's drift between them cancels), and
// its median is reported. The benchmark's time is the N boards' alone.
void BM_GangProgramFullApplication(benchmark::State& state) {
  const int boards = static_cast<int>(state.range(0));
  GangRun one(1);
  GangRun all(boards);
  if (!one.ok || !all.ok) {
    state.SkipWithError("tamrin-sim did not start");
    return;
  }
  std::vector<double> speedups;
  double wall = 0;
  double cliCpu = 0;
  double simCpu = 0;
  for (auto _ : state) {
    const double alone = boards > 1 ? one.run() : 0;
    const double simBefore = simCpuSeconds(boards);
    const double cpuBefore = cpuSeconds();
    const double together = all.run();
    cliCpu += cpuSeconds() - cpuBefore;
    simCpu += simCpuSeconds(boards) - simBefore;
    if (alone < 0 || together < 0) {
      state.SkipWithError("a board failed");
      return;
    }
    state.SetIterationTime(together);
    wall += together;
    speedups.push_back(boards > 1 ? boards * alone / together : 1.0);
  }
  reportGang(state, boards, speedups, wall, cliCpu, simCpu);
}
BENCHMARK(BM_GangProgramFullApplication)->Apply(gangRuns);

// The same as whole processes: `velmo-cli --port P1 ... --port PN -q
// --program-options 0x7F program FULL.hex` started, run and reaped, so that
// its own start-up (options, settings, reading and parsing the file once, the
// threads) counts, as it does for a script. Paired as above: one board's
// process, then the N boards' process. velmo-cli's CPU is the kernel's
// account of the reaped process; the simulators' is theirs over the N boards' run.
void BM_GangWholeProcess(benchmark::State& state) {
  const int boards = static_cast<int>(state.range(0));
  for (int i = 0; i < boards; ++i) {
    if (sims()[static_cast<std::size_t>(i)]->pty().empty()) {
      state.SkipWithError("tamrin-sim did not start");
      return;
    }
  }
  const std::vector<std::string> one = gangArguments(1);
  const std::vector<std::string> all = gangArguments(boards);
  std::vector<double> speedups;
  double wall = 0;
  double cliCpu = 0;
  double simCpu = 0;
  for (auto _ : state) {
    const ProcessRun alone = boards > 1 ? runVelmoCli(one) : ProcessRun{0, 0};
    const double simBefore = simCpuSeconds(boards);
    const ProcessRun together = runVelmoCli(all);
    simCpu += simCpuSeconds(boards) - simBefore;
    if (alone.wall < 0 || together.wall < 0) {
      state.SkipWithError("velmo-cli failed");
      return;
    }
    state.SetIterationTime(together.wall);
    wall += together.wall;
    cliCpu += together.cpu;
    speedups.push_back(boards > 1 ? boards * alone.wall / together.wall : 1.0);
  }
  reportGang(state, boards, speedups, wall, cliCpu, simCpu);
}
BENCHMARK(BM_GangWholeProcess)->Apply(gangRuns);

// What each board does with the file that was read once: parse it against its own chip...
void BM_ParseSharedFilePerBoard(benchmark::State& state) {
  FileContent content;
  if (!content.open(fullApplicationFile())) {
    state.SkipWithError("cannot read the file");
    return;
  }
  FlashImage image;
  int line = 0;
  for (auto _ : state) {
    line = 1;
    ResultCode r = parseHex(HexCursor{content.begin(), content.end()}, 0x60, 9, image, line);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(image.programWords.data());
  }
  state.counters["file_bytes"] = static_cast<double>(content.size());
}
BENCHMARK(BM_ParseSharedFilePerBoard)->Unit(benchmark::kMicrosecond);

// ... against what copying one parsed image would cost (without the chip's checks).
void BM_CopyParsedImagePerBoard(benchmark::State& state) {
  const FlashImage loaded = fullApplication();
  FlashImage image;
  for (auto _ : state) {
    image = loaded;
    benchmark::DoNotOptimize(image.programWords.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyParsedImagePerBoard)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sims().clear();
  std::filesystem::remove(fullApplicationFile());
  return 0;
}
