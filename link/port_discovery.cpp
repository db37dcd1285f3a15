// Port discovery, the parts every platform shares: USB IDs as text, the --port filters, Windows ID strings.
#include "link/port_discovery.h"

#include <cstdio>

namespace velmo {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One to four hexadecimal digits and nothing else.
bool parseHex16(std::string_view text, std::uint16_t& out) {
  if (text.empty() || text.size() > 4) return false;
  unsigned value = 0;
  for (char c : text) {
    const int d = hexValue(c);
    if (d < 0) return false;
    value = value * 16 + static_cast<unsigned>(d);
  }
  out = static_cast<std::uint16_t>(value);
  return true;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// Where key ("VID_") starts in text, without regard to case; npos when it does not.
std::size_t findIgnoringCase(std::string_view text, std::string_view key) {
  for (std::size_t i = 0; i + key.size() <= text.size(); ++i)
    if (sameIgnoringCase(text.substr(i, key.size()), key)) return i;
  return std::string_view::npos;
}

// The four hexadecimal digits after key, as SetupAPI writes them.
bool idAfter(std::string_view text, std::string_view key, std::uint16_t& out) {
  const std::size_t at = findIgnoringCase(text, key);
  if (at == std::string_view::npos || at + key.size() + 4 > text.size()) return false;
  return parseHex16(text.substr(at + key.size(), 4), out);
}

}  // namespace

std::string usbIdText(std::uint16_t vendorId, std::uint16_t productId) {
  char text[10];
  std::snprintf(text, sizeof text, "%04x:%04x", unsigned{vendorId}, unsigned{productId});
  return text;
}

bool parseUsbId(std::string_view text, std::uint16_t& vendorId, std::uint16_t& productId) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  std::uint16_t v = 0;
  std::uint16_t p = 0;
  if (!parseHex16(text.substr(0, colon), v) || !parseHex16(text.substr(colon + 1), p)) return false;
  vendorId = v;
  productId = p;
  return true;
}

bool matchesFilter(const PortCandidate& candidate, const UsbFilter& filter) {
  if (!filter.vendorId && !filter.productId && !filter.serial) return true;
  if (!candidate.usb) return false;
  const UsbIdentity& usb = *candidate.usb;
  if (filter.vendorId && usb.vendorId != *filter.vendorId) return false;
  if (filter.productId && usb.productId != *filter.productId) return false;
  if (filter.serial && (usb.serial.empty() || !sameIgnoringCase(usb.serial, *filter.serial))) return false;
  return true;
}

bool parseHardwareId(std::string_view hardwareId, std::uint16_t& vendorId, std::uint16_t& productId) {
  std::uint16_t v = 0;
  std::uint16_t p = 0;
  if (!idAfter(hardwareId, "VID_", v) || !idAfter(hardwareId, "PID_", p)) return false;
  vendorId = v;
  productId = p;
  return true;
}

std::string serialFromInstanceId(std::string_view instanceId) {
  const std::size_t slash = instanceId.rfind('\\');
  if (slash == std::string_view::npos) return {};
  const std::string_view last = instanceId.substr(slash + 1);
  if (last.empty() || last.find('&') != std::string_view::npos) return {};
  return std::string(last);
}

}  // namespace velmo
