// The chart of a watch: a self-contained SVG with one lane per register, its value over time and its bits as traces.
#pragma once

#include <string>

#include "cli/watch_series.h"

namespace velmo::cli {

// One lane per column, top to bottom: a title with the register's name and
// address, a line plot of its value against an axis over the register's whole
// range (0 to FF, 0 to FFFF for a pair), and under it one digital trace per
// bit of columns that have them, labelled with the bit's caption. A failed
// read breaks the line and the traces and shades the time it leaves without a
// value. A shared time axis in seconds runs along the bottom, with a red mark
// where periods were missed. No scripts, no fonts but the viewer's own; the
// names are escaped, so the file is well-formed XML for any series. The axis
// labels are hexadecimal with "0x" or decimal as `base` says.
std::string svgChart(const WatchSeries& series, ValueBase base);

}  // namespace velmo::cli
