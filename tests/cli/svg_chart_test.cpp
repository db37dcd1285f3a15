// The watch's SVG chart on small recorded series: well-formed, self-contained, lanes, gaps, bit traces and thinning.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/svg_chart.h"
#include "xml_check.h"

namespace velmo::cli {
namespace {

using std::chrono::microseconds;
using Values = std::vector<std::optional<std::uint16_t>>;

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The chart's elements that carry data, by their marks in the file.
struct Drawn {
  std::size_t lines = 0;      // value lines (runs of two rows or more)
  std::size_t dots = 0;       // runs of one row
  std::size_t gaps = 0;       // shaded spans of failed reads
  std::size_t traces = 0;     // bit traces
  std::size_t steps = 0;      // level changes over all traces
  std::size_t missed = 0;     // marks of missed periods
};

Drawn drawn(const std::string& svg) {
  Drawn d;
  d.lines = countOf(svg, "<polyline");
  d.dots = countOf(svg, "<circle");
  d.gaps = countOf(svg, "<title>failed read</title>");
  d.missed = countOf(svg, "missed before");
  for (std::size_t at = svg.find("<path fill=\"none\""); at != std::string::npos;
       at = svg.find("<path fill=\"none\"", at + 1)) {
    ++d.traces;
    const std::size_t end = svg.find("/>", at);
    d.steps += countOf(svg.substr(at, end - at), "V");
  }
  return d;
}

WatchColumn column(const char* text) {
  const auto a = parseCliAddress(text);
  EXPECT_TRUE(a) << text;
  return watchColumnFor(a.value_or(AddressArgument{}));
}

WatchSeries seriesOf(std::vector<const char*> registers, long long periodUs, const std::vector<Values>& rows,
                     const std::vector<unsigned long>& missed = {}) {
  WatchSeries s;
  for (const char* r : registers) s.columns.push_back(column(r));
  s.period = microseconds{periodUs};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    WatchRow row;
    row.deadline = microseconds{periodUs * static_cast<long long>(i)};
    row.time = row.deadline + microseconds{120};
    row.missed = i < missed.size() ? missed[i] : 0;
    row.values = rows[i];
    s.rows.push_back(row);
  }
  return s;
}

TEST(SvgChart, RecordedSeriesDrawTheirLanesGapsAndTraces) {
  const std::optional<std::uint16_t> gap;
  const struct {
    const char* what;
    WatchSeries series;
    Drawn want;
    std::vector<std::string> texts;  // what the chart must say
  } cases[] = {
      {"one register without bits",
       seriesOf({"TMR0"}, 100000, {{0x00}, {0x10}, {0x20}, {0x30}}),
       {1, 0, 0, 0, 0, 0},
       {">TMR0<", ">0x015, 8-bit<", ">0x30<", ">0x00<", "1 register, 4 rows every 100 ms over 0.300 s"}},
      {"a pair",
       seriesOf({"ADRES"}, 10000, {{0x8000}, {0xF000}, {0x1000}}),
       {1, 0, 0, 0, 0, 0},
       {">ADRES<", ">0x09B, 16-bit<", ">0xC000<", ">0x0000<"}},
      {"a typed pair, high byte first",
       seriesOf({"0x1CW"}, 10000, {{0x8000}, {0x8001}}),
       {1, 0, 0, 0, 0, 0},
       {">0x01CW<", ">0x01C, 16-bit, high byte first<"}},
      {"a gap in the middle and a lone row",
       seriesOf({"TMR0"}, 10000, {{1}, {2}, {gap}, {4}, {gap}, {gap}, {7}, {8}}),
       {2, 1, 2, 0, 0, 0},
       {"0 periods missed, 3 reads failed"}},
      {"failed from the start and at the end",
       seriesOf({"TMR0", "FSR0"}, 10000, {{gap, 1}, {5, 1}, {6, gap}}),
       {2, 0, 2, 0, 0, 0},  // a line each; a gap before TMR0's, one after FSR0's
       {}},
      {"every read failed",
       seriesOf({"TMR0"}, 10000, {{gap}, {gap}}),
       {0, 0, 1, 0, 0, 0},
       {"2 reads failed"}},
      {"bits toggling",
       // PORTA has five bits; bit 5 goes high, low, high; bit 0 once high; the rest stay low.
       seriesOf({"PORTA"}, 50000, {{0x20}, {0x00}, {0x21}, {0x21}}),
       {1, 0, 0, 5, 3, 0},
       {">RA5<", ">RA4<", ">RA3<", ">RA1<", ">RA0<"}},
      {"named bits across a gap",
       // The trace breaks at the gap and starts again at the level after it.
       seriesOf({"STATUS"}, 50000, {{0x04}, {0x05}, {gap}, {0x04}}),
       {1, 1, 1, 5, 1, 0},
       {">!TO<", ">!PD<", ">Z<", ">DC<", ">C<"}},
      {"missed periods",
       seriesOf({"TMR0"}, 10000, {{1}, {2}, {3}}, {0, 4, 1}),
       {1, 0, 0, 0, 0, 2},
       {"4 periods missed before 0.010 s", "1 period missed before 0.020 s", "5 periods missed, 0 reads failed"}},
      {"no rows", seriesOf({"TMR0", "PORTA"}, 100000, {}), {0, 0, 0, 0, 0, 0}, {"2 registers, 0 rows", ">RA5<"}},
  };
  for (const auto& c : cases) {
    const std::string svg = svgChart(c.series, ValueBase::Hex, ValueScale::Used);
    EXPECT_EQ(test::xmlProblem(svg), "") << c.what;
    const Drawn d = drawn(svg);
    EXPECT_EQ(d.lines, c.want.lines) << c.what;
    EXPECT_EQ(d.dots, c.want.dots) << c.what;
    EXPECT_EQ(d.gaps, c.want.gaps) << c.what;
    EXPECT_EQ(d.traces, c.want.traces) << c.what;
    EXPECT_EQ(d.steps, c.want.steps) << c.what;
    EXPECT_EQ(d.missed, c.want.missed) << c.what;
    for (const std::string& t : c.texts) EXPECT_NE(svg.find(t), std::string::npos) << c.what << ": " << t;
    // Self-contained: nothing to run, nothing to fetch.
    for (const char* outside : {"<script", "href", "url(", "@import", "@font-face", "<foreignObject"})
      EXPECT_EQ(svg.find(outside), std::string::npos) << c.what << ": " << outside;
  }
}

// The points of the chart's value lines, in order.
struct Point {
  double x;
  double y;
};
std::vector<Point> linePoints(const std::string& svg) {
  std::vector<Point> points;
  for (std::size_t at = svg.find("points=\""); at != std::string::npos; at = svg.find("points=\"", at + 1)) {
    const std::size_t end = svg.find('"', at + 8);
    const std::string list = svg.substr(at + 8, end - at - 8);
    for (std::size_t start = 0; start < list.size();) {
      std::size_t next = list.find(' ', start);
      if (next == std::string::npos) next = list.size();
      const std::string point = list.substr(start, next - start);
      const std::size_t comma = point.find(',');
      points.push_back({std::stod(point.substr(0, comma)), std::stod(point.substr(comma + 1))});
      start = next + 1;
    }
  }
  return points;
}

std::vector<double> lineYs(const std::string& svg) {
  std::vector<double> ys;
  for (const Point& p : linePoints(svg)) ys.push_back(p.y);
  return ys;
}

// The value axis's labels, bottom to top, and the plot's top edge, of a chart of one lane.
std::vector<std::string> axisLabels(const std::string& svg) {
  std::vector<std::string> labels;
  const std::string mark = "text-anchor=\"end\" font-size=\"10\" fill=\"#555555\">";
  for (std::size_t at = svg.find(mark); at != std::string::npos; at = svg.find(mark, at + 1)) {
    const std::size_t from = at + mark.size();
    labels.push_back(svg.substr(from, svg.find('<', from) - from));
  }
  return labels;
}

double plotTop(const std::string& svg) {
  const std::size_t rect = svg.find("fill=\"#fafafa\"");
  const std::size_t y = svg.rfind(" y=\"", rect);
  return std::stod(svg.substr(y + 4));
}

TEST(SvgChart, EachLaneIsScaledToTheRangeItsValuesUsedOrWithFullRangeToTheRegisters) {
  const std::optional<std::uint16_t> gap;
  const struct {
    const char* what;
    const char* name;
    Values values;  // one row each
    ValueScale scale;
    ValueBase base;
    double lineFrom;  // below the plot's top edge, px: the highest value
    double lineTo;    // the lowest value; the plot is 100 px high
    std::vector<std::string> labels;
  } cases[] = {
      {"a byte over its whole range", "TMR0", {0x00, 0xFF}, ValueScale::Full, ValueBase::Hex, 0, 100,
       {"0x00", "0x40", "0x80", "0xC0", "0xFF"}},
      {"a square wave, whole range", "PORTA", {0x00, 0x20, 0x00}, ValueScale::Full, ValueBase::Hex,
       100 - 100.0 * 0x20 / 0xFF, 100, {"0x00", "0x40", "0x80", "0xC0", "0xFF"}},
      {"a pair over its whole range, decimal", "FSR0", {1, 2}, ValueScale::Full, ValueBase::Decimal,
       100 - 200.0 / 0xFFFF, 100 - 100.0 / 0xFFFF, {"0", "16384", "32768", "49152", "65535"}},
      // A tenth of the range used to spare above and below: the line spans 100 / 1.2 px.
      {"a square wave", "PORTA", {0x00, 0x20, 0x00}, ValueScale::Used, ValueBase::Hex, 100 / 12.0, 100 - 100 / 12.0,
       {"0x00", "0x08", "0x10", "0x18", "0x20"}},
      {"an ADC result, left-justified", "ADRES", {0x1000, 0xF000, 0x8000}, ValueScale::Used, ValueBase::Hex,
       100 / 12.0, 100 - 100 / 12.0, {"0x0000", "0x4000", "0x8000", "0xC000"}},
      {"an ADC result, decimal", "ADRES", {64, 960}, ValueScale::Used, ValueBase::Decimal, 100 / 12.0,
       100 - 100 / 12.0, {"0", "500", "1000"}},
      {"near the top: no label past 0xFF", "TMR0", {0xF0, 0xFF}, ValueScale::Used, ValueBase::Hex, 100 / 12.0,
       100 - 100 / 12.0, {"0xF0", "0xF4", "0xF8", "0xFC"}},
      {"a value that never changed: one count above and below", "TMR0", {0x42, 0x42}, ValueScale::Used,
       ValueBase::Hex, 50, 50, {"0x41", "0x42", "0x43"}},
      {"the failed reads do not count", "TMR0", {gap, 0x10, 0x11, gap, 0x10}, ValueScale::Used, ValueBase::Hex,
       100 / 12.0, 100 - 100 / 12.0, {"0x10", "0x11"}},
  };
  for (const auto& c : cases) {
    std::vector<Values> rows;
    for (const auto& v : c.values) rows.push_back({v});
    const std::string svg = svgChart(seriesOf({c.name}, 10000, rows), c.base, c.scale);
    EXPECT_EQ(axisLabels(svg), c.labels) << c.what;
    const std::vector<double> ys = lineYs(svg);
    ASSERT_FALSE(ys.empty()) << c.what;
    const double top = plotTop(svg);
    EXPECT_NEAR(*std::min_element(ys.begin(), ys.end()) - top, c.lineFrom, 0.051) << c.what;
    EXPECT_NEAR(*std::max_element(ys.begin(), ys.end()) - top, c.lineTo, 0.051) << c.what;
  }
  // Without a value the lane keeps the whole range.
  EXPECT_EQ(axisLabels(svgChart(seriesOf({"TMR0"}, 10000, {{gap}, {gap}}), ValueBase::Hex, ValueScale::Used)),
            (std::vector<std::string>{"0x00", "0x40", "0x80", "0xC0", "0xFF"}));
}

TEST(SvgChart, ValuesAreHeldFromRowToRowAsTheBitsAre) {
  // PORTA's value and its bit 5 change together: the value's line goes up
  // and down where the trace does, and runs flat in between.
  const std::string svg =
      svgChart(seriesOf({"PORTA"}, 10000, {{0x00}, {0x20}, {0x20}, {0x00}, {0x20}}), ValueBase::Hex, ValueScale::Used);
  const std::vector<Point> points = linePoints(svg);
  ASSERT_GE(points.size(), 2u);
  std::vector<std::string> rises;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const bool flat = points[i].y == points[i - 1].y;
    const bool upright = points[i].x == points[i - 1].x;
    EXPECT_TRUE(flat != upright) << "a slope or a repeated point at " << points[i].x;
    if (upright) rises.push_back(std::to_string(points[i].x));
  }
  // Where the bit 5 trace (the first) changes level: its "H x V y" steps.
  std::vector<std::string> bitSteps;
  const std::size_t trace = svg.find("<path fill=\"none\"");
  const std::string d = svg.substr(svg.find(" d=\"", trace) + 4);
  for (std::size_t v = d.find('V'); v != std::string::npos && v < d.find('"'); v = d.find('V', v + 1)) {
    const std::size_t h = d.rfind('H', v);
    bitSteps.push_back(std::to_string(std::stod(d.substr(h + 1, v - h - 1))));
  }
  EXPECT_EQ(rises.size(), 3u);
  EXPECT_EQ(rises, bitSteps);
}

TEST(SvgChart, ALongSeriesIsThinnedToThePixelsButKeepsItsSpikes) {
  // An hour at 10 ms would be 360000 rows; the plot is some 800 pixels wide.
  // The whole range, so that the spike shows in the line and not only in the axis.
  std::vector<Values> rows;
  for (unsigned i = 0; i < 100000; ++i) rows.push_back(Values{static_cast<std::uint16_t>(0x10 + i * 7 % 17)});
  rows[54321] = Values{0xFF};
  const std::string svg = svgChart(seriesOf({"TMR0"}, 10000, rows), ValueBase::Hex, ValueScale::Full);
  EXPECT_EQ(test::xmlProblem(svg), "");
  const std::vector<double> ys = lineYs(svg);
  EXPECT_LT(ys.size(), 8000u);
  EXPECT_GT(ys.size(), 1600u);
  const double top = *std::min_element(ys.begin(), ys.end());
  const double rest = *std::max_element(ys.begin(), ys.end());
  EXPECT_NEAR(rest - top, 100.0 * (0xFF - 0x10) / 0xFF, 0.11) << "the one row at 0xFF is still drawn";
}

TEST(SvgChart, NamesAreEscaped) {
  WatchSeries s = seriesOf({"TMR0"}, 10000, {{1}, {2}});
  s.columns[0].name = "A&B<C>\"D\"";
  s.columns[0].bits = {{0, "R/!W & <x>"}};
  const std::string svg = svgChart(s, ValueBase::Hex, ValueScale::Used);
  EXPECT_EQ(test::xmlProblem(svg), "");
  EXPECT_NE(svg.find("A&amp;B&lt;C&gt;&quot;D&quot;"), std::string::npos);
  EXPECT_NE(svg.find("R/!W &amp; &lt;x&gt;"), std::string::npos);
}

TEST(XmlCheck, FindsWhatIsMalformed) {
  // The check itself must fail on broken text, or the tests above prove nothing.
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"<svg a=\"1\"><g/><text>x &amp; y</text></svg>", true},
      {"<?xml version=\"1.0\"?>\n<svg></svg>\n", true},
      {"<svg><g></svg>", false},
      {"<svg a=1></svg>", false},
      {"<svg a=\"1\" a=\"2\"></svg>", false},
      {"<svg>x & y</svg>", false},
      {"<svg>&lt;&amp;</svg>&gt;", false},  // text after the root
      {"<svg>a < b</svg>", false},
      {"<svg a=\"<\"></svg>", false},
      {"<svg></svg><svg></svg>", false},
      {"<svg>", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(test::xmlProblem(c.text).empty(), c.ok) << c.text;
}

}  // namespace
}  // namespace velmo::cli
