// FirmwareSession: what Program, Verify and the chip read-back work on, and what they report back.
#pragma once

#include <cstdint>
#include <functional>

#include "firmware/flash_image.h"
#include "base/result_code.h"
#include "link/serial_link.h"

namespace velmo {

// Called after each block of a long operation: blocks done of blocks total.
// The first call reports 0 done, the last one done == total.
using Progress = std::function<void(int done, int total)>;

// What the blocks that follow are for; told before the first of them.
enum class FirmwarePhase {
  Read,    // reading the chip (read-back; Program's look at what the chip holds)
  Erase,   // a blank block sent as its header alone
  Write,   // a block sent with its data
  Verify,  // reading blocks back and comparing them with the image
};
using PhaseChange = std::function<void(FirmwarePhase phase)>;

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
};

// How Program or Verify ended.
struct FirmwareOutcome {
  // 1 (Program done), 0 (Verify: "Successful"), 25 (a difference at
  // differenceAddress), or the ResultCode of the failure.
  ResultCode code = rc::kOk;
  std::uint16_t differenceAddress = 0;  // word address: 0x0000-0x1FFF, or 0x8000-0x8008
  int hexLine = 0;                      // hexLine when the operation ended

  // Program's blocks, as far as it got: sent with data, sent as a header
  // alone (erased), left out because the chip already held them.
  int blocksWritten = 0;
  int blocksErased = 0;
  int blocksSkipped = 0;

  // The argument of the message for code: the word address for 25, else the HEX line.
  int messageArgument() const { return code == rc::kVerifyDifference ? differenceAddress : hexLine; }
};

// The outcome of an operation that ends now, with the session's HEX line.
inline FirmwareOutcome endedWith(const FirmwareSession& session, ResultCode code, std::uint16_t differenceAddress = 0) {
  return {code, differenceAddress, session.hexLine};
}

}  // namespace velmo
