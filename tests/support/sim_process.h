// tamrin-sim as a child process (POSIX): started with its options, its pty path read, stopped and reaped on every path.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace velmo::test {

// The simulator's own options go in as they are ("--latency-ms", "2",
// "--no-reply-from", "1", "--hex", file, ...). Its first output line is the
// pty; with a link, tamrin-sim makes that path a link to the pty once it is
// ready and removes it when it stops. It is stopped with SIGTERM, so that it
// takes the link away itself; a link it left behind is removed here.
class SimProcess {
 public:
  struct Options {
    std::vector<std::string> args;                 // the simulator's command line
    std::vector<std::string> env = currentEnvironment();
    std::string link;                              // --link LINK when not empty
  };

  SimProcess(const std::string& program, Options options)
      : link_(std::move(options.link)),
        child_(program, withLink(std::move(options.args), link_), options.env),
        pty_(child_.started() ? child_.readLine() : "") {}
  SimProcess(const std::string& program, std::vector<std::string> args)
      : SimProcess(program, Options{std::move(args), currentEnvironment(), ""}) {}
  ~SimProcess() {
    stop();
    struct stat st {};
    if (!link_.empty() && ::lstat(link_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(link_.c_str());
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // True once it printed its pty; "" when it printed nothing in time (or ended).
  bool ok() const { return !pty_.empty(); }
  const std::string& pty() const { return pty_; }
  const std::string& link() const { return link_; }
  pid_t pid() const { return child_.pid(); }

  void signal(int sig) { child_.signal(sig); }
  // Its exit status once it ends by itself (128 + signal, -1 when it had to be killed).
  int waitForExit() { return child_.finish(); }
  // SIGTERM, then its exit status.
  int stop() {
    child_.signal(SIGTERM);
    return child_.finish();
  }
  // What it wrote to standard error by the time it ended.
  const std::string& errors() const { return child_.err; }

 private:
  static std::vector<std::string> withLink(std::vector<std::string> args, const std::string& link) {
    if (!link.empty()) args.insert(args.end(), {"--link", link});
    return args;
  }

  std::string link_;
  Child child_;
  std::string pty_;
};

}  // namespace velmo::test
