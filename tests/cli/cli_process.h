// Test helpers for velmo-cli end to end: a tamrin-sim child on its pty, velmo-cli runs with captured output.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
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

// A folder of the test's own, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmo-cli-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data())) path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

// tamrin-sim (the program at simPath) with /dev/<name> a link to its terminal;
// stopped with SIGTERM so that it takes the link away itself, and the link
// removed should it not have.
class LinkedSim {
 public:
  LinkedSim(const std::string& simPath, const std::string& name, std::vector<std::string> args,
            const std::vector<std::string>& env)
      : link_("/dev/" + name) {
    args.insert(args.end(), {"--link", link_});
    child_ = std::make_unique<Child>(simPath, args, env);
    pty_ = child_->readLine();
  }
  ~LinkedSim() {
    child_->signal(SIGTERM);
    child_->finish();
    struct stat st {};
    if (::lstat(link_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(link_.c_str());
  }
  LinkedSim(const LinkedSim&) = delete;
  LinkedSim& operator=(const LinkedSim&) = delete;

  bool ok() const { return !pty_.empty(); }
  const std::string& link() const { return link_; }

 private:
  std::string link_;
  std::unique_ptr<Child> child_;
  std::string pty_;
};

// The ttyACM entries of /dev: the machine's own boards, which the tests that
// link simulated boards there must not meet.
inline std::vector<std::string> acmEntries() {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    if (const std::string n = it->path().filename().string(); n.starts_with("ttyACM")) names.push_back(n);
  return names;
}

// The environment velmo-cli runs in: this process's own without the language
// variables (English unless a test says otherwise), settings in a folder of the test's own.
inline std::vector<std::string> cliEnvironment(const std::string& configHome) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "LANGUAGE" || name == "LC_ALL" || name == "LC_MESSAGES" || name == "LANG" ||
        name == "XDG_CONFIG_HOME")
      continue;
    env.push_back(entry);
  }
  env.push_back("XDG_CONFIG_HOME=" + configHome);
  return env;
}

}  // namespace velmo::test
