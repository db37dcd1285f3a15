// The watch's columns from its address arguments, and the CSV, JSON and plain texts of its rows.
#include "cli/watch_series.h"

#include <algorithm>
#include <cstdio>

#include "cli/json_output.h"

namespace velmo::cli {

namespace {

// The catalogue's names and address texts hold neither quotes nor commas;
// anything else is quoted all the same.
void appendCsvField(std::string& out, const std::string& field) {
  // Inside quotes a quote is doubled: a"b becomes "a""b".
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::size_t plainWidth(const WatchColumn& column, ValueBase base) {
  // The widest value sets the minimum: FF or FFFF in hexadecimal, 255 or 65535 in decimal. The
  // "--" of a failed read fits the narrowest of these.
  const std::size_t value = base == ValueBase::Hex ? (column.pair() ? 4 : 2) : (column.pair() ? 5 : 3);
  return std::max(column.name.size(), value);
}

// Cells two spaces apart, each but the last padded to its column's width.
std::string plainCells(const std::vector<std::string>& cells, const std::vector<WatchColumn>& columns,
                       ValueBase base) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += "  ";
    line += cells[i];
    const std::size_t width = plainWidth(columns[i], base);
    // The last cell gets no padding, so lines do not end in blanks. `columns` must have at least
    // as many entries as `cells`, since the width is looked up by the cell's index.
    if (i + 1 < cells.size() && cells[i].size() < width) line.append(width - cells[i].size(), ' ');
  }
  return line;
}

}  // namespace

WatchColumn watchColumnFor(const AddressArgument& argument) {
  WatchColumn column;
  column.choice = argument.choice;
  // Only these flags shape the address text; `choice` keeps the full set, which the read needs.
  const RegisterFlags shownFlags = argument.choice.flags & (regflag::kReadOnRequest | regflag::kPairBits);
  column.addressText = formatAddressText(argument.choice.address, shownFlags);
  column.name = column.addressText;
  // Without a catalogue entry the address was typed, and the address text set above stays the
  // name.
  if (argument.entry != nullptr) {
    // A pair's byte ("FSR0H") is named as the description names it.
    const auto match = lookupName(argument.choice.address, argument.choice.flags & regflag::kPairBits, 0);
    column.name = match ? match->text() : std::string(argument.entry->name);
  }
  if (!column.pair()) {
    if (const BitLayout* layout = lookupBitLayout(argument.choice.address)) {
      const BitCaptions captions = bitCaptions(layout);
      // The test comes before the decrement, so the body sees 7 down to 0 and the unsigned counter
      // does not wrap inside it.
      for (unsigned bit = 8; bit-- > 0;) {
        const BitCaption& caption = captions[bit];
        if (!caption.enabled) continue;
        // A caption "5" on bit 5 would be a bare number as a label, so it becomes "bit 5"; a
        // caption with a real name is kept.
        const bool onlyNumber = caption.text.size() == 1 && caption.text[0] == static_cast<char>('0' + bit);
        column.bits.push_back({bit, onlyNumber ? "bit " + caption.text : caption.text});
      }
    }
  }
  return column;
}

std::string secondsText(std::chrono::microseconds t) {
  // Half a millisecond is added before the division cuts off the rest: 99500 µs becomes 100 ms and
  // prints as "0.100". This holds for times from zero up.
  const long long ms = (t.count() + 500) / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, ms % 1000);
  return text;
}

std::string plainValueText(std::uint16_t value, bool pair, ValueBase base) {
  // Room for the longest text, "65535", and its terminator.
  char text[8];
  if (base == ValueBase::Decimal)
    std::snprintf(text, sizeof text, "%u", unsigned{value});
  else
    std::snprintf(text, sizeof text, pair ? "%04X" : "%02X", unsigned{value});
  return text;
}

std::string csvHeader(const std::vector<WatchColumn>& columns) {
  std::string header = "time";
  for (const WatchColumn& column : columns) {
    header += ',';
    appendCsvField(header, column.name);
  }
  header += ",missed\n";
  return header;
}

// A row at 100 ms with 0x20, a failed read and nothing missed gives "0.100,0x20,,0" in
// hexadecimal.
void appendCsvRow(std::string& out, const WatchRow& row, const std::vector<WatchColumn>& columns, ValueBase base) {
  out += secondsText(row.time);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    out += ',';
    // A row with fewer values than columns is treated as if the remaining reads had failed.
    const std::optional<std::uint16_t> value = i < row.values.size() ? row.values[i] : std::nullopt;
    // The comma is out already, so the cell stays empty and later values keep their columns.
    if (!value) continue;
    if (base == ValueBase::Hex) out += "0x";
    out += plainValueText(*value, columns[i].pair(), base);
  }
  out += ',';
  out += std::to_string(row.missed);
  out += '\n';
}

// Values are always decimal here, as JSON has no hexadecimal numbers; hence no base parameter.
void appendJsonRow(std::string& out, const WatchRow& row, const std::vector<WatchColumn>& columns) {
  out += "{\"time\":";
  out += secondsText(row.time);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    out += ',';
    out += jsonString(columns[i].name);
    out += ':';
    const std::optional<std::uint16_t> value = i < row.values.size() ? row.values[i] : std::nullopt;
    out += value ? std::to_string(*value) : "null";
  }
  out += ",\"missed\":";
  out += std::to_string(row.missed);
  out += "}\n";
}

// Header and rows go through the same width calculation, so they line up only when both get the
// same columns and base. Under "PORTA", five wide, a "20" is followed by three blanks of padding
// and the two-space gap.
std::string plainHeader(const std::vector<WatchColumn>& columns, ValueBase base) {
  std::vector<std::string> cells;
  for (const WatchColumn& column : columns) cells.push_back(column.name);
  return plainCells(cells, columns, base);
}

std::string plainLine(const WatchRow& row, const std::vector<WatchColumn>& columns, ValueBase base) {
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::optional<std::uint16_t> value = i < row.values.size() ? row.values[i] : std::nullopt;
    // A failed read still takes a cell, which keeps the values after it under their own names.
    cells.push_back(value ? plainValueText(*value, columns[i].pair(), base) : "--");
  }
  return plainCells(cells, columns, base);
}

}  // namespace velmo::cli
