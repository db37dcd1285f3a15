// velmo-cli's output rules, every command in every mode: one board, two, and three with one failing; standard error a pipe or a terminal of the narrowest width drawn (20 columns).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "cli_process.h"
#include "json_check.h"

namespace velmo::test {
namespace {

// A run of velmo-cli with standard output on a pipe and standard error on a
// pipe or on a terminal (a pty in raw mode, so that its bytes are as written)
// of the given width.
CliRun runOn(const std::vector<std::string>& args, const std::vector<std::string>& env, int columns) {
  CliRun r;
  int out[2];
  int errPipe[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) return r;
  int master = -1;
  std::string slaveName;
  if (columns > 0) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return r;
    slaveName = ::ptsname(master);
  } else if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    return r;
  }
  std::vector<char*> argv{const_cast<char*>(VELMO_CLI_PATH)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    int err = errPipe[1];
    if (columns > 0) {
      err = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
      termios t{};
      ::tcgetattr(err, &t);
      ::cfmakeraw(&t);
      ::tcsetattr(err, TCSANOW, &t);
      winsize size{};
      size.ws_col = static_cast<unsigned short>(columns);
      size.ws_row = 24;
      ::ioctl(err, TIOCSWINSZ, &size);
    }
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execve(VELMO_CLI_PATH, argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  int errRead = columns > 0 ? master : errPipe[0];
  if (errPipe[1] >= 0) ::close(errPipe[1]);
  int outRead = out[0];
  const auto deadline = Clock::now() + kChildTimeout;
  bool exited = false;
  int raw = 0;
  while ((outRead >= 0 || errRead >= 0) && Clock::now() < deadline) {
    // A pty's master never sees the end of the file while it is open: once
    // the child has gone, what is left is read and the loop ends.
    if (!exited && ::waitpid(pid, &raw, WNOHANG) == pid) exited = true;
    pollfd fds[2] = {{outRead, POLLIN, 0}, {errRead, POLLIN, 0}};
    const int n = ::poll(fds, 2, exited ? 0 : 20);
    if (n == 0 && exited) break;
    char buf[4096];
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
      if (got > 0) {
        (k == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
      } else {
        ::close(fds[k].fd);
        (k == 0 ? outRead : errRead) = -1;
      }
    }
  }
  if (outRead >= 0) ::close(outRead);
  if (errRead >= 0) ::close(errRead);
  if (!exited) {
    if (Clock::now() >= deadline) ::kill(pid, SIGKILL);
    ::waitpid(pid, &raw, 0);
  }
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// The pieces of text between carriage returns, line feeds and escape sequences.
std::vector<std::string> drawnPieces(const std::string& bytes) {
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char ch = bytes[i];
    if (ch == '\r' || ch == '\n') {
      pieces.emplace_back();
    } else if (ch == '\x1b') {
      std::size_t j = i + 1;
      if (j < bytes.size() && bytes[j] == '[') ++j;
      while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) ++j;
      i = j;
      pieces.emplace_back();
    } else {
      pieces.back() += ch;
    }
  }
  return pieces;
}

// A progress line: the bar ("[###---]"), or a board of a gang at work.
bool isProgress(const std::string& piece) {
  const std::size_t open = piece.find('[');
  // Cut to the width, the bar may have lost its end.
  const bool bar = open != std::string::npos && (open == 0 || piece.compare(open - 2, 2, "  ") == 0) &&
                   open + 1 < piece.size() && (piece[open + 1] == '#' || piece[open + 1] == '-');
  return bar || piece.ends_with("  working") || piece.ends_with("  l\xC3\xA4uft");
}

struct Mode {
  const char* name;
  std::vector<std::string> options;
};

struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  bool oneBoard;  // read: refused as a usage error in a gang
  const char* failFrom;  // the request from which the failing board answers nothing
};

class OutputRules : public testing::Test {
 protected:
  // Fresh chips: `boards` that answer, the last of them stopping after its first request when `oneFails`.
  std::vector<std::string> startBoards(int boards, bool oneFails, const char* failFrom = "2") {
    sims_.clear();
    std::vector<std::string> ptys;
    for (int i = 0; i < boards; ++i) {
      std::vector<std::string> args = {"--hex", kBlink};
      if (oneFails && i == boards - 1) args.insert(args.end(), {"--no-reply-from", failFrom});
      sims_.push_back(std::make_unique<SimProcess>(TAMRIN_SIM_PATH, SimProcess::Options{args, cliEnvironment(dir_.text()), ""}));
      ptys.push_back(sims_.back()->pty());
    }
    return ptys;
  }

  std::vector<std::string> env() const { return cliEnvironment(dir_.file("config")); }

  // Every rule for one run; `what` names it in a failure.
  void check(const std::string& what, const Mode& mode, const CommandCase& command, const std::vector<std::string>& ports,
             bool oneFails, int columns, const CliRun& r) {
    const bool json = std::find(mode.options.begin(), mode.options.end(), "--json") != mode.options.end();
    const bool quiet = mode.options == std::vector<std::string>{"-q"};
    const bool verbose = mode.options == std::vector<std::string>{"-v"};
    const bool gang = ports.size() > 1;
    const bool usage = gang && command.oneBoard;
    if (usage) {
      EXPECT_EQ(r.status, 64) << what;
    } else if (oneFails) {
      EXPECT_NE(r.status, 0) << what << r.err;
    } else {
      EXPECT_EQ(r.status, 0) << what << r.err;
    }
    if (columns == 0) {
      EXPECT_EQ(r.err.find_first_of("\r\x1b"), std::string::npos) << what << ": a pipe gets no \\r or escape";
      EXPECT_EQ(r.out.find_first_of("\r\x1b"), std::string::npos) << what;
    }
    const std::set<std::string> portSet(ports.begin(), ports.end());

    if (json) {
      std::string problem;
      const auto out = parseJsonLines(r.out, &problem);
      ASSERT_TRUE(out) << what << ": " << problem << "\n" << r.out;
      ASSERT_FALSE(out->empty()) << what;
      for (const Json& o : *out) ASSERT_EQ(o.kind, Json::Kind::Object) << what;
      if (usage) {
        EXPECT_EQ(out->back()["code"].number, 64) << what;
        return;
      }
      // Results carry a code; a watch's rows do not, but name their board as well.
      std::vector<const Json*> results;
      for (const Json& o : *out) {
        if (o["command"].text == "summary") continue;
        EXPECT_TRUE(portSet.count(o["port"].text)) << what << ": every object names its board\n" << r.out;
        if (o.has("code")) results.push_back(&o);
      }
      for (const Json* o : results) {
        ASSERT_EQ((*o)["port"].kind, Json::Kind::String) << what << ": every result names its port\n" << r.out;
        EXPECT_TRUE(portSet.count((*o)["port"].text)) << what << ": " << (*o)["port"].text;
        // A chip that stopped answering after its first request is no application.
        if ((*o)["chip"].isNull() && (*o).has("application")) ADD_FAILURE() << what << ": application without a chip";
      }
      std::set<std::string> named;
      for (const Json* o : results) named.insert((*o)["port"].text);
      if (gang) {
        EXPECT_EQ(named, portSet) << what << ": one result per board";
        const Json& summary = out->back();
        EXPECT_EQ(summary["command"].text, "summary") << what;
        EXPECT_EQ(summary["boards"].number, static_cast<double>(ports.size())) << what;
        EXPECT_EQ(summary["code"].number, r.status) << what;
        EXPECT_EQ(summary["failed"].items.size(), oneFails ? 1u : 0u) << what;
        if (oneFails && !summary["failed"].items.empty()) {
          EXPECT_EQ(summary["failed"].items[0].text, ports.back()) << what;
        }
      } else {
        EXPECT_EQ(results.size(), 1u) << what;
      }
      const auto err = parseJsonLines(r.err, &problem);
      ASSERT_TRUE(err) << what << ": standard error holds JSON objects only: " << problem << "\n" << r.err;
      for (const Json& o : *err) {
        ASSERT_EQ(o.kind, Json::Kind::Object) << what;
        EXPECT_TRUE(portSet.count(o["port"].text)) << what << ": every note and progress names its port\n" << r.err;
      }
      return;
    }

    // Text.
    if (quiet && r.status == 0) {
      EXPECT_EQ(r.err, "") << what << ": -q says nothing on success";
    }
    if (usage) return;
    if (gang) {
      for (const std::string& l : lines(r.out)) {
        if (l.empty()) continue;
        EXPECT_TRUE(portSet.count(l.substr(0, l.find(": ")))) << what << ": a board's line names it: " << l;
      }
      bool summaryRows = false;
      for (const std::string& piece : drawnPieces(r.err)) {
        if (piece.empty() || isProgress(piece)) continue;
        if (piece.starts_with("port ") || piece.starts_with("Anschluss ")) {
          summaryRows = true;
          continue;
        }
        const std::string first = piece.substr(0, piece.find_first_of(": "));
        EXPECT_TRUE(portSet.count(first) || (summaryRows && std::isdigit(static_cast<unsigned char>(piece[0]))))
            << what << ": every line carries its board: " << piece << "\n" << r.err;
        EXPECT_EQ(piece.find("exit status"), std::string::npos) << what;
        EXPECT_EQ(piece.find('{'), std::string::npos) << what << ": no JSON in the text summary";
      }
      if (oneFails) {
        // The summary row's failure column: the message the board said, first line.
        std::string message;
        for (const std::string& l : lines(r.err))
          if (l.starts_with(ports.back() + " ") && l.find("): ") != std::string::npos) {
            message = l.substr(l.find("): ") + 3);
            message = message.substr(0, message.rfind("  "));
          }
        EXPECT_FALSE(message.empty()) << what << "\n" << r.err;
        EXPECT_NE(r.err.find(ports.back() + ": " + message + "\n"), std::string::npos)
            << what << ": the failure column shows the board's message\n" << r.err;
      }
    }
    if (oneFails) {
      // The failing chip answered its first request only: it is not told as present and well.
      for (const std::string& l : lines(r.out))
        if (l.starts_with(ports.back() + ": ") || !gang) {
          EXPECT_TRUE(l.find("Application present") == std::string::npos && l.find("No application") == std::string::npos)
              << what << ": " << l;
        }
    }
    if (verbose) {
      for (const std::string& p : ports) {
        const std::string traced = gang ? p + ": +" : "+";
        EXPECT_NE(r.err.find(traced), std::string::npos) << what << ": -v traces every board: " << p << "\n" << r.err;
      }
    }
    if (columns > 0) {
      std::size_t drawn = 0;
      for (const std::string& piece : drawnPieces(r.err)) {
        if (!isProgress(piece)) continue;
        ++drawn;
        EXPECT_LT(utf8Chars(piece), static_cast<std::size_t>(columns)) << what << ": progress never wraps: " << piece;
      }
      const bool long_ = command.name == std::string("program") || command.name == std::string("verify") ||
                         command.name == std::string("read");
      if (long_ && !quiet && !verbose && !oneFails) {
        EXPECT_GT(drawn, 0u) << what << ": a terminal shows progress";
      }
    }
  }

  void runTable(const CommandCase& command) {
    const std::vector<Mode> modes = {
        {"text", {}}, {"--json", {"--json"}}, {"-q", {"-q"}}, {"-v", {"-v"}}, {"--lang de", {"--lang", "de"}}};
    const struct {
      const char* name;
      int boards;
      bool oneFails;
    } sets[] = {{"one board", 1, false}, {"two boards", 2, false}, {"three, one failing", 3, true}};
    for (const Mode& mode : modes) {
      for (const auto& set : sets) {
        for (const int columns : {0, 20}) {
          const std::vector<std::string> ports = startBoards(set.boards, set.oneFails, command.failFrom);
          ASSERT_TRUE(std::none_of(ports.begin(), ports.end(), [](const std::string& p) { return p.empty(); }));
          std::vector<std::string> args;
          for (const std::string& p : ports) args.insert(args.end(), {"--port", p});
          args.insert(args.end(), mode.options.begin(), mode.options.end());
          std::vector<std::string> commandArgs = command.args;
          for (std::string& a : commandArgs)
            if (a == "{file}") a = dir_.file("back.hex");
          args.insert(args.end(), commandArgs.begin(), commandArgs.end());
          const std::string what = std::string(command.name) + ", " + mode.name + ", " + set.name + ", " +
                                   (columns > 0 ? "terminal" : "pipe");
          check(what, mode, command, ports, set.oneFails, columns, runOn(args, env(), columns));
        }
      }
    }
  }

  TempDir dir_;
  std::vector<std::unique_ptr<SimProcess>> sims_;
};

// The failing board of identify answers its first request only: the case
// where the chip must not be told as present and well.
TEST_F(OutputRules, Identify) { runTable({"identify", {"identify"}, false, "2"}); }
// Program's fails in the middle of its blocks.
TEST_F(OutputRules, Program) { runTable({"program", {"--program-options", "0x7F", "program", kBlink}, false, "60"}); }
TEST_F(OutputRules, Verify) { runTable({"verify", {"verify", kBlink}, false, "30"}); }
TEST_F(OutputRules, Peek) { runTable({"peek", {"peek", "PORTA"}, false, "1"}); }
TEST_F(OutputRules, Read) { runTable({"read", {"read", "{file}"}, true, "30"}); }
TEST_F(OutputRules, Watch) { runTable({"watch", {"watch", "--count", "3", "--period", "10", "PORTA", "TMR0"}, true, "2"}); }

// Text from outside reaches the terminal with its control characters escaped.
TEST_F(OutputRules, ControlCharactersFromOutsideAreEscaped) {
  const std::vector<std::string> ports = startBoards(1, false);
  const std::string name = dir_.file("bad\x1b[31mred\x07.hex");
  for (const int columns : {0, 20}) {
    const CliRun r = runOn({"--port", ports[0], "program", name}, env(), columns);
    EXPECT_EQ(r.status, 6);
    EXPECT_NE(r.err.find("bad\\x1B[31mred\\x07.hex"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos);
    EXPECT_EQ(r.err.find("\x1b[31m"), std::string::npos);
  }
}

// A usage error under --json is an object with code 64 on standard output as well.
TEST_F(OutputRules, UsageErrorUnderJsonIsAnObjectToo) {
  const CliRun r = runOn({"--json", "peek", "NOSUCHREGISTER"}, env(), 0);
  EXPECT_EQ(r.status, 64);
  const auto out = parseJsonLines(r.out);
  ASSERT_TRUE(out && out->size() == 1) << r.out;
  EXPECT_EQ((*out)[0]["code"].number, 64);
  EXPECT_NE(r.err.find("Usage: velmo-cli"), std::string::npos);
}

}  // namespace
}  // namespace velmo::test
