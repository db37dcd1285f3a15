// A tamrin-sim child process for the benchmarks, and a port that counts round trips.
#pragma once

#include <csignal>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "link/port_backend.h"

namespace velmo::bench {

// Starts tamrin-sim with the given arguments; its first output line is the pty.
class SimProcess {
 public:
  explicit SimProcess(const std::string& args) {
    std::string cmd = std::string("exec ") + TAMRIN_SIM + " " + args;
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') pty_ += c;
    close(out[0]);
  }
  ~SimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  const std::string& pty() const { return pty_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string pty_;
};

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

}  // namespace velmo::bench
