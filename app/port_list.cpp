// The port drop-down's entries, made from the discovered ports: name, product and serial number, the full details beside.
#include "app/port_list.h"

#include "base/text.h"

namespace velmo {
namespace {

// Turns discovered port candidates into drop-down entries and finds an entry again, by port index
// or by USB serial number. Each candidate yields a short name with cut strings and a details text
// with uncut ones. The lookups return positions in the vector they are given, so a position holds
// only for that list and not for a later scan.
constexpr std::size_t kMaxProductChars = 32;
constexpr std::size_t kMaxSerialChars = 24;

// At most limit characters, never cut inside a UTF-8 sequence; a cut text ends in "…".
std::string shortened(const std::string& text, std::size_t limit) {
  const std::string_view kept = firstUtf8Chars(text, limit);
  // Equal sizes mean that nothing was cut, so the ellipsis marks only texts that lost characters.
  return kept.size() == text.size() ? text : std::string(kept) + "\xE2\x80\xA6";
}

std::string displayName(const PortCandidate& c) {
  std::string extra;
  if (c.usb) {
    // A device's own strings without control characters, which would break the entry.
    const std::string product = printableText(c.usb->product);
    const std::string serial = printableText(c.usb->serial);
    if (!product.empty()) extra = shortened(product, kMaxProductChars);
    // The separator depends on the product: without one the entry reads "ttyACM0 (S/N 0001A3)",
    // with no leading comma.
    if (!serial.empty()) extra += (extra.empty() ? "S/N " : ", S/N ") + shortened(serial, kMaxSerialChars);
  }
  return extra.empty() ? c.name : c.name + " (" + extra + ")";
}

std::string details(const PortCandidate& c) {
  std::string text = c.friendlyName.empty() ? c.device : c.friendlyName;
  for (const std::string& alias : c.aliases) text += "\n" + alias;
  if (c.usb) {
    text += "\nUSB " + usbIdText(c.usb->vendorId, c.usb->productId);
    for (const std::string* line : {&c.usb->manufacturer, &c.usb->product})
      if (!line->empty()) text += "\n" + printableText(*line);
    if (!c.usb->serial.empty()) text += "\nS/N " + printableText(c.usb->serial);
  }
  return text;
}

}  // namespace

std::vector<PortEntry> portEntries(const std::vector<PortCandidate>& candidates) {
  std::vector<PortEntry> entries;
  for (const PortCandidate& c : candidates) {
#ifndef _WIN32
    // Choosing an entry stores its index, so a port without one could not be selected here.
    if (c.portIndex < 0) continue;
#endif
    // The serial number goes in raw and uncut, because boardEntry compares it for equality; the
    // shortened form is for display only.
    entries.push_back({displayName(c), c.portIndex, c.usb ? c.usb->serial : std::string(), details(c)});
  }
  return entries;
}

std::vector<PortEntry> listPorts() { return portEntries(findPortCandidates()); }

int selectedPortEntry(const std::vector<PortEntry>& entries, unsigned portIndex) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The sign is tested before the cast, since -1 would turn into the largest unsigned value and
    // could equal a portIndex.
    if (entries[i].itemData >= 0 && static_cast<unsigned>(entries[i].itemData) == portIndex) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int boardEntry(const std::vector<PortEntry>& entries, const std::string& serial, unsigned portIndex) {
  // Without this, an empty serial would match the first port that has none.
  if (serial.empty()) return -1;
  int first = -1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].serial != serial) continue;
    if (static_cast<unsigned>(entries[i].itemData) == portIndex) return static_cast<int>(i);
    // Only remembered, as a later entry at portIndex still wins: with the same serial at indexes 0
    // and 3, portIndex 3 picks the second and portIndex 5 falls back to the first.
    if (first < 0) first = static_cast<int>(i);
  }
  return first;
}

}  // namespace velmo
