// The chart of a watch: a self-contained SVG with one lane per register, its value over time and its bits as traces.
#pragma once

#include <string>

#include "cli/watch_series.h"

namespace velmo::cli {

// How a lane's value axis is scaled: over the range its values used, with a
// margin (`Used`), or over the register's whole range, 0 to FF, 0 to FFFF for
// a pair (`Full`).
enum class ValueScale { Used, Full };

// One lane per column, top to bottom: a title with the register's name and
// address (a pair's without its suffix, since the title says "16-bit"), a plot
// of its value as steps, held from one row to the next as the bit traces are,
// against an axis scaled as `scale` says, and under it one digital trace per
// bit of columns that have them, labelled with the bit's caption. A failed
// read breaks the line and the traces and shades the time it leaves without a
// value. A shared time axis in seconds runs along the bottom, with a red mark
// where periods were missed. No scripts, no fonts but the viewer's own; the
// names are escaped, so the file is well-formed XML for any series. The axis
// labels are hexadecimal with "0x" or decimal as `base` says.
std::string svgChart(const WatchSeries& series, ValueBase base, ValueScale scale);

}  // namespace velmo::cli
