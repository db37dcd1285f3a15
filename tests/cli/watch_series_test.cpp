// The watch's columns and row texts on small recorded series: CSV, JSON and the plain lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/watch_series.h"

namespace velmo::cli {
namespace {

using std::chrono::microseconds;
using Values = std::vector<std::optional<std::uint16_t>>;

// Checks how the watch names its columns and writes its rows, by comparing whole texts. Register
// names go through parseCliAddress and watchColumnFor to become columns, and rowOf turns short
// recorded rows into the WatchRow the writers take. One table, seriesCases, feeds the CSV, JSON
// and plain tests alike, so a series added there needs its expected text in every form. Names, bit
// traces, rounding and quoting have small tests of their own.
WatchColumn column(const char* text) {
  const auto a = parseCliAddress(text);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to return
  // a column. After a failed parse the default argument below lets the test run on and report its
  // other cases.
  EXPECT_TRUE(a) << text;
  return watchColumnFor(a.value_or(AddressArgument{}));
}

std::vector<std::string> labels(const WatchColumn& c) {
  std::vector<std::string> out;
  // Bit number and caption are joined as in "5:CKPS1", so one comparison covers which bits are
  // traced, what they are called and their order.
  for (const BitTrace& b : c.bits) out.push_back(std::to_string(b.bit) + ":" + b.label);
  return out;
}

TEST(WatchColumns, NamesAddressesAndBitTracesFollowTheArgument) {
  const struct {
    const char* text;
    const char* name;
    const char* address;
    bool pair;
    std::vector<std::string> bits;  // bit 7 first
  } cases[] = {
      {"porta", "PORTA", "0x00C", false, {"5:RA5", "4:RA4", "3:RA3", "1:RA1", "0:RA0"}},
      {"BSR", "BSR", "0x008", false, {"4:bit 4", "3:bit 3", "2:bit 2", "1:bit 1", "0:bit 0"}},  // bits without names
      {"FSR0", "FSR0", "0x004w", true, {}},
      {"FSR0H", "FSR0H", "0x005", false, {}},       // a pair's byte without a layout of its own
      {"UFRMH", "UFRMH", "0xE94", false, {"2:10", "1:9", "0:8"}},  // captions that are frame-number bits
      {"1Cw", "0x01Cw", "0x01Cw", true, {}},
      {"TMR0", "TMR0", "0x015", false, {}},         // no bit layout, no traces
      {"T1CON", "T1CON", "0x018", false,
       {"7:T1CS1", "6:T1CS0", "5:CKPS1", "4:CKPS0", "3:OSCEN", "2:!SYNC", "0:ON"}},
      {"0x003", "0x003", "0x003", false, {"4:!TO", "3:!PD", "2:Z", "1:DC", "0:C"}},
      {"INDF0", "INDF0", "0x000v", false, {}},
  };
  for (const auto& c : cases) {
    const WatchColumn got = column(c.text);
    EXPECT_EQ(got.name, c.name) << c.text;
    EXPECT_EQ(got.addressText, c.address) << c.text;
    EXPECT_EQ(got.pair(), c.pair) << c.text;
    EXPECT_EQ(labels(got), c.bits) << c.text;
  }
}

TEST(WatchText, SecondsAreRoundedToTheMillisecond) {
  const struct {
    long long us;
    const char* want;
  } cases[] = {{0, "0.000"}, {499, "0.000"}, {500, "0.001"}, {100000, "0.100"}, {1499, "0.001"},
               {99999500, "100.000"}, {12345678, "12.346"}};
  // Halves go up: 499 us gives 0.000 and 500 gives 0.001. The carry has to reach the seconds, as
  // 99999500 us is 99999.5 ms and so 100.000.
  for (const auto& c : cases) EXPECT_EQ(secondsText(microseconds{c.us}), c.want) << c.us;
}

// Recorded series: {time in us, missed, values} per row.
struct RecordedRow {
  long long us;
  unsigned long missed;
  Values values;
};

WatchRow rowOf(const RecordedRow& r) {
  WatchRow row;
  row.time = microseconds{r.us};
  // A recorded row has one time, so the deadline is set equal to it; a late start can't be told
  // apart in these texts.
  row.deadline = row.time;
  row.missed = r.missed;
  row.values = r.values;
  return row;
}

struct SeriesCase {
  const char* what;
  // Each row's values stand in the order of these names and must match them in number.
  std::vector<const char*> registers;
  std::vector<RecordedRow> rows;
  std::string csv;      // hexadecimal
  std::string decimal;  // CSV in decimal
  std::string json;
  std::string plain;    // the changed lines, with a header for several registers
};

const std::vector<SeriesCase>& seriesCases() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays good. The times lie off the millisecond where rounding should show: 100200 us is written
  // 0.100 and 199600 us 0.200. A failed read is an empty field in CSV, null in JSON and "--" in
  // the plain lines.
  static const std::vector<SeriesCase> cases = {
      {"one register",
       {"PORTA"},
       {{0, 0, {0x20}}, {100200, 0, {0x20}}, {199600, 0, {0x00}}},
       "time,PORTA,missed\n0.000,0x20,0\n0.100,0x20,0\n0.200,0x00,0\n",
       "time,PORTA,missed\n0.000,32,0\n0.100,32,0\n0.200,0,0\n",
       "{\"time\":0.000,\"PORTA\":32,\"missed\":0}\n{\"time\":0.100,\"PORTA\":32,\"missed\":0}\n"
       "{\"time\":0.200,\"PORTA\":0,\"missed\":0}\n",
       "20\n00\n"},
      {"a pair beside a byte",
       {"ADRES", "TMR0"},
       {{0, 0, {0x8000, 0x05}}, {10000, 0, {0x1E05, 0x06}}},
       "time,ADRES,TMR0,missed\n0.000,0x8000,0x05,0\n0.010,0x1E05,0x06,0\n",
       "time,ADRES,TMR0,missed\n0.000,32768,5,0\n0.010,7685,6,0\n",
       "{\"time\":0.000,\"ADRES\":32768,\"TMR0\":5,\"missed\":0}\n"
       "{\"time\":0.010,\"ADRES\":7685,\"TMR0\":6,\"missed\":0}\n",
       "ADRES  TMR0\n8000   05\n1E05   06\n"},
      {"a gap and missed periods",
       {"TMR0", "FSR0"},
       {{0, 0, {0x01, 0x1234}}, {10000, 0, {std::nullopt, 0x1234}}, {150000, 13, {0x10, std::nullopt}},
        {160000, 0, {0x10, 0x1234}}},
       "time,TMR0,FSR0,missed\n0.000,0x01,0x1234,0\n0.010,,0x1234,0\n0.150,0x10,,13\n0.160,0x10,0x1234,0\n",
       "time,TMR0,FSR0,missed\n0.000,1,4660,0\n0.010,,4660,0\n0.150,16,,13\n0.160,16,4660,0\n",
       "{\"time\":0.000,\"TMR0\":1,\"FSR0\":4660,\"missed\":0}\n"
       "{\"time\":0.010,\"TMR0\":null,\"FSR0\":4660,\"missed\":0}\n"
       "{\"time\":0.150,\"TMR0\":16,\"FSR0\":null,\"missed\":13}\n"
       "{\"time\":0.160,\"TMR0\":16,\"FSR0\":4660,\"missed\":0}\n",
       "TMR0  FSR0\n01    1234\n--    1234\n10    --\n10    1234\n"},
      {"bits toggling",
       {"STATUS", "0x01Cw"},
       {{0, 0, {0x04, 0}}, {1000, 0, {0x05, 0}}, {2000, 0, {0x04, 0}}, {3000, 0, {0x04, 0}}},
       "time,STATUS,0x01Cw,missed\n0.000,0x04,0x0000,0\n0.001,0x05,0x0000,0\n0.002,0x04,0x0000,0\n"
       "0.003,0x04,0x0000,0\n",
       "time,STATUS,0x01Cw,missed\n0.000,4,0,0\n0.001,5,0,0\n0.002,4,0,0\n0.003,4,0,0\n",
       "{\"time\":0.000,\"STATUS\":4,\"0x01Cw\":0,\"missed\":0}\n{\"time\":0.001,\"STATUS\":5,\"0x01Cw\":0,\"missed\":0}\n"
       "{\"time\":0.002,\"STATUS\":4,\"0x01Cw\":0,\"missed\":0}\n{\"time\":0.003,\"STATUS\":4,\"0x01Cw\":0,\"missed\":0}\n",
       "STATUS  0x01Cw\n04      0000\n05      0000\n04      0000\n"},
  };
  return cases;
}

std::vector<WatchColumn> columnsOf(const SeriesCase& c) {
  std::vector<WatchColumn> columns;
  for (const char* r : c.registers) columns.push_back(column(r));
  return columns;
}

TEST(WatchText, CsvHasAHeaderAndEveryRowWithItsMissedPeriods) {
  for (const SeriesCase& c : seriesCases()) {
    const std::vector<WatchColumn> columns = columnsOf(c);
    std::string hex = csvHeader(columns);
    // Copied before any row is added: both bases share one header, and only the rows differ.
    std::string decimal = hex;
    for (const RecordedRow& r : c.rows) {
      appendCsvRow(hex, rowOf(r), columns, ValueBase::Hex);
      appendCsvRow(decimal, rowOf(r), columns, ValueBase::Decimal);
    }
    EXPECT_EQ(hex, c.csv) << c.what;
    EXPECT_EQ(decimal, c.decimal) << c.what;
  }
}

TEST(WatchText, JsonIsOneObjectPerRowWithNullForAFailedRead) {
  for (const SeriesCase& c : seriesCases()) {
    const std::vector<WatchColumn> columns = columnsOf(c);
    std::string json;
    // No number base is passed: JSON values are decimal, so 0x1E05 is expected as 7685.
    for (const RecordedRow& r : c.rows) appendJsonRow(json, rowOf(r), columns);
    EXPECT_EQ(json, c.json) << c.what;
  }
}

TEST(WatchText, PlainLinesAreAlignedUnderTheirNames) {
  for (const SeriesCase& c : seriesCases()) {
    const std::vector<WatchColumn> columns = columnsOf(c);
    // As watch prints them: the header for several registers, then a line whenever one changed.
    std::string text = columns.size() > 1 ? plainHeader(columns, ValueBase::Hex) + "\n" : "";
    // Starts empty, so the first row is printed whatever it holds.
    std::string last;
    for (const RecordedRow& r : c.rows) {
      const std::string line = plainLine(rowOf(r), columns, ValueBase::Hex);
      // Compared with the line just before, not with all earlier ones: in the toggling series 04,
      // 05, 04, 04 the second 04 is printed and the third is not.
      if (line != last) text += line + "\n";
      last = line;
    }
    EXPECT_EQ(text, c.plain) << c.what;
  }
  // Decimal values are wider than their hexadecimal digits, and the header widens with them.
  const std::vector<WatchColumn> columns = {column("FSR0"), column("PORTA")};
  EXPECT_EQ(plainHeader(columns, ValueBase::Decimal), "FSR0   PORTA");
  // 65535 takes five places and two spaces follow it, so PORTA starts at offset 7 in both texts;
  // in hexadecimal FSR0 needs only four places. The last column gets no trailing spaces.
  EXPECT_EQ(plainLine(rowOf({0, 0, {65535, 255}}), columns, ValueBase::Decimal), "65535  255");
}

TEST(WatchText, NamesThatNeedItAreQuotedOrEscaped) {
  WatchColumn odd;
  // Set by hand to bring a comma and quotes into a name. CSV wraps the whole name in quotes and
  // doubles the inner ones; JSON leaves the comma alone and puts a backslash before each quote.
  odd.name = "A,\"B\"";
  std::string json;
  appendJsonRow(json, rowOf({0, 0, {1}}), {odd});
  EXPECT_EQ(csvHeader({odd}), "time,\"A,\"\"B\"\"\",missed\n");
  EXPECT_EQ(json, "{\"time\":0.000,\"A,\\\"B\\\"\":1,\"missed\":0}\n");
}

}  // namespace
}  // namespace velmo::cli
