// A watch's registers and rows, and their text forms: CSV and JSON rows, and the plain lines of changed values.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "registers/address_selection.h"

namespace velmo::cli {

// A named bit of a watched byte register, drawn as a trace of its own.
struct BitTrace {
  unsigned bit = 0;   // 0 to 7
  std::string label;  // the bit view's caption, or "bit 5" where the caption is only the bit's number
};

// One watched register: its column and how it is read.
struct WatchColumn {
  std::string name;         // "PORTA", "FSR0H", or for a typed address its address text "0x01Cw"
  std::string addressText;  // where it is: "0x00C", "0x004w"
  AddressChoice choice;     // what is read
  std::vector<BitTrace> bits;  // bit 7 first; none for a pair or a register without a bit layout

  bool pair() const { return isPair(choice.flags); }
};

// The column of an address argument: a given name is the column's name; a
// typed address is known by its address text. Bit traces for the enabled bits
// of its bit layout.
WatchColumn watchColumnFor(const AddressArgument& argument);

// One period's row. Times count from the watch's start on the monotonic clock.
struct WatchRow {
  std::chrono::microseconds time{0};      // when the row's first read began
  std::chrono::microseconds deadline{0};  // when the row was due: a whole number of periods
  unsigned long missed = 0;               // deadlines just before this row that passed without one
  std::vector<std::optional<std::uint16_t>> values;  // one per column; nothing where the read failed
};

// Everything a watch recorded, for the chart drawn when it ends.
struct WatchSeries {
  std::vector<WatchColumn> columns;
  std::chrono::microseconds period{0};
  std::vector<WatchRow> rows;
};

enum class ValueBase { Hex, Decimal };

// Seconds with three decimals, rounded to the millisecond: "12.346".
std::string secondsText(std::chrono::microseconds t);

// A value as the plain lines show it: "%02X" or "%04X" as peek prints it, or decimal.
std::string plainValueText(std::uint16_t value, bool pair, ValueBase base);

// CSV: a header "time,NAME...,missed" and one line per row: the time in
// seconds, each value in hexadecimal with "0x" (so that a spreadsheet takes
// 1E05 for text and not for 100000) or in decimal, an empty cell for a failed
// read, and the number of periods missed just before the row. Lines end in LF.
std::string csvHeader(const std::vector<WatchColumn>& columns);
void appendCsvRow(std::string& out, const WatchRow& row, const std::vector<WatchColumn>& columns, ValueBase base);

// JSON: one object per line, {"time":0.100,"PORTA":32,"ADRES":null,"missed":0},
// values as numbers, null for a failed read.
void appendJsonRow(std::string& out, const WatchRow& row, const std::vector<WatchColumn>& columns);

// Plain lines: each column as wide as its name or value, two spaces apart;
// a failed read shows as "--". The header line names the columns.
std::string plainHeader(const std::vector<WatchColumn>& columns, ValueBase base);
std::string plainLine(const WatchRow& row, const std::vector<WatchColumn>& columns, ValueBase base);

}  // namespace velmo::cli
