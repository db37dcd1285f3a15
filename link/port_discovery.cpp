// Port discovery, the parts every platform shares: USB IDs as text, the --port filters, Windows ID strings.
#include "link/port_discovery.h"

#include "base/text.h"

namespace velmo {

namespace {

// The four hexadecimal digits after key, as SetupAPI writes them.
bool idAfter(std::string_view text, std::string_view key, std::uint16_t& out) {
  const std::size_t at = findIgnoringAsciiCase(text, key);
  // The npos test must come first, as adding to npos would wrap round. "VID_04D" has 7 characters
  // where 8 are needed and is refused.
  if (at == std::string_view::npos || at + key.size() + 4 > text.size()) return false;
  return parseHex16(text.substr(at + key.size(), 4), out);
}

}  // namespace

std::string shownPortName(std::string_view device) {
#ifdef _WIN32
  if (device.starts_with("\\\\.\\")) device.remove_prefix(4);
#endif
  return printableText(device);
}

std::string shownPortName(const PortCandidate& c) {
#ifdef _WIN32
  return shownPortName(c.name.empty() ? c.device : c.name);
#else
  return shownPortName(c.device);
#endif
}

std::string usbIdText(std::uint16_t vendorId, std::uint16_t productId) {
  return hexDigits(vendorId, 4, HexLetters::Lower) + ":" + hexDigits(productId, 4, HexLetters::Lower);
}

bool parseUsbId(std::string_view text, std::uint16_t& vendorId, std::uint16_t& productId) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  // Parsed into locals so that the caller's values change only when both halves are good:
  // "04d8:xyz" leaves them as they were.
  std::uint16_t v = 0;
  std::uint16_t p = 0;
  if (!parseHex16(text.substr(0, colon), v) || !parseHex16(text.substr(colon + 1), p)) return false;
  vendorId = v;
  productId = p;
  return true;
}

bool matchesFilter(const PortCandidate& candidate, const UsbFilter& filter) {
  if (!filter.vendorId && !filter.productId && !filter.serial) return true;
  // A port without a USB identity can pass only the empty filter above.
  if (!candidate.usb) return false;
  const UsbIdentity& usb = *candidate.usb;
  if (filter.vendorId && usb.vendorId != *filter.vendorId) return false;
  if (filter.productId && usb.productId != *filter.productId) return false;
  // A device that reports no serial number fails any serial filter, even one holding an empty
  // string.
  if (filter.serial && (usb.serial.empty() || !equalsIgnoringAsciiCase(usb.serial, *filter.serial))) return false;
  return true;
}

bool parseHardwareId(std::string_view hardwareId, std::uint16_t& vendorId, std::uint16_t& productId) {
  std::uint16_t v = 0;
  std::uint16_t p = 0;
  // Each key is searched for from the start of the text, so the order of the two does not matter.
  if (!idAfter(hardwareId, "VID_", v) || !idAfter(hardwareId, "PID_", p)) return false;
  vendorId = v;
  productId = p;
  return true;
}

std::string serialFromInstanceId(std::string_view instanceId) {
  const std::size_t slash = instanceId.rfind('\\');
  // Text without a backslash has no instance part, and text ending in one has an empty part; both
  // give an empty serial number.
  if (slash == std::string_view::npos) return {};
  const std::string_view last = instanceId.substr(slash + 1);
  if (last.empty() || last.find('&') != std::string_view::npos) return {};
  return std::string(last);
}

}  // namespace velmo
