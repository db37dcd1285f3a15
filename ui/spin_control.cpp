// Range, position, base, buddy text and stepping of the shared spin control.
#include "ui/spin_control.h"

#include <algorithm>

#include "base/text.h"
#include "ui/dialog_template.h"

namespace velmo::ui {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Above every base for a character that is no digit, so `digitValue(c) < base` tells a digit of the base.
int digitValue(char c) {
  const int d = hexDigitValue(c);
  return d < 0 ? 99 : d;
}

}  // namespace

SpinStyle spinStyleOf(std::uint32_t templateStyle) {
  return {(templateStyle & style::kWrap) != 0, (templateStyle & style::kSetBuddyInt) != 0,
          (templateStyle & style::kNoThousands) != 0};
}

std::string formatSpinNumber(int value, int base, bool thousands) {
  if (base == 16) return "0x" + hexDigits(static_cast<unsigned>(value), 4);
  const std::string text = decimalDigits(value);
  std::string_view digits = text;
  if (!thousands) return text;
  // Group the digits in threes from the right, after any sign.
  std::string out;
  const std::size_t first = digits[0] == '-' ? 1 : 0;
  out.append(digits.substr(0, first));
  for (std::size_t i = first; i < digits.size(); ++i) {
    if (i > first && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::optional<long long> parseSpinNumber(std::string_view text, int base) {
  std::string t(text);
  if (base == 10) std::erase(t, ',');
  if (t.empty()) return 0;  // strtol converts nothing and leaves nothing over
  std::size_t i = 0;
  while (i < t.size() && isBlank(t[i])) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (base == 16 && i + 2 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X') &&
      digitValue(t[i + 2]) < 16) {
    i += 2;
  }
  const std::size_t digitsStart = i;
  long long value = 0;
  for (; i < t.size() && digitValue(t[i]) < base; ++i) {
    // Saturate: anything this large lies outside every range anyway.
    value = std::min(value * base + digitValue(t[i]), 1LL << 40);
  }
  if (i == digitsStart || i != t.size()) return std::nullopt;
  return negative ? -value : value;
}

void SpinModel::setRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
}

bool SpinModel::inRange(long long v) const {
  return v >= std::min(lower_, upper_) && v <= std::max(lower_, upper_);
}

std::string SpinModel::buddyText() const {
  return formatSpinNumber(position_, base_, !style_.noThousands);
}

std::optional<std::string> SpinModel::setPosition(int position) {
  position_ = std::clamp(position, std::min(lower_, upper_), std::max(lower_, upper_));
  if (!style_.setBuddyInt) return std::nullopt;
  return buddyText();
}

std::optional<std::string> SpinModel::setBase(int base) {
  if (base != 10 && base != 16) return std::nullopt;
  base_ = base;
  if (!style_.setBuddyInt) return std::nullopt;
  return buddyText();
}

SpinReading SpinModel::readBuddy(std::string_view buddyText) {
  if (!style_.setBuddyInt) return {position_, true};
  const std::optional<long long> v = parseSpinNumber(buddyText, base_);
  if (!v || !inRange(*v)) return {position_, true};
  position_ = static_cast<int>(*v);
  return {position_, false};
}

std::optional<std::string> SpinModel::step(int delta, std::string_view buddyText,
                                           const AskParent& askParent) {
  if (delta == 0) return std::nullopt;
  if (style_.setBuddyInt) readBuddy(buddyText);
  if (askParent && askParent(position_, delta) != 0) return std::nullopt;

  const long long lo = std::min(lower_, upper_);
  const long long hi = std::max(lower_, upper_);
  long long target = static_cast<long long>(position_) + delta;
  if (!inRange(target)) {
    if (style_.wrap) {
      // Modulo the range, so that also a position left outside by a narrower
      // range lands inside it.
      const long long span = hi - lo + 1;
      target = lo + (((target - lo) % span) + span) % span;
    } else {
      target = std::clamp(target, lo, hi);
    }
  }
  const int old = position_;
  position_ = static_cast<int>(target);
  if (position_ == old || !style_.setBuddyInt) return std::nullopt;
  return this->buddyText();
}

}  // namespace velmo::ui
