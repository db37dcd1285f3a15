// Flash read-back: the chip's whole program memory and configuration block into the image.
#pragma once

#include "firmware/firmware_session.h"

namespace velmo {

// Opens the link and reads the 256 program blocks, then the configuration
// block, each straight into its place in session.image: 1, or -7, -3, -18 at
// the first failure (the blocks read before it stay in the image). Progress
// counts 257 blocks; between two of them a cancel stops the read with
// rc::kCancelled (session.lastBlock the last block read). The link stays
// open after success and after a cancel.
ResultCode readChip(FirmwareSession& session);

}  // namespace velmo
