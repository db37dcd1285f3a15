// velmo-cli's firmware commands: program, verify, read back, start the application.
#include "app/probe.h"
#include "cli/commands.h"
#include "cli/progress_bar.h"
#include "firmware/firmware_session.h"
#include "firmware/hex_writer.h"
#include "firmware/option_bits.h"
#include "firmware/programming.h"
#include "firmware/read_back.h"
#include "firmware/verify.h"
#include "link/bootloader.h"

namespace velmo::cli {

namespace {

FirmwareSession sessionFor(CliContext& c, ProgressBar& bar) {
  return FirmwareSession{c.link, c.image, c.chipVariant, c.hexLine,
                         [&bar](int done, int total) { bar.update(done, total); }};
}

// Program and Verify identify the chip first, so that the HEX load compares
// the file's device ID and configuration words with the chip's as the options
// ask. A failed probe stays silent: the operation then reports the HEX error
// or the port itself.
template <typename Operation>
int runIdentified(CliContext& c, Operation operation) {
  probe(c.link, c.image, c.chipVariant);
  ProgressBar bar(c.err, c.progressShown, c.lang);
  FirmwareSession session = sessionFor(c, bar);
  const FirmwareOutcome o = operation(session);
  bar.finish();
  return report(c, o.code, {static_cast<long long>(o.messageArgument())});
}

}  // namespace

// A command line has no image of its own in memory: program and verify always read FILE.
int commandProgram(CliContext& c) {
  const auto options = static_cast<std::uint8_t>(c.config.programOptions | opt::kProgramReadHex);
  return runIdentified(c, [&](FirmwareSession& s) { return programChip(s, options, c.options.file); });
}

int commandVerify(CliContext& c) {
  const auto options = static_cast<std::uint8_t>(c.config.verifyOptions | opt::kVerifyReadHex);
  return runIdentified(c, [&](FirmwareSession& s) { return verifyChip(s, options, c.options.file); });
}

int commandRead(CliContext& c) {
  ProgressBar bar(c.err, c.progressShown, c.lang);
  FirmwareSession session = sessionFor(c, bar);
  const ResultCode read = readChip(session);
  bar.finish();
  // A failed read creates no file.
  if (read != rc::kOk) return report(c, read);
  return report(c, saveHexFile(c.options.file, c.image, c.config.saveOptions));
}

int commandRun(CliContext& c) {
  if (!openLink(c.link)) return report(c, rc::kCannotOpenPort);
  const ResultCode r = runApplication(c.link);
  // The application now has the chip; the boot loader no longer listens.
  if (r == rc::kOk) closeLink(c.link);
  return report(c, r);
}

}  // namespace velmo::cli
