// Flash read-back: 257 block reads into the image, the first step of Save flash.
#include "firmware/read_back.h"

#include "link/bootloader.h"

namespace velmo {

// Walks the program blocks upward from address 0, then the configuration block, decoding each into
// the session's image once it has arrived whole.
ResultCode readChip(FirmwareSession& session) {
  if (!openLink(session.link)) return rc::kCannotOpenPort;
  constexpr int total = static_cast<int>(kProgramBlocks) + 1;
  if (session.phaseChanged) session.phaseChanged(FirmwarePhase::Read);
  session.lastBlock = 0;
  if (session.progress) session.progress(0, total);
  std::uint8_t bytes[kBlockBytes];
  for (int i = 0; i < total; ++i) {
    if (i > 0 && stopRequested(session)) return rc::kCancelled;
    // Index 255 gives 255 * 32 = 0x1FE0, the last program block; index 256 jumps to 0x8000, which
    // does not follow on from it.
    const auto address =
        i < static_cast<int>(kProgramBlocks) ? static_cast<std::uint16_t>(i * kBlockWords) : kConfigBlock;
    const ResultCode r = readBlock(session.link, address, bytes);
    if (r != rc::kOk) return r;
    blockBytesToWords(bytes, session.image.blockWords(address));
    session.lastBlock = address;
    if (session.progress) session.progress(i + 1, total);
  }
  return rc::kOk;
}

}  // namespace velmo
