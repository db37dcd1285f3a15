// A child process of a test (POSIX): standard output and error on pipes, killed and reaped on every path.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace velmo::test {

using Clock = std::chrono::steady_clock;

// Nothing in these tests should take this long; a child that does is killed.
inline constexpr std::chrono::seconds kChildTimeout{20};

inline int msUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// This process's own environment, for a child that runs in it.
inline std::vector<std::string> currentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// A child process with its standard output and error on pipes; as another
// user and the group of the same number (nobody, nogroup) when runAs names
// one, for a test that runs as root. Killed and reaped on every path.
class Child {
 public:
  // Closed: standard output is a pipe whose reader has already gone.
  enum class Output { Captured, Closed };
  static constexpr uid_t kSameUser = static_cast<uid_t>(-1);

  Child(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
        Output output = Output::Captured, uid_t runAs = kSameUser) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return;
    }
    if (output == Output::Closed) {
      ::close(out[0]);
      out[0] = -1;
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      if (runAs != kSameUser && (::setgroups(0, nullptr) != 0 || ::setgid(runAs) != 0 || ::setuid(runAs) != 0))
        ::_exit(126);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Child() {
    if (pid_ > 0 && status_ == kRunning) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The next line of standard output without its line feed; "" when none came in time.
  std::string readLine() {
    const auto deadline = Clock::now() + kChildTimeout;
    for (;;) {
      if (const std::size_t nl = out.find('\n', consumed_); nl != std::string::npos) {
        std::string line = out.substr(consumed_, nl - consumed_);
        consumed_ = nl + 1;
        return line;
      }
      if (!pump(deadline)) return "";
    }
  }

  // Gathers output until standard error holds text; false when it did not come in time.
  bool waitForError(const std::string& text) {
    const auto deadline = Clock::now() + kChildTimeout;
    while (err.find(text) == std::string::npos)
      if (!pump(deadline)) return false;
    return true;
  }

  void signal(int sig) {
    if (pid_ > 0 && status_ == kRunning) ::kill(pid_, sig);
  }

  // Gathers all output until the child ends; its exit status, 128 + signal
  // when a signal ended it, -1 when it had to be killed.
  int finish() {
    const auto deadline = Clock::now() + kChildTimeout;
    while (out_ >= 0 || err_ >= 0)
      if (!pump(deadline)) break;
    if (pid_ > 0 && status_ == kRunning) {
      if (out_ >= 0 || err_ >= 0) ::kill(pid_, SIGKILL);
      int raw = 0;
      ::waitpid(pid_, &raw, 0);
      status_ = (out_ >= 0 || err_ >= 0) ? -1 : WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    return status_;
  }

  std::string out;
  std::string err;

 private:
  static constexpr int kRunning = -2;

  // One poll over both pipes; false at the deadline or when both are closed.
  bool pump(Clock::time_point deadline) {
    pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (out_ < 0 && err_ < 0) return false;
    if (::poll(p, 2, msUntil(deadline)) <= 0) return false;
    drain(p[0], out_, out);
    drain(p[1], err_, err);
    return true;
  }
  static void drain(const pollfd& p, int& fd, std::string& into) {
    if (fd < 0 || p.revents == 0) return;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
    } else {
      ::close(fd);
      fd = -1;
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int status_ = kRunning;
  std::size_t consumed_ = 0;
};

}  // namespace velmo::test
