// FirmwareSession: what Program, Verify and the chip read-back work on, and what they report back.
#pragma once

#include <cstdint>
#include <functional>

#include "base/file_failure.h"
#include "firmware/flash_image.h"
#include "firmware/hex_reader.h"
#include "base/result_code.h"
#include "link/serial_link.h"

namespace velmo {

// Called after each block of a long operation: blocks done of blocks total.
// The first call reports 0 done, the last one done == total (unless the
// operation stopped early, by a failure or a cancel).
using Progress = std::function<void(int done, int total)>;

// What the blocks that follow are for; told before the first of them.
enum class FirmwarePhase {
  Read,    // reading the chip (read-back; Program's look at what the chip holds)
  Erase,   // a blank block sent as its header alone
  Write,   // a block sent with its data
  Verify,  // reading blocks back and comparing them with the image
};
using PhaseChange = std::function<void(FirmwarePhase phase)>;

// Asked between two blocks of a long operation, after the progress of the
// block before: true stops the operation there with rc::kCancelled. Every
// transfer before it is complete, so the link stays open and the boot loader
// waits for its next request.
using CancelCheck = std::function<bool()>;

// The program state a firmware operation needs, passed by reference so that
// it always sees (and changes) the caller's own: the dialog builds one over
// its link, image, ChipVariant and hexLine; velmo-cli and the tests over
// their own. The operations never print; failures come back as results.
struct FirmwareSession {
  SerialLink& link;
  FlashImage& image;
  const std::uint8_t& chipVariant;  // 0 while no chip is identified: the HEX load then compares nothing
  int& hexLine;                     // line of the HEX file read last (argument of the line messages)
  Progress progress = {};           // may be empty
  PhaseChange phaseChanged = {};    // may be empty
  CancelCheck cancelled = {};       // may be empty: nothing stops the operation
  // Set by the operations: word address of the last block they finished
  // (written, compared or read), the block a cancel message names.
  std::uint16_t lastBlock = 0;
};

// True when the caller asks the operation to stop before its next block.
inline bool stopRequested(const FirmwareSession& session) { return session.cancelled && session.cancelled(); }

// How much of its blocks Program had written when it ended.
enum class ChipWrites {
  None,  // none: the chip holds what it held before
  Some,  // the blocks up to the last one written; those after it are as before
  All,   // every block it was to write
};

// How Program or Verify ended.
struct FirmwareOutcome {
  // 1 (Program done), 0 (Verify: "Successful"), 25 (a difference at
  // differenceAddress), or the ResultCode of the failure.
  ResultCode code = rc::kOk;
  std::uint16_t differenceAddress = 0;  // word address: 0x0000-0x1FFF, or 0x8000-0x8008
  int hexLine = 0;                      // hexLine when the operation ended
  std::uint16_t lastBlock = 0;          // the session's lastBlock when the operation ended
  ChipWrites writes = ChipWrites::None; // Program only; Verify never writes

  // Program's blocks, as far as it got: sent with data, sent as a header
  // alone (erased), left out because the chip already held them.
  int blocksWritten = 0;
  int blocksErased = 0;
  int blocksSkipped = 0;
  // The blocks it was to send (less those found unchanged), and of them
  // those read back and found equal so far.
  int blocksToSend = 0;
  int blocksCompared = 0;
  // The blocks that went out, of blocksToSend: what a cancel counts, since
  // the read-back that follows changes nothing on the chip.
  int blocksSent() const { return blocksWritten + blocksErased; }

  // Why the HEX file could not be read, for -6; Kind::None otherwise.
  FileFailure file = {};
  // For -23 and -24: which word, the file's value and the chip's.
  HexMismatch mismatch = {};

  // The argument of the message for code: the word address for 25, the last
  // block finished for a cancel, else the HEX line.
  int messageArgument() const {
    if (code == rc::kVerifyDifference) return differenceAddress;
    if (code == rc::kCancelled) return lastBlock;
    return hexLine;
  }
};

// The outcome of an operation that ends now, with the session's HEX line and last block.
inline FirmwareOutcome endedWith(const FirmwareSession& session, ResultCode code, std::uint16_t differenceAddress = 0) {
  return {code, differenceAddress, session.hexLine, session.lastBlock};
}

}  // namespace velmo
