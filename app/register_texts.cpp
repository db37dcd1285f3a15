// Turns chip identification and address description into the texts of labels 106 and 107, and names the bit boxes.
#include "app/register_texts.h"

#include "app/messages.h"
#include "base/text.h"

namespace velmo {

namespace {

// Builds the inspector's label and tooltip texts from decoded chip and register data. The words
// come from the string table by number, through messageText, and the values are put in by
// position, so arguments must keep the order of the placeholders quoted beside these constants.
// Both labels are capped in length, the chip label once it is complete and the address description
// piece by piece.
constexpr int kDetectedText = 34;       // "Detected: %s"
constexpr int kUnknownChipText = 35;    // "unknown, ID=%X"
constexpr int kBankLineText = 36;       // "Bank %d Addr. 0x%02X"
constexpr int kAnyBankLineText = 37;    // "Any bank Addr. 0x%02X"
constexpr int kUndefinedText = 38;      // "Undefined"
constexpr int kDualPortRamText = 39;    // "Dual-Port RAM"
constexpr int kSinglePortRamText = 40;  // "Single-Port RAM"
constexpr int kUnimplementedText = 41;  // "Unimplemented"
constexpr int kFlashRomText = 42;       // "Flash ROM"
constexpr std::size_t kChipLabelLimit = 63;
constexpr std::size_t kDescriptionLimit = 62;

// Appends as much of piece as the label's buffer holds.
void appendCapped(std::string& out, const std::string& piece, std::size_t limit) {
  // Keeps the subtraction below from wrapping around if out is ever longer than limit.
  if (out.size() >= limit) return;
  out.append(piece, 0, limit - out.size());
}

std::string hexLine(const std::string& kind, unsigned value) {
  return kind + " 0x" + hexDigits(value, 4) + "\n";
}

}  // namespace

std::string chipLabelText(const ChipIdentification& id, Language lang) {
  if (!id.readOk) return {};
  // An unknown chip is formatted twice: device ID 0x3028 first becomes "unknown, ID=3028", which
  // then fills the %s of "Detected: %s".
  const std::string what = id.identified
                               ? id.name
                               : messageText(kUnknownChipText, lang, {static_cast<long long>(id.deviceId)});
  std::string label = messageText(kDetectedText, lang, {what});
  if (label.size() > kChipLabelLimit) label.resize(kChipLabelLimit);
  return label;
}

std::string memoryKindText(MemoryKind kind, Language lang) {
  switch (kind) {
    case MemoryKind::DualPortRam: return messageText(kDualPortRamText, lang);
    case MemoryKind::SinglePortRam: return messageText(kSinglePortRamText, lang);
    case MemoryKind::Unimplemented: return messageText(kUnimplementedText, lang);
    case MemoryKind::Undefined: break;
  }
  // Undefined lands here, as would a value outside the enumeration.
  return messageText(kUndefinedText, lang);
}

// The pieces share one limit of 62, so long early lines shorten the later ones. A name of 30
// characters and its line break take 31, "Dual-Port RAM 0x2000" with its break takes 21, and the
// 10 left turn "Bank 3 Addr. 0x0C" into "Bank 3 Add".
std::string addressDescriptionText(const AddressDescription& d, Language lang) {
  std::string t;
  if (d.name) appendCapped(t, d.name->text() + "\n", kDescriptionLimit);
  if (d.flashWord) {
    appendCapped(t, hexLine(messageText(kFlashRomText, lang), *d.flashWord), kDescriptionLimit);
    // A flash word ends the description: buffer descriptor, linear address and bank are not looked
    // at.
    return t;
  }
  if (d.bufferDescriptor) {
    const BufferDescriptorField& bd = *d.bufferDescriptor;
    appendCapped(t, "BD" + decimalDigits(bd.number) + std::string(bd.field) + std::string(bd.half) + "\n",
                 kDescriptionLimit);
  }
  if (d.linear) appendCapped(t, hexLine(memoryKindText(d.kind, lang), *d.linear), kDescriptionLimit);
  if (d.bank) {
    const auto offset = static_cast<long long>(d.bank->offset);
    // The any-bank text has one placeholder and takes the offset alone; the other needs the bank
    // first, then the offset.
    appendCapped(t,
                 d.bank->anyBank ? messageText(kAnyBankLineText, lang, {offset})
                                 : messageText(kBankLineText, lang, {static_cast<long long>(d.bank->bank), offset}),
                 kDescriptionLimit);
  }
  return t;
}

std::string bitToolTipText(unsigned bit, const BitCaption& caption) {
  const std::string number = decimalDigits(bit);
  // A caption that only repeats the number is dropped, so bit 5 reads "Bit 5" and not "Bit 5: 5".
  if (caption.text.empty() || caption.text == number) return "Bit " + number;
  return "Bit " + number + ": " + caption.text;
}

}  // namespace velmo
