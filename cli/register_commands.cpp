// velmo-cli's register commands: identify, peek, poke, watch, and the offline describe and registers.
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/probe.h"
#include "app/register_texts.h"
#include "cli/commands.h"
#include "cli/svg_chart.h"
#include "cli/terminal.h"
#include "cli/watch_loop.h"
#include "cli/watch_series.h"
#include "firmware/file_io.h"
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
  const CliOptions& o = c.options;
  std::vector<WatchColumn> columns;
  for (const AddressArgument& a : o.addresses) columns.push_back(watchColumnFor(a));
  if (columns.empty()) columns.push_back(watchColumnFor(o.address));

  WatchPlan plan;
  plan.period = o.periodMs ? std::chrono::milliseconds(*o.periodMs)
                           : std::max<std::chrono::milliseconds>(
                                 std::chrono::milliseconds(10 * unsigned{c.config.autoReadTicks}), kShortestPeriod);
  plan.count = o.count;
  if (o.duration) plan.duration = *o.duration;
  const ValueBase base = o.decimal ? ValueBase::Decimal : ValueBase::Hex;

  // The chart's file is made before the first read, so that no watch runs
  // only to find at its end that its chart has nowhere to go.
  OutputFile svg;
  if (!o.svgPath.empty() && !svg.create(o.svgPath)) return report(c, rc::kCannotCreateFile);
  if (!openLink(c.link)) {
    svg.discard();
    return report(c, rc::kCannotOpenPort);
  }

  WatchSeries series{columns, plan.period, {}};
  std::string text;
  if (o.csv)
    text = csvHeader(columns);
  else if (!o.json && columns.size() > 1)
    text = plainHeader(columns, base) + "\n";
  std::fputs(text.c_str(), c.out);
  std::fflush(c.out);

  std::optional<std::string> shown;  // the plain line printed last
  WatchCallbacks callbacks;
  callbacks.row = [&](const WatchRow& row) {
    if (svg.isOpen()) series.rows.push_back(row);
    text.clear();
    if (o.csv) {
      appendCsvRow(text, row, columns, base);
    } else if (o.json) {
      appendJsonRow(text, row, columns);
    } else {
      std::string line = plainLine(row, columns, base);
      if (shown == line) return true;
      text = line + "\n";
      shown = std::move(line);
    }
    // Nobody reads the values any more: that ends watching as an interrupt does.
    return std::fwrite(text.data(), 1, text.size(), c.out) == text.size() && std::fflush(c.out) == 0 &&
           !std::ferror(c.out);
  };
  callbacks.failure = [&](ResultCode r) { report(c, r); };

  InterruptibleWait wait;
  LinkWatchDriver driver(c.link, wait);
  const WatchOutcome outcome = runWatch(driver, columns, plan, callbacks);

  if (svg.isOpen()) {
    const std::string chart = svgChart(series, base);
    if (!svg.write(chart.data(), chart.size()) || !svg.close()) {
      svg.discard();
      const int status = report(c, rc::kCannotCreateFile);
      if (outcome.firstFailure == rc::kOk) return status;
    }
  }
  return exitStatus(outcome.firstFailure);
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
