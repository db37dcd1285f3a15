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
       {">TMR0<", ">0x015, 8-bit<", ">0xFF<", ">0x00<", "1 register, 4 rows every 100 ms over 0.300 s"}},
      {"a pair",
       seriesOf({"ADRES"}, 10000, {{0x8000}, {0xF000}, {0x1000}}),
       {1, 0, 0, 0, 0, 0},
       {">ADRES<", ">0x09Bw, 16-bit<", ">0xFFFF<", ">0xC000<", ">0x0000<"}},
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
    const std::string svg = svgChart(c.series, ValueBase::Hex);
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

// The y of every point of the chart's lines, top of a lane's plot first.
std::vector<double> lineYs(const std::string& svg) {
  std::vector<double> ys;
  for (std::size_t at = svg.find("points=\""); at != std::string::npos; at = svg.find("points=\"", at + 1)) {
    const std::size_t end = svg.find('"', at + 8);
    const std::string points = svg.substr(at + 8, end - at - 8);
    for (std::size_t comma = points.find(','); comma != std::string::npos; comma = points.find(',', comma + 1))
      ys.push_back(std::stod(points.substr(comma + 1)));
  }
  return ys;
}

TEST(SvgChart, TheValueAxisSpansTheRegistersWholeRange) {
  // 0 and the top of the range land on the plot's bottom and top edge, 100 px apart.
  for (const auto& [name, top] : {std::pair{"TMR0", 0xFF}, std::pair{"FSR0", 0xFFFF}}) {
    const std::vector<double> ys = lineYs(svgChart(seriesOf({name}, 10000, {{0}, {static_cast<std::uint16_t>(top)}}), ValueBase::Hex));
    ASSERT_EQ(ys.size(), 2u) << name;
    EXPECT_DOUBLE_EQ(ys[0] - ys[1], 100.0) << name;
  }
  const std::string decimal = svgChart(seriesOf({"FSR0", "PORTA"}, 10000, {{1, 1}}), ValueBase::Decimal);
  EXPECT_NE(decimal.find(">65535<"), std::string::npos);
  EXPECT_NE(decimal.find(">16384<"), std::string::npos);
  EXPECT_NE(decimal.find(">255<"), std::string::npos);
  EXPECT_EQ(decimal.find(">0xFF<"), std::string::npos);
}

TEST(SvgChart, ALongSeriesIsThinnedToThePixelsButKeepsItsSpikes) {
  // An hour at 10 ms would be 360000 points; the plot is some 800 pixels wide.
  std::vector<Values> rows(100000, Values{0x10});
  rows[54321] = Values{0xFF};
  const std::string svg = svgChart(seriesOf({"TMR0"}, 10000, rows), ValueBase::Hex);
  EXPECT_EQ(test::xmlProblem(svg), "");
  const std::vector<double> ys = lineYs(svg);
  EXPECT_LT(ys.size(), 4000u);
  EXPECT_GT(ys.size(), 700u);
  const double top = *std::min_element(ys.begin(), ys.end());
  const double rest = *std::max_element(ys.begin(), ys.end());
  EXPECT_NEAR(rest - top, 100.0 * (0xFF - 0x10) / 0xFF, 0.11) << "the one row at 0xFF is still drawn";
}

TEST(SvgChart, NamesAreEscaped) {
  WatchSeries s = seriesOf({"TMR0"}, 10000, {{1}, {2}});
  s.columns[0].name = "A&B<C>\"D\"";
  s.columns[0].bits = {{0, "R/!W & <x>"}};
  const std::string svg = svgChart(s, ValueBase::Hex);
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
