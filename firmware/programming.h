// Program: writes the image's application blocks and user IDs into the chip, then optionally starts it.
#pragma once

#include <cstdint>
#include <string>

#include "firmware/firmware_session.h"

namespace velmo {

// Choices of a Program that are not bits of the option byte.
struct ProgramChoices {
  // Reads each block that would go out first and leaves out those whose
  // words (the user IDs of the configuration block) the chip already holds in
  // their 14 bits; a blank block counts as unchanged when the chip's block is
  // blank too. The read-back after writing then covers only the blocks sent.
  bool skipUnchanged = false;
};

// Program under programOptions (opt::kProgram*):
//  - kProgramReadHex: load hexPath first (boot-loader data refused; device ID
//    and configuration words checked under kProgramCheckChipId and
//    kProgramCheckConfig); a HEX error returns before the link is touched;
//  - opens the link (-7);
//  - kProgramWriteFlash: the 240 application blocks 0x0200 to 0x1FE0 in
//    ascending order; kProgramWriteUserId: then the configuration block, when
//    the file read last supplied user IDs;
//  - a blank block goes as its header alone, which erases it; without
//    kProgramEraseUnused blank blocks are not sent at all and keep what the
//    chip holds there;
//  - kProgramVerifyAfterWrite: reads back every block that was sent and
//    compares its words (user IDs for the configuration block) on their 14
//    bits with the image; outcome 25 at the first differing word address;
//  - kProgramStartApplication: sends "R"; when the boot loader accepts it the
//    link is closed.
// Outcome code 1, or the first failure: HEX codes with their line, -7, -2, -3,
// -18, the code of a refusing status (rc::statusCode; link left open), 25.
// The outcome counts the blocks written, erased and skipped as far as the run
// got. Progress counts blocks read first, sent and read back; with
// skipUnchanged its total shrinks once the first reads have shown which
// blocks stay out. Between two blocks a cancel stops Program with
// rc::kCancelled (outcome.lastBlock the last block done; the application is
// not started); outcome.writes says how much of the image the chip holds
// then, as after a failure.
FirmwareOutcome programChip(FirmwareSession& session, std::uint8_t programOptions, const std::string& hexPath,
                            const ProgramChoices& choices = {});

}  // namespace velmo
