// velmo-cli's firmware commands: program, verify, read back, start the application.
#include <algorithm>
#include <optional>
#include <string>

#include "app/probe.h"
#include "cli/commands.h"
#include "cli/progress_bar.h"
#include "firmware/file_io.h"
#include "firmware/firmware_session.h"
#include "firmware/hex_reader.h"
#include "firmware/hex_writer.h"
#include "firmware/option_bits.h"
#include "firmware/programming.h"
#include "firmware/read_back.h"
#include "firmware/verify.h"
#include "link/bootloader.h"

namespace velmo::cli {

namespace {

FirmwareSession sessionFor(CliContext& c, ProgressBar& bar) {
  return FirmwareSession{c.link, c.image, c.chipVariant, c.hexLine, [&bar, &c](int done, int total) {
                           bar.update(done, total);
                           if (c.onProgress) c.onProgress(done, total);
                         }};
}

// FILE into the image, compared with the identified chip: read now, or parsed
// from the copy a gang read once for all its ports.
ResultCode loadFile(CliContext& c, std::uint8_t hexOptions) {
  if (c.hexContent == nullptr) return loadHexFile(c.options.file, hexOptions, c.chipVariant, c.image, c.hexLine);
  c.hexLine = 1;
  return parseHex(HexCursor{c.hexContent->begin(), c.hexContent->end()}, hexOptions, c.chipVariant, c.image,
                  c.hexLine);
}

// Program and Verify identify the chip first, so that the HEX load compares
// the file's device ID and configuration words with the chip's as the options
// ask. Without that the load would check nothing, so an identification that
// fails stops them: 1, or the code of the port that did not open or of the
// configuration-block read that got no reply or came short. The probe's first
// byte read may time out (a late reply) as long as the chip is identified
// after it: the link has thrown the late reply away by then.
ResultCode identifyForFirmware(CliContext& c) {
  const ProbeOutcome p = probe(c.link, c.image, c.chipVariant);
  if (p.chip.readOk) return rc::kOk;
  // Neither read came through: the first failure tells most (a silent chip
  // is "no answer", not a short block).
  if (!p.answered) return p.readResult;
  return p.chip.readResult != rc::kOk ? p.chip.readResult : rc::kNoReadData;
}

template <typename Operation>
int runWithProgress(CliContext& c, Operation operation) {
  ProgressBar bar(c.err, c.progressShown, c.lang);
  FirmwareSession session = sessionFor(c, bar);
  const FirmwareOutcome o = operation(session);
  bar.finish();
  return report(c, o.code, {static_cast<long long>(o.messageArgument())});
}

// Why the options leave nothing to write with the file as loaded; nothing
// when at least one block goes out.
std::optional<std::string> nothingWritten(const CliContext& c, std::uint8_t options) {
  if ((options & opt::kProgramWriteUserId) && c.image.userIdFromFile) return std::nullopt;
  const std::string& file = c.options.file;
  if (!(options & opt::kProgramWriteFlash)) return "Write Flash is off and " + file + " holds no user IDs";
  if (options & opt::kProgramEraseUnused) return std::nullopt;
  const auto application = c.image.programWords.begin() + kBootLoaderWords;
  if (!std::all_of(application, c.image.programWords.end(), isBlankWord)) return std::nullopt;
  return (options & opt::kProgramWriteUserId)
             ? file + " holds neither application data nor user IDs, and Erase unused Flash area is off"
             : file + " holds no application data, and Erase unused Flash area and Write User ID are off";
}

// Said on standard error; success only when the command line itself switched all writing off.
int nothingToProgram(CliContext& c, const std::string& reason, bool asked) {
  std::fprintf(c.err, "nothing to program: %s\n", reason.c_str());
  std::fflush(c.err);
  return asked ? 0 : kExitNothingToProgram;
}

}  // namespace

int commandProgram(CliContext& c) {
  // A command line has no image of its own in memory: it always reads FILE.
  const auto options = static_cast<std::uint8_t>(c.config.programOptions | opt::kProgramReadHex);
  if (!(options & (opt::kProgramWriteFlash | opt::kProgramWriteUserId))) {
    const bool given = c.options.programOptions.has_value();
    char reason[120];
    std::snprintf(reason, sizeof reason, "Write Flash and Write User ID are both off in %s 0x%02X",
                  given ? "--program-options" : "the stored program options", unsigned{options});
    return nothingToProgram(c, reason, given);
  }

  if (const ResultCode probed = identifyForFirmware(c); probed != rc::kOk) return report(c, probed);
  // The file is read here rather than by programChip, so that what it leaves to write is known first.
  const ResultCode loaded = loadFile(c, programHexOptions(options));
  if (loaded < 0) return report(c, loaded, {static_cast<long long>(c.hexLine)});
  if (const auto reason = nothingWritten(c, options)) return nothingToProgram(c, *reason, false);

  const auto loadedImage = static_cast<std::uint8_t>(options & ~opt::kProgramReadHex);
  return runWithProgress(c, [&](FirmwareSession& s) { return programChip(s, loadedImage, c.options.file); });
}

int commandVerify(CliContext& c) {
  auto options = static_cast<std::uint8_t>(c.config.verifyOptions | opt::kVerifyReadHex);
  if (const ResultCode probed = identifyForFirmware(c); probed != rc::kOk) return report(c, probed);
  if (c.hexContent != nullptr) {
    // A gang's file is in memory already: parsed here, verifyChip compares the image.
    const ResultCode loaded = loadFile(c, verifyHexOptions(options));
    if (loaded < 0) return report(c, loaded, {static_cast<long long>(c.hexLine)});
    options = static_cast<std::uint8_t>(options & ~opt::kVerifyReadHex);
  }
  return runWithProgress(c, [&](FirmwareSession& s) { return verifyChip(s, options, c.options.file); });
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
