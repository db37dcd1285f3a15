// The least a program can do for program, verify and read: the probe and the operation over the core, no
// output at all. farm-bench times velmo-cli against it on the same traffic:
//   farm-bench --vs 'minimal_client PORT verify FILE' -- velmo-cli --port PORT verify FILE
#include <cstdio>
#include <string>

#include "app/config_record.h"
#include "app/probe.h"
#include "firmware/firmware_session.h"
#include "firmware/hex_writer.h"
#include "firmware/option_bits.h"
#include "firmware/programming.h"
#include "firmware/read_back.h"
#include "firmware/verify.h"
#include "link/port_backend.h"
#include "link/serial_link.h"

int main(int argc, char** argv) {
  using namespace velmo;
  if (argc != 4) {
    std::fprintf(stderr, "usage: minimal_client PORT program|verify|read FILE\n");
    return 64;
  }
  const std::string device = argv[1];
  const std::string command = argv[2];
  const std::string file = argv[3];
  ConfigRecord config;
  config.setOptionDefaults();
  SerialLink link;
  link.port = makeSystemPort();
  link.deviceName = [device] { return device; };
  FlashImage image;
  ChipVariant variant = 0;
  int hexLine = 0;
  FirmwareSession session{link, image, variant, hexLine};
  ResultCode code = rc::kOk;
  if (command == "read") {
    code = readChip(session);
    if (code == rc::kOk) code = saveHexFile(file, image, config.saveOptions);
  } else {
    // As velmo-cli: the chip identified first, then the file checked against it.
    if (!probe(link, image, variant).chip.readOk) return 2;
    if (command == "program") {
      code = programChip(session, static_cast<std::uint8_t>(0x7F | opt::kProgramReadHex), file).code;
    } else {
      code = verifyChip(session, static_cast<std::uint8_t>(config.verifyOptions | opt::kVerifyReadHex), file).code;
    }
  }
  closeLink(link);
  return code == rc::kOk || code == rc::kSuccessful ? 0 : 1;
}
