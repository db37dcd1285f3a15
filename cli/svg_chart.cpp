// Draws a watch's series as an SVG chart: lanes of values and bit traces over a shared time axis.
#include "cli/svg_chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace velmo::cli {

namespace {

// Layout in pixels; the lanes' height follows from their bit traces.
constexpr double kWidth = 1000;
constexpr double kLeft = 170;   // lane titles, value axis and bit labels stand left of the plots
constexpr double kRight = 24;
// 806 pixels. linePoints derives its limit from this too: runs of more than 1612 rows are thinned.
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kHeaderHeight = 58;
constexpr double kLaneTitleHeight = 22;
constexpr double kPlotHeight = 100;
constexpr double kTraceHeight = 16;
constexpr double kTraceGap = 4;
constexpr double kLaneGap = 26;
constexpr double kAxisGap = 14;  // between the last lane and the time axis: room for the missed marks
constexpr double kAxisHeight = 58;

// Blue, green, purple, brown, teal: red stays for what went wrong.
constexpr std::array<const char*, 5> kLaneColours{"#1f5fa8", "#2a8a3e", "#7b3fa8", "#a86500", "#00808a"};

// Coordinates with one decimal, the same in every locale.
std::string num(double v) {
  // Only integers are formatted, so no locale can put in a decimal comma: 12.34 becomes 123 tenths
  // and "12.3", while 12.96 becomes 130 and "13".
  const long long tenths = std::llround(v * 10);
  const long long whole = tenths / 10;
  // The remainder of a negative number is negative, so its sign is taken off here. For -0.5 the
  // whole part is 0 and has lost the sign, which is why the format below puts a "-" in front.
  const long long frac = tenths % 10 < 0 ? -(tenths % 10) : tenths % 10;
  char text[32];
  if (frac == 0)
    std::snprintf(text, sizeof text, "%lld", whole);
  else
    std::snprintf(text, sizeof text, "%s%lld.%lld", tenths < 0 && whole == 0 ? "-" : "", whole, frac);
  return text;
}

// Fit for element text and attributes in double quotes; an apostrophe passes unescaped. The cast
// to unsigned char below keeps the bytes of UTF-8 characters, which a signed char would make
// negative and so drop as control characters. Line breaks are dropped too.
std::string xmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters cannot stand in XML 1.0; register names never hold them.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
    }
  }
  return out;
}

std::string axisValueText(unsigned value, bool pair, ValueBase base) {
  char text[16];
  if (base == ValueBase::Decimal)
    std::snprintf(text, sizeof text, "%u", value);
  else
    std::snprintf(text, sizeof text, pair ? "0x%04X" : "0x%02X", value);
  return text;
}

// Time ticks of 1, 2 or 5 times a power of ten, at most about ten over the span.
long long tickStep(long long spanUs) {
  // Starts at 1 ms, in microseconds, and takes the first step whose tenfold reaches the span. For
  // 12 s, 1 s is too small (10 s) and 2 s fits (20 s), which gives ticks at 2, 4 and so on to 12.
  long long step = 1000;
  for (;;) {
    for (long long m : {1LL, 2LL, 5LL})
      if (step * m * 10 >= spanUs) return step * m;
    step *= 10;
  }
}

std::string tickLabel(long long us, long long step) {
  int decimals = 0;
  // As many decimals as the step needs to tell neighbouring ticks apart: none from 1 s up, one for
  // 500 ms, two for 20 ms, three for 1 ms. With a step of 20 ms, the tick at 60000 us reads
  // "0.06".
  for (long long unit = 1000000; unit > step && decimals < 3; unit /= 10) ++decimals;
  char text[32];
  // Nothing is lost here, as tickStep returns whole milliseconds and ticks are its multiples.
  const long long ms = us / 1000;
  if (decimals == 0)
    std::snprintf(text, sizeof text, "%lld", ms / 1000);
  else
    std::snprintf(text, sizeof text, "%lld.%0*lld", ms / 1000, decimals, (ms % 1000) / (decimals == 1 ? 100 : decimals == 2 ? 10 : 1));
  return text;
}

// Maps time to the horizontal position: 0 lands on 170, the full span on 976. spanUs must stay
// above 0 because x divides by it; Chart's constructor sets it to at least 1000.
struct Frame {
  long long spanUs = 1;
  double x(std::chrono::microseconds t) const {
    return kLeft + kPlotWidth * static_cast<double>(t.count()) / static_cast<double>(spanUs);
  }
};

// The rows of one column taken in runs without a failed read: [first, last].
struct Run {
  std::size_t first;
  std::size_t last;
};

// A row with fewer values than columns counts as a failed read. The drawing code reads values
// without a check of its own, which holds only because it takes its rows from runs built with this
// test.
bool hasValue(const WatchRow& row, std::size_t column) {
  return column < row.values.size() && row.values[column].has_value();
}

// With values in rows 0, 1, 3 and 4 the runs are {0, 1} and {3, 4}. Every run holds at least one
// row, and a column without any value gives an empty list.
std::vector<Run> runsOf(const WatchSeries& s, std::size_t column) {
  std::vector<Run> runs;
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    if (!hasValue(s.rows[i], column)) continue;
    if (!runs.empty() && runs.back().last + 1 == i)
      runs.back().last = i;
    else
      runs.push_back({i, i});
  }
  return runs;
}

// Points of a run for the line; many rows per pixel are thinned to the
// first, lowest, highest and last value of each pixel column, which keeps
// every spike.
std::vector<std::size_t> linePoints(const WatchSeries& s, std::size_t column, const Run& run, const Frame& f) {
  std::vector<std::size_t> points;
  const std::size_t n = run.last - run.first + 1;
  if (n <= 2 * static_cast<std::size_t>(kPlotWidth)) {
    for (std::size_t i = run.first; i <= run.last; ++i) points.push_back(i);
    return points;
  }
  std::size_t i = run.first;
  while (i <= run.last) {
    // Row i always falls in its own pixel column, so the inner loop sets last to at least i and
    // the outer loop moves on each time.
    const long long pixel = std::llround(f.x(s.rows[i].time));
    std::size_t lo = i, hi = i, last = i;
    for (std::size_t j = i; j <= run.last && std::llround(f.x(s.rows[j].time)) == pixel; ++j) {
      if (*s.rows[j].values[column] < *s.rows[lo].values[column]) lo = j;
      if (*s.rows[j].values[column] > *s.rows[hi].values[column]) hi = j;
      last = j;
    }
    std::array<std::size_t, 4> kept{i, lo, hi, last};
    // Sorting the indexes restores the time order, and equal ones are then neighbours and can be
    // skipped. Values 5, 9, 1, 1, 4 in rows 10 to 14 have their lowest at 12 and highest at 11, so
    // rows 10, 11, 12 and 14 stay.
    std::sort(kept.begin(), kept.end());
    for (std::size_t k = 0; k < kept.size(); ++k)
      if (k == 0 || kept[k] != kept[k - 1]) points.push_back(kept[k]);
    i = last + 1;
  }
  return points;
}

// The value axis of one lane: the values from `low` to `high` fill the
// plot's height; the ticks are labelled.
struct ValueAxis {
  double low = 0;
  double high = 0xFF;
  std::vector<unsigned> ticks;
};

// The smallest step of 1, 2, 4, 8, ... (round in hexadecimal) or of 1, 2, 5
// times a power of ten (round in decimal) that cuts the span into at most five.
unsigned valueStep(double span, ValueBase base) {
  unsigned step = 1;
  if (base == ValueBase::Hex) {
    while (step * 5.0 < span) step *= 2;
    return step;
  }
  for (;;) {
    for (unsigned m : {1u, 2u, 5u})
      if (step * m * 5.0 >= span) return step * m;
    step *= 10;
  }
}

// The whole range, 0 to the top in quarters; or the range the column's values
// used, with a tenth of it to spare above and below (one count for a value
// that never changed), so that no signal lies on the plot's edge. A column
// without a value keeps the whole range.
ValueAxis valueAxisOf(const WatchSeries& s, std::size_t column, ValueScale scale, ValueBase base) {
  const unsigned maximum = s.columns[column].pair() ? 0xFFFF : 0xFF;
  std::optional<unsigned> lowest;
  std::optional<unsigned> highest;
  for (const WatchRow& r : s.rows) {
    if (!hasValue(r, column)) continue;
    const unsigned v = *r.values[column];
    lowest = std::min(v, lowest.value_or(v));
    highest = std::max(v, highest.value_or(v));
  }
  ValueAxis a;
  if (scale == ValueScale::Full || !lowest) {
    a.high = maximum;
    for (unsigned q = 0; q < 4; ++q) a.ticks.push_back((maximum + 1) / 4 * q);
    a.ticks.push_back(maximum);
    return a;
  }
  const double used = *highest - *lowest;
  const double margin = used > 0 ? used / 10 : 1;
  a.low = *lowest - margin;
  a.high = *highest + margin;
  const unsigned step = valueStep(a.high - a.low, base);
  const auto first = static_cast<unsigned>(std::ceil(std::max(a.low, 0.0) / step));
  for (unsigned t = first * step; t <= a.high && t <= maximum; t += step) a.ticks.push_back(t);
  return a;
}

class Chart {
 public:
  Chart(const WatchSeries& s, ValueBase base, ValueScale scale) : s_(s), base_(base), scale_(scale) {
    if (!s.rows.empty()) frame_.spanUs = s.rows.back().time.count();
    frame_.spanUs = std::max<long long>({frame_.spanUs, s.period.count(), 1000});
  }

  std::string draw() {
    // The height is needed in the opening tag, before any lane is drawn, so this sum must match
    // the steps of top in the loop below. One lane with eight bits gives 58 + 282 + 26 + 58 = 424.
    double height = kHeaderHeight;
    for (const WatchColumn& c : s_.columns) height += laneHeight(c) + kLaneGap;
    height += kAxisHeight;

    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" + num(height) +
            "\" viewBox=\"0 0 " + num(kWidth) + " " + num(height) +
            "\" font-family=\"Helvetica, Arial, sans-serif\" font-size=\"12\">\n";
    out_ += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    header();
    double top = kHeaderHeight;
    for (std::size_t i = 0; i < s_.columns.size(); ++i) {
      lane(i, top);
      top += laneHeight(s_.columns[i]) + kLaneGap;
    }
    // top already includes the gap after the last lane; it is swapped for the smaller axis gap.
    timeAxis(top - kLaneGap + kAxisGap);
    out_ += "</svg>\n";
    return std::move(out_);
  }

 private:
  // 122 pixels without bits, 282 with eight. draw and lane both rely on it, for stacking the lanes
  // and for the end of grid and shading.
  static double laneHeight(const WatchColumn& c) {
    return kLaneTitleHeight + kPlotHeight + static_cast<double>(c.bits.size()) * (kTraceHeight + kTraceGap);
  }

  void header() {
    unsigned long missed = 0;
    unsigned long failed = 0;
    for (const WatchRow& r : s_.rows) {
      missed += r.missed;
      // Failures count per register, not per row: a row in which two registers failed adds 2.
      for (std::size_t c = 0; c < s_.columns.size(); ++c) failed += hasValue(r, c) ? 0 : 1;
    }
    // The period is in microseconds; one below a millisecond comes out as 0 and is worded "back to
    // back".
    const long long periodMs = s_.period.count() / 1000;
    std::string summary = std::to_string(s_.columns.size()) + (s_.columns.size() == 1 ? " register, " : " registers, ") +
                          std::to_string(s_.rows.size()) + (s_.rows.size() == 1 ? " row" : " rows");
    summary += periodMs > 0 ? " every " + std::to_string(periodMs) + " ms" : " back to back";
    if (!s_.rows.empty()) summary += " over " + secondsText(s_.rows.back().time) + " s";
    summary += "; " + std::to_string(missed) + (missed == 1 ? " period" : " periods") + " missed, " +
               std::to_string(failed) + (failed == 1 ? " read" : " reads") + " failed";
    out_ += "<text x=\"12\" y=\"24\" font-size=\"17\" font-weight=\"bold\">Register watch</text>\n";
    out_ += "<text x=\"12\" y=\"44\" fill=\"#555555\">" + xmlText(summary) + "</text>\n";
  }

  void lane(std::size_t column, double top) {
    const WatchColumn& c = s_.columns[column];
    const char* colour = kLaneColours[column % kLaneColours.size()];
    const double plotTop = top + kLaneTitleHeight;
    const double plotBottom = plotTop + kPlotHeight;
    const double laneBottom = top + laneHeight(c);
    const ValueAxis axis = valueAxisOf(s_, column, scale_, base_);
    const auto yOf = [&](double value) {
      return plotBottom - kPlotHeight * (value - axis.low) / (axis.high - axis.low);
    };

    // A pair's address as the catalogue lists it, without the suffix: the width tells it.
    const char* width = !c.pair()                                  ? ", 8-bit"
                        : c.choice.flags & regflag::kPairHighFirst ? ", 16-bit, high byte first"
                                                                   : ", 16-bit";
    out_ += "<g>\n<text x=\"12\" y=\"" + num(top + 15) + "\"><tspan font-weight=\"bold\" font-size=\"14\">" +
            xmlText(c.name) + "</tspan><tspan fill=\"#555555\" dx=\"8\">" +
            xmlText(formatAddressText(c.choice.address, c.choice.flags & regflag::kReadOnRequest)) + width +
            "</tspan></text>\n";

    // The plot's frame, the value axis and the time grid.
    out_ += "<rect x=\"" + num(kLeft) + "\" y=\"" + num(plotTop) + "\" width=\"" + num(kPlotWidth) +
            "\" height=\"" + num(kPlotHeight) + "\" fill=\"#fafafa\" stroke=\"#999999\"/>\n";
    for (unsigned value : axis.ticks) {
      const double y = yOf(value);
      if (y > plotTop + 0.5 && y < plotBottom - 0.5)
        out_ += "<line x1=\"" + num(kLeft) + "\" y1=\"" + num(y) + "\" x2=\"" + num(kLeft + kPlotWidth) +
                "\" y2=\"" + num(y) + "\" stroke=\"#e4e4e4\"/>\n";
      out_ += "<text x=\"" + num(kLeft - 6) + "\" y=\"" + num(y + 4) + "\" text-anchor=\"end\" font-size=\"10\" fill=\"#555555\">" +
              axisValueText(value, c.pair(), base_) + "</text>\n";
    }
    // The bits' bands with their labels, bit 7 at the top.
    const auto traceTopOf = [&](std::size_t k) { return plotBottom + kTraceGap + static_cast<double>(k) * (kTraceHeight + kTraceGap); };
    for (std::size_t k = 0; k < c.bits.size(); ++k) {
      out_ += "<text x=\"" + num(kLeft - 6) + "\" y=\"" + num(traceTopOf(k) + kTraceHeight - 4) +
              "\" text-anchor=\"end\" font-size=\"10\">" + xmlText(c.bits[k].label) + "</text>\n";
      out_ += "<rect x=\"" + num(kLeft) + "\" y=\"" + num(traceTopOf(k)) + "\" width=\"" + num(kPlotWidth) +
              "\" height=\"" + num(kTraceHeight) + "\" fill=\"#f2f4f7\"/>\n";
    }
    const long long step = tickStep(frame_.spanUs);
    for (long long t = step; t <= frame_.spanUs; t += step) {
      const double x = frame_.x(std::chrono::microseconds{t});
      out_ += "<line x1=\"" + num(x) + "\" y1=\"" + num(plotTop) + "\" x2=\"" + num(x) + "\" y2=\"" +
              num(laneBottom) + "\" stroke=\"#e4e4e4\"/>\n";
    }

    const std::vector<Run> runs = runsOf(s_, column);
    gaps(runs, plotTop, laneBottom);

    // The value, one line per run, held from each row to the next as the bits
    // are: a value is known only when it was read. A run of one row is a dot.
    for (const Run& run : runs) {
      const auto y = [&](std::size_t i) { return yOf(*s_.rows[i].values[column]); };
      if (run.first == run.last) {
        out_ += "<circle cx=\"" + num(frame_.x(s_.rows[run.first].time)) + "\" cy=\"" + num(y(run.first)) +
                "\" r=\"2\" fill=\"" + colour + "\"/>\n";
        continue;
      }
      out_ += "<polyline fill=\"none\" stroke=\"";
      out_ += colour;
      out_ += "\" stroke-width=\"1.5\" points=\"";
      const std::vector<std::size_t> points = linePoints(s_, column, run, frame_);
      std::string held = num(y(points.front()));
      out_ += num(frame_.x(s_.rows[points.front()].time)) + "," + held;
      for (std::size_t k = 1; k < points.size(); ++k) {
        const std::string x = num(frame_.x(s_.rows[points[k]].time));
        const std::string next = num(y(points[k]));
        if (next == held && k + 1 < points.size()) continue;
        out_ += " " + x + "," + held;
        if (next != held) out_ += " " + x + "," + next;
        held = next;
      }
      out_ += "\"/>\n";
    }

    // The bits, each held from its row to the next row of the run.
    for (std::size_t k = 0; k < c.bits.size(); ++k) {
      const BitTrace& b = c.bits[k];
      const double high = traceTopOf(k) + 3;
      const double low = traceTopOf(k) + kTraceHeight - 3;
      std::string path;
      for (const Run& run : runs) {
        bool level = ((*s_.rows[run.first].values[column] >> b.bit) & 1) != 0;
        path += "M" + num(frame_.x(s_.rows[run.first].time)) + "," + num(level ? high : low);
        for (std::size_t i = run.first + 1; i <= run.last; ++i) {
          const bool next = ((*s_.rows[i].values[column] >> b.bit) & 1) != 0;
          if (next == level) continue;
          path += "H" + num(frame_.x(s_.rows[i].time)) + "V" + num(next ? high : low);
          level = next;
        }
        path += "H" + num(frame_.x(s_.rows[run.last].time));
      }
      if (!path.empty())
        out_ += "<path fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"1.2\" d=\"" + path + "\"/>\n";
    }
    out_ += "</g>\n";
  }

  // Shades the time between the last value before failed reads and the first after them.
  void gaps(const std::vector<Run>& runs, double top, double bottom) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // rows that bound each gap
    const std::size_t rows = s_.rows.size();
    if (rows == 0) return;
    // No read succeeded, so the shade covers all rows from the first to the last.
    if (runs.empty()) {
      spans.push_back({0, rows - 1});
    } else {
      // Failures at the start have no value before them and are shaded from row 0; those at the
      // end run to the last row. Ten rows with runs {2, 4} and {7, 8} give the spans 0 to 2, 4 to
      // 7 and 8 to 9.
      if (runs.front().first > 0) spans.push_back({0, runs.front().first});
      for (std::size_t i = 1; i < runs.size(); ++i) spans.push_back({runs[i - 1].last, runs[i].first});
      if (runs.back().last + 1 < rows) spans.push_back({runs.back().last, rows - 1});
    }
    for (const auto& [from, to] : spans) {
      const double x1 = frame_.x(s_.rows[from].time);
      // At least 2 pixels wide, so a short gap in a long watch, or one bounded by a single row,
      // can still be seen.
      const double x2 = std::max(frame_.x(s_.rows[to].time), x1 + 2);
      out_ += "<rect x=\"" + num(x1) + "\" y=\"" + num(top) + "\" width=\"" + num(x2 - x1) + "\" height=\"" +
              num(bottom - top) + "\" fill=\"#d62728\" fill-opacity=\"0.13\"><title>failed read</title></rect>\n";
    }
  }

  void timeAxis(double y) {
    out_ += "<g font-size=\"10\" fill=\"#333333\">\n";
    out_ += "<line x1=\"" + num(kLeft) + "\" y1=\"" + num(y) + "\" x2=\"" + num(kLeft + kPlotWidth) + "\" y2=\"" +
            num(y) + "\" stroke=\"#333333\"/>\n";
    const long long step = tickStep(frame_.spanUs);
    for (long long t = 0; t <= frame_.spanUs; t += step) {
      const double x = frame_.x(std::chrono::microseconds{t});
      out_ += "<line x1=\"" + num(x) + "\" y1=\"" + num(y) + "\" x2=\"" + num(x) + "\" y2=\"" + num(y + 5) +
              "\" stroke=\"#333333\"/>\n";
      out_ += "<text x=\"" + num(x) + "\" y=\"" + num(y + 17) + "\" text-anchor=\"middle\">" + tickLabel(t, step) +
              "</text>\n";
    }
    out_ += "<text x=\"" + num(kLeft + kPlotWidth / 2) + "\" y=\"" + num(y + 34) +
            "\" text-anchor=\"middle\" font-size=\"11\">time since the start (s)</text>\n";
    bool anyMissed = false;
    for (const WatchRow& r : s_.rows) {
      if (r.missed == 0) continue;
      anyMissed = true;
      const double x = frame_.x(r.time);
      // A triangle 7 pixels high with its tip on the axis at the row's time; it fits in the 14
      // pixels that kAxisGap keeps free above the axis.
      out_ += "<path d=\"M" + num(x) + "," + num(y) + "l-4,-7h8z\" fill=\"#d62728\"><title>" +
              std::to_string(r.missed) + (r.missed == 1 ? " period" : " periods") + " missed before " +
              secondsText(r.time) + " s</title></path>\n";
    }
    // The legend appears only when at least one mark was drawn.
    if (anyMissed)
      out_ += "<text x=\"" + num(kLeft + kPlotWidth) + "\" y=\"" + num(y + 34) +
              "\" text-anchor=\"end\" fill=\"#d62728\">&#9660; missed periods</text>\n";
    out_ += "</g>\n";
  }

  const WatchSeries& s_;
  ValueBase base_;
  ValueScale scale_;
  Frame frame_;
  std::string out_;
};

}  // namespace

std::string svgChart(const WatchSeries& series, ValueBase base, ValueScale scale) {
  return Chart(series, base, scale).draw();
}

}  // namespace velmo::cli
