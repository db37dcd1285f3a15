// Test helpers for velmo-cli end to end: its runs with captured output, the environment they run in.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli_cases.h"
#include "tests/support/child_process.h"
#include "tests/support/private_dev.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace velmo::test {

inline const std::string kBlink = std::string(VELMO_EXAMPLES_DIR) + "/blink.hex";
// Program without starting the application, so that the boot loader still answers afterwards.
inline const std::vector<std::string> kProgramBlink = {"--program-options", "0x7F", "program", kBlink};

// One run of velmo-cli to its end.
inline CliRun runCli(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     uid_t runAs = Child::kSameUser) {
  Child child(VELMO_CLI_PATH, args, env, Child::Output::Captured, runAs);
  CliRun r;
  r.status = child.finish();
  r.out = std::move(child.out);
  r.err = std::move(child.err);
  return r;
}

// The lines of a program's output, without their line feeds; the piece after the last one too.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t nl = text.find('\n', from);
    v.push_back(text.substr(from, nl - from));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  return v;
}

// The ttyACM entries of /dev: in the tests' own /dev, only the boards they linked there.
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
