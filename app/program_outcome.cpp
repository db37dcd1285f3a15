// The sentence after a stopped Program: from how many of its blocks were written and compared.
#include "app/program_outcome.h"

namespace velmo {

int chipTextAfterProgram(const FirmwareOutcome& o) {
  switch (o.writes) {
    case ChipWrites::None: break;
    case ChipWrites::Some: return 53;
    case ChipWrites::All:
      if (o.blocksCompared == 0) return 59;
      if (o.blocksCompared >= o.blocksToSend) return 58;
      return 54;
  }
  return 55;
}

}  // namespace velmo
