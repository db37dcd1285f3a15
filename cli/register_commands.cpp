// velmo-cli's register commands: identify, peek, poke, watch, and the offline describe and registers.
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "app/probe.h"
#include "app/register_texts.h"
#include "cli/commands.h"
#include "cli/terminal.h"
#include "registers/address_description.h"
#include "registers/address_selection.h"
#include "registers/bit_view.h"
#include "registers/register_access.h"

namespace velmo::cli {

namespace {

// The shortest period watch reads at, as the dialog's timer has one.
constexpr std::chrono::milliseconds kShortestPeriod{10};

// False when the line could not be written (a pipe whose reader has gone).
bool printLine(std::FILE* out, const std::string& text) {
  std::fprintf(out, "%s\n", text.c_str());
  return std::fflush(out) == 0 && !std::ferror(out);
}

// The bit view as text: bit 7 first, a disabled bit's caption in brackets,
// its value when one was read.
void printBits(std::FILE* out, const BitCaptions& captions, std::optional<std::uint8_t> value) {
  std::array<std::string, 8> texts;
  std::size_t width = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    texts[i] = captions[i].enabled ? captions[i].text : "[" + captions[i].text + "]";
    width = std::max(width, texts[i].size());
  }
  for (int bit = 7; bit >= 0; --bit) {
    const std::string& caption = texts[static_cast<std::size_t>(bit)];
    if (value)
      std::fprintf(out, "%d %-*s  %d\n", bit, static_cast<int>(width), caption.c_str(), (*value >> bit) & 1);
    else
      std::fprintf(out, "%d %s\n", bit, caption.c_str());
  }
  std::fflush(out);
}

}  // namespace

int commandIdentify(CliContext& c) {
  const ProbeOutcome p = probe(c.link, c.image, c.chipVariant);
  if (!p.opened && !p.chip.readOk) return report(c, rc::kCannotOpenPort);
  // What was learnt goes out; a request that failed on the way is reported after it.
  if (p.chip.readOk) printLine(c.out, chipLabelText(p.chip, c.lang));
  if (p.answered)
    printLine(c.out, cliText(p.applicationPresent ? CliText::ApplicationPresent : CliText::NoApplication, c.lang));
  if (!p.answered) return report(c, p.readResult);
  if (!p.chip.readOk) return report(c, p.chip.readResult);
  return 0;
}

int commandPeek(CliContext& c) {
  const AddressChoice a = c.options.address.choice;
  const RegisterValue v = readRegister(c.link, a.address, a.flags);
  if (v.result != rc::kOk) return report(c, v.result);
  printLine(c.out, readValueText(v));
  if (const BitViewState view = bitViewFor(a.address, a.flags); view.rowShown && view.captions)
    printBits(c.out, *view.captions, static_cast<std::uint8_t>(v.value));
  return 0;
}

int commandPoke(CliContext& c) {
  const AddressChoice a = c.options.address.choice;
  return report(c, writeRegister(c.link, a.address, a.flags, c.options.value));
}

int commandWatch(CliContext& c) {
  using Clock = std::chrono::steady_clock;
  const AddressChoice a = c.options.address.choice;
  const auto period = std::max<std::chrono::milliseconds>(
      std::chrono::milliseconds(10 * unsigned{c.config.autoReadTicks}), kShortestPeriod);

  InterruptibleWait wait;
  std::optional<std::uint16_t> shown;
  unsigned long reads = 0;
  auto due = Clock::now();
  for (;;) {
    const RegisterValue v = readRegister(c.link, a.address, a.flags);
    if (v.result != rc::kOk) return report(c, v.result);
    ++reads;
    if (!shown || *shown != v.value) {
      // Nobody reads the values any more: that ends watching as an interrupt does.
      if (!printLine(c.out, readValueText(v))) break;
      shown = v.value;
    }
    if (c.options.count && reads >= *c.options.count) break;
    // One read per period on a fixed grid; a late read is not made up for.
    due += period;
    if (const auto now = Clock::now(); due < now) due = now;
    if (!wait.sleepUntil(due)) break;
  }
  return 0;
}

int commandDescribe(CliContext& c) {
  const AddressChoice a = c.options.address.choice;
  const AddressDescription d = describeAddress(a.address, a.flags, c.options.chip.value_or(0));
  std::string text = addressDescriptionText(d, c.lang);
  // The label's lines end in line breaks, all but the bank line; a flash word has none after it.
  while (!text.empty() && text.back() == '\n') text.pop_back();
  printLine(c.out, text);
  if (const BitViewState view = bitViewFor(a.address, a.flags); view.rowShown && view.captions)
    printBits(c.out, *view.captions, std::nullopt);
  return 0;
}

int commandRegisters(CliContext& c) {
  const ChipVariant variant = c.options.chip.value_or(0);
  std::size_t width = 0;
  for (const CatalogueEntry& e : registerCatalogue())
    if (presentOnChip(e.flags, variant)) width = std::max(width, e.name.size());
  for (const CatalogueEntry& e : registerCatalogue()) {
    if (!presentOnChip(e.flags, variant)) continue;
    std::fprintf(c.out, "%-*.*s  %-7s  0x%02X\n", static_cast<int>(width), static_cast<int>(e.name.size()),
                 e.name.data(), formatAddressText(e.address, e.flags).c_str(), unsigned{e.flags});
  }
  std::fflush(c.out);
  return 0;
}

}  // namespace velmo::cli
