// The spin (up-down) control as the dialog relies on it, for backends without a native one.
//
// A plain model: it holds range, position and base and says what text to put
// into the buddy; the backend owns the widgets and writes that text with its
// own setText, so an edit buddy reports the change like any other.
//   - setting the position or the base writes the position into the buddy
//     ("0x%04X" in base 16, decimal otherwise) when the control sets its
//     buddy's text (UDS_SETBUDDYINT);
//   - reading the position parses the buddy's text in the current base (as
//     strtol: leading blanks, a sign and in base 16 an optional "0x"; the whole
//     text must be used; an empty text reads 0) and reports an error when the
//     text is no such number or lies outside the range;
//   - an arrow step first takes a readable buddy text as the position, then
//     asks the parent (UDN_DELTAPOS with the position and the step) and, when
//     the parent answers 0, moves the position, wrapping round the range or
//     stopping at its ends.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::ui {

struct SpinStyle {
  bool wrap = false;
  bool setBuddyInt = false;
  bool noThousands = false;
};

// The SpinStyle of an up-down control's template style bits.
SpinStyle spinStyleOf(std::uint32_t templateStyle);

// What UDM_GETPOS32 answers: the position, and whether the buddy's text was unreadable.
struct SpinReading {
  int position = 0;
  bool error = false;
};

class SpinModel {
 public:
  explicit SpinModel(SpinStyle style = {}) : style_(style) {}

  const SpinStyle& style() const { return style_; }
  int lower() const { return lower_; }
  int upper() const { return upper_; }
  int position() const { return position_; }
  int base() const { return base_; }

  // Neither the position nor the buddy's text change, even when the
  // position now lies outside the range.
  void setRange(int lower, int upper);

  // The position is clamped into the range. Returns the text the control
  // writes into its buddy (only with setBuddyInt).
  std::optional<std::string> setPosition(int position);

  // Base 10 or 16; any other base is ignored and returns nothing.
  std::optional<std::string> setBase(int base);

  // Reads buddyText; on success the position follows it.
  SpinReading readBuddy(std::string_view buddyText);

  // The parent's answer to a proposed step; 0 lets the control apply it.
  using AskParent = std::function<int(int position, int delta)>;

  // One arrow click or arrow key (delta +1 up, -1 down, more when the
  // platform accelerates). Returns the text to write into the buddy when the
  // position changed and the control sets its buddy's text.
  std::optional<std::string> step(int delta, std::string_view buddyText, const AskParent& askParent);

  // The position as the control writes it into its buddy.
  std::string buddyText() const;

 private:
  bool inRange(long long v) const;

  SpinStyle style_;
  int lower_ = 0;
  int upper_ = 100;
  int position_ = 0;
  int base_ = 10;
};

// "0x%04X" of value in base 16 (as an unsigned 32-bit number); decimal in
// base 10, with "," between groups of three digits when thousands is set.
std::string formatSpinNumber(int value, int base, bool thousands);

// The number text as the control reads it; nothing when it is not one.
// Decimal text may carry "," between digit groups.
std::optional<long long> parseSpinNumber(std::string_view text, int base);

}  // namespace velmo::ui
