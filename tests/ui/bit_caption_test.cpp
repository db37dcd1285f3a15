// Bit captions in their boxes: never broken inside a name, two lines only after a "/", smaller rather than clipped.
#include "ui/bit_caption.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::ui {
namespace {

// A monospaced font whose characters and lines get one pixel smaller per step.
constexpr int kCharWidth[kCaptionSteps] = {10, 9, 8, 7, 6, 5};

CaptionMetrics monospaced() {
  return {[](std::string_view text, int step) { return static_cast<int>(text.size()) * kCharWidth[step]; },
          [](int step) { return kCharWidth[step]; }};
}

TEST(BitCaption, TheLargestFontStepThatHoldsTheCaptionUnbroken) {
  const struct {
    const char* caption;
    CaptionRoom room;
    std::vector<std::string> lines;
    int step;
    bool fits;
  } cases[] = {
      {"C", {40, 30}, {"C"}, 0, true},
      {"IOCIF", {40, 30}, {"IOCIF"}, 2, true},
      // A name without a "/" is never split, however narrow the box.
      {"STKOVF", {40, 30}, {"STKOVF"}, 4, true},
      {"PLLMULT", {40, 30}, {"PLLMULT"}, 5, true},
      {"!RWDT", {30, 30}, {"!RWDT"}, 4, true},
      // Two names: after the "/", once one line would need a smaller font than two.
      {"GGO/!DONE", {40, 30}, {"GGO/", "!DONE"}, 2, true},
      // One line a step smaller beats two lines.
      {"R/!W", {36, 30}, {"R/!W"}, 1, true},
      // Two lines must fit the height too: here only from step 3 on.
      {"GGO/!DONE", {50, 15}, {"GGO/", "!DONE"}, 3, true},
      // The caption's own line break.
      {"Anw\nstarten", {80, 30}, {"Anw", "starten"}, 0, true},
      {"Anw\nstarten", {60, 30}, {"Anw", "starten"}, 2, true},
      {"a\nb\nc", {40, 30}, {"a", "bc"}, 0, true},
      {"", {40, 30}, {""}, 0, true},
      // Nothing holds it: the smallest step, still whole.
      {"PLLMULTIPLIER", {20, 30}, {"PLLMULTIPLIER"}, kCaptionSteps - 1, false},
      {"GGO/!DONE", {20, 30}, {"GGO/", "!DONE"}, kCaptionSteps - 1, false},
      {"STKOVF", {60, 5}, {"STKOVF"}, kCaptionSteps - 1, true},
      {"STKOVF", {60, 4}, {"STKOVF"}, kCaptionSteps - 1, false},
  };
  for (const auto& c : cases) {
    const CaptionLayout got = layoutBitCaption(c.caption, c.room, monospaced());
    EXPECT_EQ(got.lines, c.lines) << c.caption << " in " << c.room.width << "x" << c.room.height;
    EXPECT_EQ(got.step, c.step) << c.caption << " in " << c.room.width << "x" << c.room.height;
    EXPECT_EQ(got.fits, c.fits) << c.caption << " in " << c.room.width << "x" << c.room.height;
  }
}

TEST(BitCaption, BreaksOnlyAfterASlashWithTextOnBothSides) {
  const struct {
    const char* caption;
    std::vector<std::string> want;
  } cases[] = {
      {"GGO/!DONE", {"GGO/", "!DONE"}},
      {"R/!W", {"R/", "!W"}},
      {"D/!A", {"D/", "!A"}},
      {"A/B/CDEF", {"A/B/", "CDEF"}},  // the most even of two
      {"ABCD/E/F", {"ABCD/", "E/F"}},
      {"/X", {}},
      {"X/", {}},
      {"/", {}},
      {"STKOVF", {}},
      {"TRIGSEL0", {}},
      {"Anw\nstarten", {"Anw", "starten"}},
  };
  for (const auto& c : cases) EXPECT_EQ(bitCaptionBreak(c.caption), c.want) << c.caption;
}

TEST(BitCaption, GapBetweenNeighbours) {
  EXPECT_EQ(captionGap(0), 4);
  EXPECT_EQ(captionGap(3), 4);
  EXPECT_EQ(captionGap(7), 7);
}

}  // namespace
}  // namespace velmo::ui
