// The mismatch note in English and German, and its JSON form.
#include "cli/result_text.h"

#include "app/messages.h"
#include "base/text.h"
#include "firmware/option_bits.h"
#include "registers/chip_identification.h"

namespace velmo::cli {

namespace {

// "device ID", "configuration word 1", as the dialog names the word.
std::string mismatchWord(std::size_t word, Language lang) {
  if (word == kDeviceIdWord) return std::string(dialog_text::kDeviceIdWord.in(lang));
  // Any word that is neither the device ID nor configuration word 1 is reported as configuration
  // word 2.
  return formatMessage(dialog_text::kConfigWord.in(lang), {static_cast<long long>(word == kConfig1Word ? 1 : 2)});
}

// "0x0F84", or "0x??84" for a byte the file's record did not hold.
std::string fileValueText(const HexMismatch& m) {
  std::string digits = hexDigits(m.fileValue & 0xFFFFu, 4);
  for (std::size_t nibble = 0; nibble < 4; ++nibble)
    if (((m.fileMask >> (4 * nibble)) & 0xF) == 0) digits[3 - nibble] = '?';
  return "0x" + digits;
}

std::string hex4(unsigned v) { return "0x" + hexDigits(v & 0xFFFF, 4); }

// " (PIC16F1454)" after a device ID that names a chip.
std::string chipOf(std::uint16_t deviceId, std::uint16_t mask) {
  // A partly known ID could decode to the wrong chip, so only a full mask is looked up.
  if (mask != 0xFFFF) return "";
  const auto chip = decodeDeviceId(deviceId);
  return chip ? " (" + chip->name + ")" : "";
}

// The option that goes past a mismatch.
std::string passingOption(const HexMismatch& m, Command command, std::uint8_t verifyOptions) {
  const bool deviceId = m.word == kDeviceIdWord;
  if (command == Command::Program) return deviceId ? "--ignore-device-id" : "--ignore-config";
  if (!deviceId) return "--no-config";
  // Drops only the chip-ID bit, so the other checks the caller chose stay in the suggested byte.
  return "--verify-options 0x" + hexDigits(verifyOptions & static_cast<std::uint8_t>(~opt::kVerifyChipId), 2);
}

}  // namespace

std::string mismatchNote(const HexMismatch& m, Command command, std::uint8_t verifyOptions, Language lang) {
  const bool deviceId = m.word == kDeviceIdWord;
  std::string file = fileValueText(m);
  std::string chip = hex4(m.chipValue);
  if (deviceId) {
    file += chipOf(m.fileValue, m.fileMask);
    // The chip's word has no mask of its own, so it counts as fully known.
    chip += chipOf(m.chipValue, 0xFFFF);
  }
  std::string s = formatMessage(dialog_text::kMismatchValues.in(lang), {mismatchWord(m.word, lang), file, chip});
  // An em dash as UTF-8 bytes, between spaces.
  s += " \xE2\x80\x94 ";
  // A configuration mismatch outside Program adds no reason here; the note goes straight on to the
  // option.
  if (deviceId)
    s += std::string(dialog_text::kFileForAnotherChip.in(lang)) + "; ";
  else if (command == Command::Program)
    s += std::string(dialog_text::kConfigNotWritable.in(lang)) + "; ";
  const std::string option = passingOption(m, command, verifyOptions);
  s += namedText(command == Command::Program ? TextId::MismatchProgramsAnyway : TextId::MismatchVerifiesAnyway, lang,
                 {option});
  return s;
}

JsonObject mismatchJson(const HexMismatch& m, Command command, std::uint8_t verifyOptions) {
  JsonObject o;
  // English whatever the user's language, so that scripts can match the word.
  o.addString("word", mismatchWord(m.word, Language::English));
  o.addHex("address", static_cast<unsigned>(kConfigBlock + m.word), 4);
  // A string, unlike the chip's value, because unknown digits are written as '?'.
  o.addString("file", fileValueText(m));
  o.addHex("chip", m.chipValue, 4);
  o.addString("option", passingOption(m, command, verifyOptions));
  return o;
}

}  // namespace velmo::cli
