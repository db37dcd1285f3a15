// The sentence after a stopped Program: from how many of its blocks were written and compared.
#include "app/program_outcome.h"

#include "app/messages.h"

namespace velmo {

int chipTextAfterProgram(const FirmwareOutcome& o) {
  switch (o.writes) {
    case ChipWrites::None: break;
    case ChipWrites::Some: return kPartialProgramText;
    case ChipWrites::All:
      if (o.blocksCompared == 0) return kWrittenNotComparedText;
      if (o.blocksCompared >= o.blocksToSend) return kWrittenAndComparedText;
      return kPartlyComparedText;
  }
  return kChipUnchangedText;
}

}  // namespace velmo
