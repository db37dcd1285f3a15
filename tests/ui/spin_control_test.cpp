// The shared spin control: buddy text, reading it back as hex, range, wrap-around and the step notification.
#include "ui/spin_control.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/dialog_template.h"

namespace velmo::ui {
namespace {

// Spin control 84 as the dialog sets it up: byte range, base 16.
SpinModel writeDataSpin(int lower = 0, int upper = 0xFF) {
  SpinModel s(spinStyleOf(findRuntimeControl(kIdWriteDataSpin)->control.style));
  s.setRange(lower, upper);
  s.setBase(16);
  return s;
}

TEST(SpinControl, FormatsNumbers) {
  struct Row {
    int value;
    int base;
    bool thousands;
    std::string_view want;
  };
  const Row rows[] = {
      {0xA4, 16, false, "0x00A4"},   {0x1234, 16, false, "0x1234"}, {0x12345, 16, false, "0x12345"},
      {0, 16, true, "0x0000"},       {1234, 10, true, "1,234"},     {-1234567, 10, true, "-1,234,567"},
      {999, 10, true, "999"},        {1234, 10, false, "1234"},
  };
  for (const Row& r : rows) EXPECT_EQ(formatSpinNumber(r.value, r.base, r.thousands), r.want) << r.want;
}

TEST(SpinControl, ParsesNumbersAsStrtolDoes) {
  struct Row {
    std::string_view text;
    int base;
    std::optional<long long> want;
  };
  const Row rows[] = {
      {"A4", 16, 0xA4},      {"0x00A4", 16, 0xA4}, {"0X1f", 16, 0x1F},    {"", 16, 0},
      {" 12", 16, 0x12},     {"-1", 16, -1},       {"1,234", 10, 1234},   {"12 ", 16, std::nullopt},
      {"0x", 16, std::nullopt}, {"zz", 16, std::nullopt}, {"  ", 16, std::nullopt},
      {"12a", 10, std::nullopt}, {"0x12", 10, std::nullopt}, {"-", 16, std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(parseSpinNumber(r.text, r.base), r.want) << '"' << r.text << '"';
}

TEST(SpinControl, ReadsBuddyWithinRange) {
  struct Row {
    std::string_view text;
    int upper;
    SpinReading want;
  };
  // The position before each read is 0x12.
  const Row rows[] = {
      {"A4", 0xFF, {0xA4, false}},    {"0x00A4", 0xFF, {0xA4, false}}, {"1FF", 0xFF, {0x12, true}},
      {"1FF", 0xFFFF, {0x1FF, false}}, {"12zw", 0xFF, {0x12, true}},   {"-1", 0xFF, {0x12, true}},
      {"", 0xFF, {0, false}},
  };
  for (const Row& r : rows) {
    SpinModel s = writeDataSpin(0, r.upper);
    s.setPosition(0x12);
    const SpinReading got = s.readBuddy(r.text);
    EXPECT_EQ(got.position, r.want.position) << r.text;
    EXPECT_EQ(got.error, r.want.error) << r.text;
    EXPECT_EQ(s.position(), r.want.position) << r.text;
  }
  // Without UDS_SETBUDDYINT the buddy is never read.
  SpinModel address(spinStyleOf(findRuntimeControl(kIdAddressSpin)->control.style));
  EXPECT_TRUE(address.readBuddy("12").error);
}

TEST(SpinControl, PositionBaseAndRangeWriteTheBuddy) {
  SpinModel s(spinStyleOf(findRuntimeControl(kIdWriteDataSpin)->control.style));
  s.setRange(0, 0xFF);
  EXPECT_EQ(s.setPosition(164), "164");  // still base 10
  EXPECT_EQ(s.setBase(16), "0x00A4");
  EXPECT_EQ(s.setBase(8), std::nullopt);
  EXPECT_EQ(s.base(), 16);
  EXPECT_EQ(s.setPosition(0x1234), "0x00FF");  // clamped into the range
  s.setRange(0, 0xFFFF);
  EXPECT_EQ(s.setPosition(0x1234), "0x1234");
  s.setRange(0, 0xFF);  // a narrower range leaves the position alone
  EXPECT_EQ(s.position(), 0x1234);

  SpinModel address(spinStyleOf(findRuntimeControl(kIdAddressSpin)->control.style));
  address.setRange(0, 0xFFF);
  EXPECT_EQ(address.setPosition(0x20), std::nullopt);
  EXPECT_EQ(address.position(), 0x20);
}

TEST(SpinControl, StepsWrapOrStopAtTheEnds) {
  struct Row {
    int upper;
    bool wrap;
    int start;
    int delta;
    int want;
  };
  const Row rows[] = {
      {0xFF, true, 0xFF, 1, 0},        {0xFF, true, 0, -1, 0xFF},      {0xFFF, true, 0xFFF, 1, 0},
      {0xFF, true, 0x10, 5, 0x15},     {0xFF, false, 0xFF, 1, 0xFF},   {0xFF, false, 0, -3, 0},
      {0xFF, true, 0xFE, 3, 0x01},
  };
  for (const Row& r : rows) {
    SpinModel s(SpinStyle{r.wrap, false, true});
    s.setRange(0, r.upper);
    s.setPosition(r.start);
    s.step(r.delta, "", nullptr);
    EXPECT_EQ(s.position(), r.want) << r.start << " " << r.delta;
  }
  // A position left above a narrower range wraps into it.
  SpinModel s = writeDataSpin(0, 0xFFFF);
  s.setPosition(0x1234);
  s.setRange(0, 0xFF);
  EXPECT_EQ(s.step(1, "1234", nullptr), "0x0035");
}

TEST(SpinControl, AsksTheParentBeforeMoving) {
  SpinModel s = writeDataSpin();
  s.setPosition(0x10);
  std::vector<std::pair<int, int>> asked;
  const auto allow = [&](int position, int delta) {
    asked.emplace_back(position, delta);
    return 0;
  };
  // A readable buddy text is taken first, so the step starts from what the user typed.
  EXPECT_EQ(s.step(1, "A4", allow), "0x00A5");
  EXPECT_EQ(s.step(-1, "junk", allow), "0x00A4");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], std::make_pair(0xA4, 1));
  EXPECT_EQ(asked[1], std::make_pair(0xA5, -1));

  const auto refuse = [](int, int) { return 1; };
  EXPECT_EQ(s.step(1, "0x00A4", refuse), std::nullopt);
  EXPECT_EQ(s.position(), 0xA4);

  // At the end of a range without wrap nothing moves, so nothing is written.
  SpinModel stop(SpinStyle{false, true, true});
  stop.setRange(0, 3);
  stop.setPosition(3);
  EXPECT_EQ(stop.step(1, "3", allow), std::nullopt);
}

}  // namespace
}  // namespace velmo::ui
