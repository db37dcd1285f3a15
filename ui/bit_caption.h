// How a bit box lays out its caption: one line, or two after a "/", in the largest font step that fits the box.
//
// A bit name is never broken inside itself: "STKOVF" too wide for its box is
// drawn smaller, not as "STK" over "OVF". Only a caption that names two
// things ("GGO/!DONE") may take two lines, broken after its "/", and a
// caption that brings its own "\n" breaks there. Every backend measures with
// its own font metrics and draws what this returns, so Qt and Win32 agree on
// where a caption breaks and when it gets smaller.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::ui {

// Font steps a caption may go down: step s is the box's font scaled by
// kCaptionStepScale to the power s (step 0 is the box's own font).
inline constexpr int kCaptionSteps = 6;
inline constexpr double kCaptionStepScale = 0.9;

// What the backend measures, in pixels, in its box's font at a step.
struct CaptionMetrics {
  std::function<int(std::string_view text, int step)> textWidth;
  std::function<int(int step)> lineHeight;
};

// The room a caption has in its box: its width without the gap to the
// neighbouring captions, and the height below the check mark.
struct CaptionRoom {
  int width = 0;
  int height = 0;
};

// Room left between neighbouring captions in a row of boxes: at least 4
// pixels, or one average character of the box's font.
int captionGap(int averageCharWidth);

struct CaptionLayout {
  std::vector<std::string> lines;  // one or two; joined they give the caption (without a "\n" it had)
  int step = 0;                    // the font step to draw them in
  bool fits = false;               // false: not even the smallest step holds it; drawn at that step all the same
};

// One line in the box's font if it fits; else one line a step smaller
// rather than two; else two lines after the "/" (or at the caption's own
// "\n"); then the same one step smaller each time, until it fits.
CaptionLayout layoutBitCaption(std::string_view caption, CaptionRoom room, const CaptionMetrics& metrics);

// Where a caption may be broken into two lines: after a "/" that has text on
// both sides (the most even such break when there are several), or at its
// own "\n". Empty when it may not be broken.
std::vector<std::string> bitCaptionBreak(std::string_view caption);

}  // namespace velmo::ui
