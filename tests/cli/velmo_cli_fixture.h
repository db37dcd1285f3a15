// The fixture of velmo-cli's end-to-end tests: a fresh tamrin-sim per test, velmo-cli runs with their output, HEX texts.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <regex>
#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "cli_cases.h"
#include "cli_process.h"
#include "link/port_discovery.h"
#include "tests/support/hex_record.h"

namespace velmo::test {

// One fresh simulated chip per test and a settings folder of the test's own.
class VelmoCli : public testing::Test {
 protected:
  // Starts tamrin-sim with these options; false when it printed no pty path.
  bool startSim(const std::vector<std::string>& args = {}) {
    sim_.emplace(TAMRIN_SIM_PATH, SimProcess::Options{args, cliEnvironment(dir_.text()), ""});
    pty_ = sim_->pty();
    return sim_->ok();
  }

  std::vector<std::string> env(const std::string& lang = "") const {
    std::vector<std::string> e = cliEnvironment(dir_.file("config"));
    if (!lang.empty()) e.push_back("LANG=" + lang);
    return e;
  }

  // velmo-cli on the simulator's pty, unless the test names a port itself.
  CliRun cli(std::vector<std::string> args, const std::string& lang = "") {
    if (!pty_.empty() && std::find(args.begin(), args.end(), "--port") == args.end() &&
        std::find(args.begin(), args.end(), "-p") == args.end())
      args.insert(args.begin(), {"--port", pty_});
    return cliWithoutPort(args, lang);
  }
  CliRun cliWithoutPort(const std::vector<std::string>& args, const std::string& lang = "") {
    return runCli(args, env(lang));
  }

  // The shared cases in order, on the simulator's pty.
  void expectCases(const std::vector<CliCase>& table, const std::string& lang = "") {
    const std::map<std::string, std::string> names = {
        {"{blink}", kBlink}, {"{checksum3}", blinkWithLine(2, ":08040800090023008E11210001")}};
    const std::map<std::string, std::string> texts = {{"{no such file}", std::generic_category().message(ENOENT)},
                                                      {"{no such folder}", std::generic_category().message(ENOENT)},
                                                      {"{no such file, de}", systemErrorText(ENOENT, Language::German)},
                                                      {"{no such folder, de}", systemErrorText(ENOENT, Language::German)}};
    const auto inDir = [this](const std::string& n) { return dir_.file(n); };
    for (const CliCase& c : table)
      expectCase(expandTexts(c, texts, inDir), cli(expandArgs(c.args, names, inDir), lang), "\n");
  }

  // A copy of blink.hex with one line replaced.
  std::string blinkWithLine(std::size_t lineIndex, const std::string& line) {
    std::string text = readFile(kBlink);
    std::size_t begin = 0;
    for (std::size_t i = 0; i < lineIndex; ++i) begin = text.find('\n', begin) + 1;
    const std::size_t end = text.find_first_of("\r\n", begin);
    text.replace(begin, end - begin, line);
    const std::string path = dir_.file("changed.hex");
    writeFile(path, text);
    return path;
  }

  TempDir dir_;
  std::optional<SimProcess> sim_;
  std::string pty_;
};

// One Intel HEX record with its checksum, as a line of a file.
inline std::string hexRecord(std::uint8_t type, std::uint16_t address, std::initializer_list<std::uint8_t> data) {
  return record(type, address, data) + "\n";
}

// The requests of a tamrin-sim --log, by kind.
struct SimTraffic {
  int headers = 0;     // block-write headers
  int dataPhases = 0;  // their 64-byte data
  int blockReads = 0;
  int byteReads = 0;
  int runs = 0;        // "R"
};
inline SimTraffic trafficOf(const std::string& log) {
  SimTraffic t;
  std::size_t begin = 0;
  while (begin < log.size()) {
    std::size_t end = log.find('\n', begin);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(begin, end - begin);
    begin = end + 1;
    const std::size_t arrow = line.find("-> ");
    const std::size_t bar = line.find(" |");
    if (arrow == std::string::npos || bar == std::string::npos) continue;
    const std::string request = line.substr(arrow + 3, bar - arrow - 3);
    const std::size_t bytes = (request.size() + 1) / 3;
    if (bytes == 64) ++t.dataPhases;
    else if (bytes == 4 && request.ends_with("45")) ++t.headers;
    else if (bytes == 4 && request.ends_with("00 52")) ++t.blockReads;
    else if (bytes == 2) ++t.byteReads;
    else if (request == "52") ++t.runs;
  }
  return t;
}

}  // namespace velmo::test
