// The bit layouts against the datasheet's names, as gputils' processor headers give them per chip.
//
// Each header p16f145N.inc lists the registers with their banked address
// ("TRISA EQU H'008C'") and, per register, its bits ("----- TRISA Bits ---",
// then "TRISA4 EQU H'0004'"). For every register with a layout and every chip
// that has it, the bits we show enabled are exactly the bits the header names;
// for the port registers (and FVRCON, whose fields differ by chip) the
// captions are the header's names themselves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "registers/register_catalogue.h"

namespace velmo {
namespace {

const char* const kHeaderFolder = "/usr/share/gputils/header";

struct ChipHeader {
  std::map<std::string, unsigned> addresses;               // register name -> banked address
  std::map<std::string, std::map<unsigned, std::set<std::string>>> bits;  // register -> bit -> names
};

// Nothing when the file cannot be read.
std::optional<ChipHeader> readHeader(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  static const std::regex equ(R"(^([A-Za-z_][A-Za-z0-9_]*)\s+EQU\s+H'([0-9A-Fa-f]+)')");
  static const std::regex section(R"(^;-----\s*(\S+)\s+Bits)");
  ChipHeader h;
  enum class Part { Before, Registers, Bits, After } part = Part::Before;
  std::string current;
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (line.find("----- Register Files") != std::string::npos) {
      part = Part::Registers;
    } else if (std::regex_search(line, m, section)) {
      part = Part::Bits;
      current = m[1];
    } else if (line.find("RAM Definitions") != std::string::npos ||
               line.find("Configuration Bits") != std::string::npos) {
      part = Part::After;
    } else if (std::regex_search(line, m, equ)) {
      const unsigned value = static_cast<unsigned>(std::stoul(m[2], nullptr, 16));
      if (part == Part::Registers) h.addresses.emplace(m[1], value);
      if (part == Part::Bits) h.bits[current][value].insert(m[1]);
    }
  }
  return h;
}

// The port registers and FVRCON show the header's own names.
bool namedAsInHeader(std::string_view reg) {
  for (std::string_view prefix : {"PORT", "TRIS", "LAT", "ANSEL", "WPU", "IOC"})
    if (reg.substr(0, prefix.size()) == prefix) return true;
  return reg == "FVRCON";
}

struct Chip {
  const char* number;
  ChipVariant variant;
};
constexpr Chip kChips[] = {{"1454", 4}, {"1455", 5}, {"1459", 9}};
void PrintTo(const Chip& chip, std::ostream* out) { *out << "PIC16F" << chip.number; }

class DatasheetNames : public ::testing::TestWithParam<Chip> {
 protected:
  void SetUp() override {
    const std::string path = std::string(kHeaderFolder) + "/p16f" + GetParam().number + ".inc";
    header_ = readHeader(path);
    if (!header_) {
      // install-deps brings gputils; under CI its absence is a failure, not a skip.
      if (std::getenv("CI") != nullptr) FAIL() << "cannot read " << path;
      GTEST_SKIP() << "no " << path << " (gputils)";
    }
  }
  std::optional<ChipHeader> header_;
};

TEST_P(DatasheetNames, EnabledBitsAndPortNamesAreTheHeaders) {
  const ChipHeader& h = *header_;
  const ChipVariant variant = GetParam().variant;
  int compared = 0;
  std::vector<std::string> unlisted;  // registers whose bits the header does not list
  for (const CatalogueEntry& e : registerCatalogue()) {
    const BitLayout* layout = lookupBitLayout(e.address);
    if (layout == nullptr || !presentOnChip(e.flags, variant)) continue;
    const std::string name(e.name);
    // UFRM's byte at its own address is UFRMH there.
    const std::string reg = name == "UFRM" ? "UFRMH" : name;
    SCOPED_TRACE(reg);
    ASSERT_TRUE(h.addresses.contains(reg)) << "the chip has no such register";
    if (reg != "UFRMH") {
      EXPECT_EQ(h.addresses.at(reg), e.address);
    }
    if (!h.bits.contains(reg)) {
      unlisted.push_back(reg);
      continue;
    }
    std::map<unsigned, std::set<std::string>> want = h.bits.at(reg);
    // The 1454 header puts ANSA4 at bit 5; the datasheet and the other two headers have it at bit 4.
    if (reg == "ANSELA" && variant == 4 && want.contains(5) && !want.contains(4)) want = {{4, want.at(5)}};
    const BitCaptions captions = bitCaptions(layout, variant);
    for (unsigned bit = 0; bit < 8; ++bit) {
      const bool named = want.contains(bit);
      EXPECT_EQ(captions[bit].enabled, named) << "bit " << bit << " " << captions[bit].text;
      if (named && namedAsInHeader(reg)) {
        EXPECT_TRUE(want.at(bit).contains(captions[bit].text)) << "bit " << bit << " " << captions[bit].text;
      }
    }
    ++compared;
  }
  EXPECT_EQ(unlisted, std::vector<std::string>{"PCLATH"});
  // Every chip has at least its port A and C registers, FVRCON and the USB block.
  EXPECT_GT(compared, 50);
}

INSTANTIATE_TEST_SUITE_P(PerChip, DatasheetNames, ::testing::ValuesIn(kChips),
                         [](const auto& info) { return std::string("PIC16F") + info.param.number; });

}  // namespace
}  // namespace velmo
