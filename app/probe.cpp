// The probe as the main dialog runs it after a start, a re-scan or a port change; velmo-cli shares it.
#include "app/probe.h"

#include "link/bootloader.h"

namespace velmo {

ProbeOutcome probe(SerialLink& link, FlashImage& image, ChipVariant& variant) {
  ProbeOutcome out;
  image.configWords.fill(kErasedWord);

  out.opened = openLink(link);
  if (out.opened) {
    const int reply = readByte(link, kProbeAddress);
    if (reply >= 0) {
      out.readResult = rc::kOk;
      out.answered = true;
      out.value = static_cast<std::uint8_t>(reply);
      out.applicationPresent = out.value != 0xFF;
    } else {
      out.readResult = reply;
    }
  }

  out.chip = identifyChip(link, image.configWords, variant);
  return out;
}

}  // namespace velmo
