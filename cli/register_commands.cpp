// velmo-cli's register commands: identify, peek, poke, watch, and the offline describe and registers.
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/probe.h"
#include "app/messages.h"
#include "app/register_texts.h"
#include "base/text.h"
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

// "Unimplemented": the datasheet's word for a bit that a register does not have.
constexpr int kUnimplementedText = 41;

// The register as the command line gave it: its name, or a typed address by its text.
std::string registerName(const CliContext& c) { return watchColumnFor(c.options.address).name; }

// An address as JSON gives it: "0x" and hexadecimal digits that parse as a
// number, and "pair": true for a register pair instead of a "w" suffix.
void addAddress(JsonObject& o, std::uint16_t address, std::uint8_t flags) {
  o.addHex("address", address, address > 0xFFF ? 4 : 3);
  if (isPair(flags)) o.addBool("pair", true);
}

// The result of peek and poke, with the register's name and address.
CommandResult registerResult(const CliContext& c, ResultCode code) {
  CommandResult r;
  r.code = code;
  const WatchColumn column = watchColumnFor(c.options.address);
  r.data.addString("register", column.name);
  addAddress(r.data, column.choice.address, column.choice.flags);
  return r;
}

// The address description without the line breaks at its end.
std::string descriptionLines(const AddressDescription& d, Language lang) {
  std::string text = addressDescriptionText(d, lang);
  // The label's lines end in line breaks, all but the bank line; a flash word has none after it.
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The bit view as text: bit 7 first, a disabled bit's caption in brackets,
// its value when one was read.
std::string bitsText(const BitCaptions& captions, std::optional<std::uint8_t> value) {
  std::array<std::string, 8> texts;
  std::size_t width = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    texts[i] = captions[i].enabled ? captions[i].text : "[" + captions[i].text + "]";
    width = std::max(width, utf8Chars(texts[i]));
  }
  std::string s;
  for (int bit = 7; bit >= 0; --bit) {
    const std::string& caption = texts[static_cast<std::size_t>(bit)];
    s += std::to_string(bit) + " ";
    s += value ? padded(caption, width) + "  " + std::to_string((*value >> bit) & 1) : caption;
    s += "\n";
  }
  return s;
}

}  // namespace

int commandIdentify(CliContext& c) {
  const ProbeOutcome p = probe(c.link, c.image, c.chipVariant);
  if (p.chip.readOk) c.deviceId = p.chip.deviceId;
  if (p.chip.identified) c.chipName = p.chip.name;
  CommandResult r;
  if (!p.opened && !p.chip.readOk)
    r.code = rc::kCannotOpenPort;
  else if (!p.answered)
    r.code = p.readResult;
  else if (!p.chip.readOk)
    r.code = p.chip.readResult;
  // What was learnt goes out, the failure after it; whether an application
  // is there only once the chip was read too, so that a chip that stopped
  // answering after its first request is not told as present and well.
  const bool identified = r.code == rc::kOk;
  // One call, so that in a gang the board's answer stays together.
  std::string answer;
  if (p.chip.readOk) answer = chipLabelText(p.chip, c.lang) + "\n";
  if (identified)
    answer += namedText(p.applicationPresent ? TextId::ApplicationPresent : TextId::NoApplication, c.lang) + "\n";
  c.reporter.line(answer);
  if (p.chip.identified)
    r.data.addString("chip", p.chip.name);
  else
    r.data.addNull("chip");
  if (p.chip.readOk) r.data.addHex("deviceId", p.chip.deviceId, 4);
  if (identified) r.data.addBool("application", p.applicationPresent);
  return finishCommand(c, std::move(r));
}

int commandPeek(CliContext& c) {
  const AddressChoice a = c.options.address.choice;
  const RegisterValue v = readRegister(c.link, a.address, a.flags);
  CommandResult r = registerResult(c, v.result);
  if (v.result == rc::kOk) {
    r.data.addHex("value", v.value, v.pair ? 4 : 2);
    std::string answer = readValueText(v) + "\n";
    if (const BitViewState view = bitViewFor(a.address, a.flags, c.chipVariant); view.rowShown && view.captions)
      answer += bitsText(*view.captions, static_cast<std::uint8_t>(v.value));
    c.reporter.line(answer);
  }
  return finishCommand(c, std::move(r));
}

int commandPoke(CliContext& c) {
  const AddressChoice a = c.options.address.choice;
  const bool pair = isPair(a.flags);
  CommandResult r = registerResult(c, writeRegister(c.link, a.address, a.flags, c.options.value));
  r.data.addHex("value", c.options.value, pair ? 4 : 2);
  Closing closing;
  closing.command = Command::Poke;
  closing.target = registerName(c);
  closing.value = "0x" + plainValueText(c.options.value, pair, ValueBase::Hex);  // "0x20", never read as decimal
  r.closing = closing;
  return finishCommand(c, std::move(r));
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
  if (!o.svgPath.empty() && !svg.create(o.svgPath)) {
    c.fileFailure = svg.failure();
    return report(c, rc::kCannotCreateFile);
  }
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
  c.reporter.data(text);

  std::optional<std::string> shown;  // the plain line printed last
  WatchCallbacks callbacks;
  callbacks.row = [&](const WatchRow& row) {
    if (svg.isOpen()) series.rows.push_back(row);
    text.clear();
    if (o.csv) {
      appendCsvRow(text, row, columns, base);
    } else if (o.json) {
      appendJsonRow(text, row, columns);
      return c.reporter.jsonRows(text);
    } else {
      std::string line = plainLine(row, columns, base);
      if (shown == line) return true;
      text = line + "\n";
      shown = std::move(line);
    }
    // Nobody reads the values any more: that ends watching as an interrupt does.
    return c.reporter.data(text);
  };
  callbacks.failure = [&](ResultCode r) { printMessage(c, r); };

  InterruptibleWait wait;
  LinkWatchDriver driver(c.link, wait);
  const WatchOutcome outcome = runWatch(driver, columns, plan, callbacks);

  CommandResult r;
  r.code = outcome.firstFailure;
  // The failed reads have told their message already, when they happened.
  r.messageShown = outcome.firstFailure != rc::kOk;
  if (svg.isOpen()) {
    const std::string chart = svgChart(series, base, o.fullRange ? ValueScale::Full : ValueScale::Used);
    if (!svg.write(chart.data(), chart.size()) || !svg.close()) {
      c.fileFailure = svg.failure();
      svg.discard();
      if (r.code == rc::kOk) {
        r.code = rc::kCannotCreateFile;
        r.messageShown = false;
      } else {
        printMessage(c, rc::kCannotCreateFile);
      }
    }
  }
  r.data.addNumber("rows", static_cast<long long>(outcome.rows));
  return finishCommand(c, std::move(r));
}

int commandDescribe(CliContext& c) {
  const AddressChoice a = c.options.address.choice;
  const AddressDescription d = describeAddress(a.address, a.flags, c.options.chip.value_or(0));
  const BitViewState view = bitViewFor(a.address, a.flags, c.options.chip.value_or(0));
  const bool bits = view.rowShown && view.captions;
  if (c.options.json) {
    CommandResult r;
    addAddress(r.data, a.address, a.flags);
    r.data.addString("description", descriptionLines(d, Language::English));
    if (bits) {
      std::string list = "[";
      for (int bit = 7; bit >= 0; --bit) {
        const BitCaption& caption = (*view.captions)[static_cast<std::size_t>(bit)];
        list += (bit == 7 ? "{\"bit\":" : ",{\"bit\":") + std::to_string(bit) + ",\"name\":" +
                jsonString(caption.text) + ",\"enabled\":" + (caption.enabled ? "true" : "false") + "}";
      }
      r.data.addRaw("bits", list + "]");
    }
    return finishCommand(c, std::move(r));
  }
  std::string text = descriptionLines(d, c.lang) + "\n";
  if (bits) {
    text += bitsText(*view.captions, std::nullopt);
    // The brackets are the dialog's disabled bit boxes: bits the register does not have.
    const auto& captions = *view.captions;
    if (std::any_of(captions.begin(), captions.end(), [](const BitCaption& b) { return !b.enabled; }))
      text += "[n]: " + messageText(kUnimplementedText, c.lang) + "\n";
  }
  c.reporter.line(text);
  return 0;
}

int commandRegisters(CliContext& c) {
  const ChipVariant variant = c.options.chip.value_or(0);
  std::size_t width = 0;
  for (const CatalogueEntry& e : registerCatalogue())
    if (presentOnChip(e.flags, variant)) width = std::max(width, e.name.size());
  std::string text;
  for (const CatalogueEntry& e : registerCatalogue()) {
    if (!presentOnChip(e.flags, variant)) continue;
    if (c.options.json) {
      // One object per register, as ports gives one per port.
      JsonObject o;
      o.addNumber("code", 0).addString("message", messageText(0, Language::English));
      o.addString("name", e.name);
      addAddress(o, e.address, e.flags);
      o.addHex("flags", e.flags, 2);
      o.addDecimal("seconds", secondsSince(c), 3);
      c.reporter.record(o);
      continue;
    }
    text += padded(e.name, width) + "  " + padded(formatAddressText(e.address, e.flags), 7) + "  0x" +
            hexDigits(e.flags, 2) + "\n";
  }
  c.reporter.line(text);
  return 0;
}

}  // namespace velmo::cli
