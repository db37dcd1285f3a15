// Bit captions laid out for their boxes: where they may break, and the font step at which they fit.
#include "ui/bit_caption.h"

#include <algorithm>
#include <cstdlib>

namespace velmo::ui {

int captionGap(int averageCharWidth) { return std::max(4, averageCharWidth); }

std::vector<std::string> bitCaptionBreak(std::string_view caption) {
  if (const std::size_t nl = caption.find('\n'); nl != std::string_view::npos) {
    // A third line would fall below the box: what follows the second "\n" joins the second line.
    std::string second;
    for (char c : caption.substr(nl + 1)) {
      if (c != '\n') second += c;
    }
    return {std::string(caption.substr(0, nl)), second};
  }
  std::size_t best = std::string_view::npos;
  for (std::size_t at = caption.find('/'); at != std::string_view::npos; at = caption.find('/', at + 1)) {
    if (at == 0 || at + 1 >= caption.size()) continue;
    const auto unevenness = [&](std::size_t slash) {
      return std::abs(static_cast<long>(slash + 1) - static_cast<long>(caption.size() - slash - 1));
    };
    if (best == std::string_view::npos || unevenness(at) < unevenness(best)) best = at;
  }
  if (best == std::string_view::npos) return {};
  return {std::string(caption.substr(0, best + 1)), std::string(caption.substr(best + 1))};
}

CaptionLayout layoutBitCaption(std::string_view caption, CaptionRoom room, const CaptionMetrics& metrics) {
  const std::vector<std::string> oneLine{std::string(caption)};
  const std::vector<std::string> twoLines = bitCaptionBreak(caption);
  const bool ownBreak = caption.find('\n') != std::string_view::npos;

  const auto fitsAt = [&](const std::vector<std::string>& lines, int step) {
    if (static_cast<long long>(lines.size()) * metrics.lineHeight(step) > room.height) return false;
    return std::all_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return metrics.textWidth(l, step) <= room.width; });
  };

  // The order of preference: a line one step smaller beats two lines.
  struct Candidate {
    const std::vector<std::string>* lines;
    int step;
  };
  std::vector<Candidate> order;
  const int last = kCaptionSteps - 1;
  if (ownBreak) {
    for (int s = 0; s <= last; ++s) order.push_back({&twoLines, s});
  } else {
    order.push_back({&oneLine, 0});
    for (int s = 1; s <= last; ++s) {
      order.push_back({&oneLine, s});
      if (!twoLines.empty()) order.push_back({&twoLines, s - 1});
    }
    if (!twoLines.empty()) order.push_back({&twoLines, last});
  }

  for (const Candidate& c : order) {
    if (fitsAt(*c.lines, c.step)) return {*c.lines, c.step, true};
  }
  // Too long even at the smallest step: still unbroken inside a name, at that step.
  return {ownBreak || !twoLines.empty() ? twoLines : oneLine, last, false};
}

}  // namespace velmo::ui
