// velmo-cli end-to-end cases that hold on every system: the Linux runner (tamrin-sim on a pty) and the Windows
// runner (velmo-cli.exe under wine, tamrin-sim behind COMn) both go through these tables.
//
// Texts are written with "\n"; a runner whose output is text mode (Windows) passes "\r\n" as its line end. In
// arguments, "{blink}" is the examples' blink.hex (or the runner's copy of it), "{checksum3}" blink.hex with a
// wrong checksum on line 3, and "{dir}/NAME" a file in the test's own folder. In expected texts "{dir}/NAME"
// (up to the next ':') is that file's path too, and "{no such file}" and "{no such folder}" are the system's
// own words for a missing file and for a missing folder on the way to one ("{no such file, de}" in German, where
// the system has its words in German).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace velmo::test {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The text with every run time of a closing line, "(0.61 s)", as "(T s)".
inline std::string timed(const std::string& text) {
  static const std::regex seconds(R"(\(\d+[.,]\d\d s\))");
  return std::regex_replace(text, seconds, "(T s)");
}

// One run of velmo-cli and what it must give; an output left out is not looked at.
struct CliCase {
  std::vector<std::string> args;
  int status;
  std::optional<std::string> out;
  std::optional<std::string> err;  // compared after timed()
  bool outIsPrefix = false;        // out need only begin with the text
};

// The arguments with the placeholders replaced: whole-argument names from `names`, "{dir}/NAME" through `inDir`.
template <typename InDir>
std::vector<std::string> expandArgs(const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& names, InDir inDir) {
  std::vector<std::string> out;
  for (const std::string& a : args) {
    if (const auto it = names.find(a); it != names.end()) out.push_back(it->second);
    else if (a.starts_with("{dir}/")) out.push_back(inDir(a.substr(6)));
    else out.push_back(a);
  }
  return out;
}

// The case with the placeholders of its expected texts replaced: each of `names` wherever it stands,
// "{dir}/NAME" through `inDir`.
template <typename InDir>
CliCase expandTexts(CliCase c, const std::map<std::string, std::string>& names, InDir inDir) {
  static const std::regex inFolder(R"(\{dir\}/([^:]*))");
  auto expand = [&](std::optional<std::string>& text) {
    if (!text) return;
    std::string s;
    auto from = text->cbegin();
    for (std::sregex_iterator m(text->begin(), text->end(), inFolder), end; m != end; ++m) {
      s.append(from, (*m)[0].first);
      s += inDir((*m)[1].str());
      from = (*m)[0].second;
    }
    s.append(from, text->cend());
    for (const auto& [name, value] : names)
      for (std::size_t at = s.find(name); at != std::string::npos; at = s.find(name, at + value.size()))
        s.replace(at, name.size(), value);
    *text = s;
  };
  expand(c.out);
  expand(c.err);
  return c;
}

inline std::string withLineEnd(const std::string& text, const std::string& lineEnd) {
  std::string out;
  for (char c : text) c == '\n' ? out += lineEnd : out += c;
  return out;
}

inline std::string describe(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
  return s.empty() ? "(nothing)" : s;
}

inline void expectCase(const CliCase& c, const CliRun& r, const std::string& lineEnd) {
  const std::string what = describe(c.args);
  EXPECT_EQ(r.status, c.status) << what << "\n" << r.err;
  if (c.out) {
    const std::string want = withLineEnd(*c.out, lineEnd);
    if (c.outIsPrefix) {
      EXPECT_EQ(r.out.substr(0, want.size()), want) << what;
    } else {
      EXPECT_EQ(r.out, want) << what;
    }
  }
  if (c.err) {
    EXPECT_EQ(timed(r.err), withLineEnd(*c.err, lineEnd)) << what;
  }
}

namespace cases {

inline constexpr std::nullopt_t kAny = std::nullopt;

// On a fresh chip: each failure exits with its message number, prints it once and nothing on standard output.
inline const std::vector<CliCase> kFailures = {
    {{"program", "{dir}/missing.hex"}, 6, "",
     "Cannot load file\n{dir}/missing.hex: no such file or folder ({no such file})\n"},
    {{"verify", "{dir}/missing.hex"}, 6, "",
     "Cannot load file\n{dir}/missing.hex: no such file or folder ({no such file})\n"},
    {{"--lang", "de", "verify", "{dir}/missing.hex"}, 6, "",
     "Datei kann nicht geladen werden\n{dir}/missing.hex: Datei oder Ordner nicht vorhanden ({no such file, de})\n"},
    {{"program", "{checksum3}"}, 4, "", "Wrong checksum in Hex file (line 3)\n"},
    {{"--lang", "de", "program", "{checksum3}"}, 4, "", "Falsche Pr\xC3\xBC" "fsumme in Hex-Datei (Zeile 3)\n"},
    {{"verify", "{blink}"}, 25, "", "Verify error at word address 0x0200\n"},  // nothing programmed yet
    {{"read", "{dir}/no such folder/out.hex"}, 10, "",
     "Cannot create file\n{dir}/no such folder/out.hex: no such file or folder ({no such folder})\n"},
};

// Command lines that are no command: exit status 64, the usage on standard error, nothing on standard output.
inline const std::vector<std::vector<std::string>> kUsageErrors = {
    {},
    {"frobnicate"},
    {"--frobnicate", "identify"},
    {"program"},
    {"identify", "extra"},
    {"peek", "FSR9"},  // a mistyped name is not read as the address 0xF
    {"peek", "12zz"},
    {"describe", "0X12"},
    {"poke", "LATA", "100"},  // more than a byte
    {"poke", "FSR0", "10000"},
    {"--port", "0", "identify"},
    {"--lang", "fr", "identify"},
    {"--chip", "1458", "registers"},
    {"--program-options", "256", "program", "x.hex"},
    {"--count", "0", "watch", "PORTA"},
    {"watch", "PORTA", "INDF0"},  // its read has side effects
    {"--csv", "--json", "watch", "PORTA"},
};

// A fresh chip programmed and verified, without starting the application (0x7F), so that the boot loader still
// answers afterwards; no progress bar when standard error is not a terminal.
inline const std::vector<CliCase> kProgramAndVerify = {
    {{"identify"}, 0, "Detected: PIC16F1459\nNo application\n", kAny},
    {{"--program-options", "0x7F", "program", "{blink}"}, 0, "", "Programmed 1 block, erased 239, verified; the file names no chip, so the chip was not checked against it (T s)\n"},
    {{"verify", "{blink}"}, 0, "Successful\n", "Verified: identical; the file names no chip, so the chip was not checked against it (T s)\n"},
    // What identify prints is its answer: no closing line.
    {{"identify"}, 0, "Detected: PIC16F1459\nApplication present\n", ""},
};

// Then run hands the chip to the application, and the boot loader is silent.
inline const std::vector<CliCase> kRunHandsOver = {
    {{"run"}, 0, kAny, "Application started (T s)\n"},
    {{"identify"}, 2, kAny, "No answer from COM port\nA chip that runs its application does not answer: reset the board into its boot loader (--wait waits for that).\n"},
};

// A fresh chip, the user's language German.
inline const std::vector<CliCase> kGermanUser = {
    {{"identify"}, 0, "Erkannt: PIC16F1459\nKeine Anwendung\n", kAny},
    {{"verify", "{blink}"}, 25, kAny, "Vergleichsfehler bei Wortadresse 0x0200\n"},
    {{"--lang", "en", "identify"}, 0, "Detected: PIC16F1459\nNo application\n", kAny},
};

// A fresh chip: FSR0 is a pair, low byte first, so 0x34 lands at 0x004 and 0x12 at 0x005; a plain address prints
// its bit view after the value.
inline const std::vector<CliCase> kPokeThenPeek = {
    {{"poke", "FSR0", "1234"}, 0, kAny, kAny},
    {{"peek", "FSR0"}, 0, "1234\n", kAny},
    {{"peek", "0x004"}, 0, "34\n", kAny, true},
    {{"peek", "5"}, 0, "12\n", kAny, true},
    {{"peek", "4W"}, 0, "3412\n", kAny},  // typed high-first pair
    // Three reads of an unchanged value print it once.
    {{"watch", "--count", "3", "FSR0"}, 0, "1234\n", kAny},
};

}  // namespace cases
}  // namespace velmo::test
