// velmo-cli's firmware commands: program, verify, read back, start the application.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "app/program_outcome.h"
#include "app/messages.h"
#include "app/probe.h"
#include "cli/commands.h"
#include "cli/terminal.h"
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

// Text lists at most this many differences of verify --all; JSON all of them.
constexpr std::size_t kDifferencesShown = 100;

// How far a long operation got: its last progress.
struct BlocksDone {
  int done = 0;
  int total = 0;
};

// Ctrl+C or SIGTERM (cli/terminal.h) stops the operation before its next block.
FirmwareSession sessionFor(CliContext& c, BlocksDone& blocks) {
  FirmwareSession session{c.link, c.image, c.chipVariant, c.hexLine, [&c, &blocks](int done, int total) {
                            blocks = {done, total};
                            c.reporter.progress(c.progressPhase, done, total);
                          }};
  session.phaseChanged = [&c](FirmwarePhase phase) { c.progressPhase = phase; };
  session.cancelled = [] { return cancelSignal() != 0; };
  return session;
}

// The command was stopped between two blocks: "Cancelled after 120 of 240
// blocks; the chip holds a partial program" (chipText, 53 to 56), exit 130
// for SIGINT and 143 for SIGTERM. Every transfer is complete: what little the
// line may still hold is thrown away and the link is closed.
int finishCancelled(CliContext& c, CommandResult r, const BlocksDone& blocks, int chipText) {
  r.code = rc::kCancelled;
  r.args.clear();
  r.status = cancelExitStatus();
  r.ownMessage = cancelledAfterBlocksText(blocks.done, blocks.total, chipText, c.lang);
  r.ownMessageEnglish = cancelledAfterBlocksText(blocks.done, blocks.total, chipText, Language::English);
  r.data.addString("signal", cancelSignal() == SIGTERM ? "SIGTERM" : "SIGINT");
  r.data.addNumber("blocksDone", blocks.done);
  r.data.addNumber("blocksTotal", blocks.total);
  c.link.drain = kProbeOnlyDrain;
  closeAfterFailure(c.link);
  return finishCommand(c, std::move(r));
}

// What the probe learnt of the chip, for the results.
void noteChip(CliContext& c, const ChipIdentification& id) {
  if (id.readOk) c.deviceId = id.deviceId;
  if (id.identified) c.chipName = id.name;
}

// chip (null while unknown) and deviceId (once read).
void addChip(JsonObject& o, const CliContext& c) {
  if (c.chipName.empty())
    o.addNull("chip");
  else
    o.addString("chip", c.chipName);
  if (c.deviceId) o.addHex("deviceId", *c.deviceId, 4);
}

// The fields of program's and verify's results that every outcome has.
CommandResult firmwareResult(const CliContext& c, ResultCode code) {
  CommandResult r;
  r.code = code;
  r.data.addString("file", c.options.file);
  addChip(r.data, c);
  return r;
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
  noteChip(c, p.chip);
  if (p.chip.readOk) return rc::kOk;
  // Neither read came through: the first failure tells most (a silent chip
  // is "no answer", not a short block).
  if (!p.answered) return p.readResult;
  return p.chip.readResult != rc::kOk ? p.chip.readResult : rc::kNoReadData;
}

// Loads the command's file, or parses the copy a gang read once for all its
// ports: nothing, or the result to finish with (the HEX error with its line,
// and for a device-ID or configuration mismatch both values).
std::optional<CommandResult> loadFile(CliContext& c, std::uint8_t hexOptions) {
  HexMismatch mismatch;
  ResultCode loaded;
  if (!c.hexGiven) {
    loaded = loadHexFile(c.options.file, hexOptions, c.chipVariant, c.image, c.hexLine, &mismatch, &c.fileFailure);
  } else {
    c.hexLine = 1;
    loaded = parseHex(HexCursor{c.hexText.data(), c.hexText.data() + c.hexText.size()}, hexOptions, c.chipVariant,
                      c.image, c.hexLine, &mismatch);
  }
  if (loaded >= 0) return std::nullopt;
  CommandResult r = firmwareResult(c, loaded);
  r.args = {static_cast<long long>(c.hexLine)};
  // A file that could not be read has no line.
  if (loaded != rc::kCannotLoadFile) r.data.addNumber("line", c.hexLine);
  if (loaded == rc::kUnmatchedDeviceId || loaded == rc::kUnmatchedConfig) r.mismatch = mismatch;
  return r;
}

// Why the options leave nothing to write with the file as loaded; nothing
// when at least one block goes out.
std::optional<CommandResult> nothingWritten(const CliContext& c, std::uint8_t options) {
  if ((options & opt::kProgramWriteUserId) && c.image.userIdFromFile) return std::nullopt;
  const std::string& file = c.options.file;
  CommandResult r = firmwareResult(c, rc::kOk);
  r.status = kExitNothingToProgram;
  r.ownText = TextId::NothingToProgram;
  if (!(options & opt::kProgramWriteFlash)) {
    r.ownArgs = {namedText(TextId::NothingNoUserIds, c.lang, {file})};
    return r;
  }
  if (options & opt::kProgramEraseUnused) return std::nullopt;
  const auto application = c.image.programWords.begin() + kBootLoaderWords;
  if (!std::all_of(application, c.image.programWords.end(), isBlankWord)) return std::nullopt;
  r.ownArgs = {namedText((options & opt::kProgramWriteUserId) ? TextId::NothingNeither : TextId::NothingNoData, c.lang,
                         {file})};
  return r;
}

// "0x0200: file 0x2A05, chip 0x3FFF", one line per difference, at most
// kDifferencesShown, then how many there are.
std::string differencesText(const std::vector<WordDifference>& differences, Language lang) {
  std::string s;
  for (std::size_t i = 0; i < differences.size() && i < kDifferencesShown; ++i) {
    const WordDifference& d = differences[i];
    s += namedText(TextId::Difference, lang,
                   {static_cast<long long>(d.address), static_cast<long long>(d.image), static_cast<long long>(d.chip)}) +
         "\n";
  }
  const auto n = static_cast<long long>(differences.size());
  s += namedText(n == 1 ? TextId::DifferenceOne : TextId::DifferenceMany, lang, {n});
  if (differences.size() > kDifferencesShown)
    s += namedText(TextId::DifferencesShown, lang, {static_cast<long long>(kDifferencesShown)});
  return s;
}

std::string differencesJson(const std::vector<WordDifference>& differences) {
  std::string out = "[";
  for (std::size_t i = 0; i < differences.size(); ++i) {
    const WordDifference& d = differences[i];
    if (i > 0) out += ',';
    out += "{\"address\":" + jsonHex(d.address, 4) + ",\"file\":" + jsonHex(d.image, 4) +
           ",\"chip\":" + jsonHex(d.chip, 4) + "}";
  }
  return out + "]";
}

// "; the chip holds a partial program (12 of 240 blocks written)" after a
// Program that stopped once it had changed the chip.
std::string chipAfterProgram(const FirmwareOutcome& o, Language lang) {
  return "; " + messageText(chipTextAfterProgram(o), lang) + " (" +
         namedText(TextId::ChipBlocksWritten, lang,
                   {static_cast<long long>(o.blocksWritten + o.blocksErased), static_cast<long long>(o.blocksToSend)}) +
         ")";
}

// The HEX lines in memory as the HEX writer puts them out. On Windows
// standard output is in text mode, which makes its own CR of each LF: the
// writer's CR stays out there, so that the file still has one.
class TextHexOutput : public HexOutput {
 public:
  bool writeLine(const char* line, std::size_t n) override {
#ifdef _WIN32
    if (n >= 2 && line[n - 2] == '\r') {
      text.append(line, n - 2);
      text += '\n';
      return true;
    }
#endif
    text.append(line, n);
    return true;
  }
  std::string text;
};

}  // namespace

int commandProgram(CliContext& c) {
  // A command line has no image of its own in memory: it always reads FILE.
  const auto options = static_cast<std::uint8_t>(c.config.programOptions | opt::kProgramReadHex);
  if (!(options & (opt::kProgramWriteFlash | opt::kProgramWriteUserId))) {
    // Success when the command line itself switched all writing off.
    const bool given = c.options.programOptions.has_value();
    CommandResult r = firmwareResult(c, rc::kOk);
    r.status = given ? 0 : kExitNothingToProgram;
    r.ownText = TextId::NothingToProgram;
    r.ownArgs = {namedText(TextId::NothingBothOff, c.lang,
                           {namedText(given ? TextId::NothingGivenOptions : TextId::NothingStoredOptions, c.lang),
                            static_cast<long long>(options)})};
    return finishCommand(c, std::move(r));
  }

  if (const ResultCode probed = identifyForFirmware(c); probed != rc::kOk)
    return finishCommand(c, firmwareResult(c, probed));
  // The file is read here rather than by programChip, so that what it leaves to write is known first.
  if (auto failed = loadFile(c, programHexOptions(options))) return finishCommand(c, std::move(*failed));
  if (auto nothing = nothingWritten(c, options)) return finishCommand(c, std::move(*nothing));
  if (cancelSignal() != 0) return finishCancelled(c, firmwareResult(c, rc::kCancelled), {}, kChipUnchangedText);

  const auto loadedImage = static_cast<std::uint8_t>(options & ~opt::kProgramReadHex);
  BlocksDone blocks;
  FirmwareSession session = sessionFor(c, blocks);
  const FirmwareOutcome o = programChip(session, loadedImage, c.options.file, ProgramChoices{c.options.skipUnchanged});
  c.reporter.endProgress();

  const bool done = o.code == rc::kOk;
  CommandResult r = firmwareResult(c, o.code);
  r.args = {static_cast<long long>(o.messageArgument())};
  r.data.addNumber("blocksWritten", o.blocksWritten);
  r.data.addNumber("blocksErased", o.blocksErased);
  r.data.addNumber("blocksSkipped", o.blocksSkipped);
  // A cancel counts the blocks sent: those read back afterwards change nothing on the chip.
  if (o.code == rc::kCancelled)
    return finishCancelled(c, std::move(r), BlocksDone{o.blocksSent(), o.blocksToSend}, chipTextAfterProgram(o));
  r.data.addBool("verified", done && (options & opt::kProgramVerifyAfterWrite));
  r.data.addBool("applicationStarted", done && (options & opt::kProgramStartApplication));
  if (o.code == rc::kVerifyDifference) r.data.addHex("address", o.differenceAddress, 4);
  r.data.addNumber("blocksToSend", o.blocksToSend);
  r.data.addBool("chipChecked", c.image.deviceIdFromFile);
  // A failure after the first block has changed the chip, as a cancel would
  // have: say what it holds. A read-back difference names its word instead.
  if (!done && o.code != rc::kVerifyDifference && o.writes != ChipWrites::None) {
    r.afterMessage = chipAfterProgram(o, c.lang);
    r.afterMessageEnglish = chipAfterProgram(o, Language::English);
    r.data.addString("chipHolds", o.writes == ChipWrites::Some ? "partial" : "all");
  }
  Closing closing;
  closing.command = Command::Program;
  closing.chipNotChecked = !c.image.deviceIdFromFile;
  closing.blocksWritten = o.blocksWritten;
  closing.blocksErased = o.blocksErased;
  closing.blocksSkipped = o.blocksSkipped;
  closing.verified = (options & opt::kProgramVerifyAfterWrite) != 0;
  closing.started = (options & opt::kProgramStartApplication) != 0;
  r.closing = closing;
  return finishCommand(c, std::move(r));
}

int commandVerify(CliContext& c) {
  const auto options = static_cast<std::uint8_t>(c.config.verifyOptions | opt::kVerifyReadHex);
  if (const ResultCode probed = identifyForFirmware(c); probed != rc::kOk)
    return finishCommand(c, firmwareResult(c, probed));
  // Read here, so that a mismatch can name both values.
  if (auto failed = loadFile(c, verifyHexOptions(options))) return finishCommand(c, std::move(*failed));
  if (cancelSignal() != 0) return finishCancelled(c, firmwareResult(c, rc::kCancelled), {}, kChipUnchangedText);

  const auto loadedImage = static_cast<std::uint8_t>(options & ~opt::kVerifyReadHex);
  BlocksDone blocks;
  FirmwareSession session = sessionFor(c, blocks);
  std::vector<WordDifference> differences;
  const FirmwareOutcome o = c.options.all ? verifyChipAll(session, loadedImage, c.options.file, differences)
                                          : verifyChip(session, loadedImage, c.options.file);
  c.reporter.endProgress();

  CommandResult r = firmwareResult(c, o.code);
  if (o.code == rc::kCancelled) return finishCancelled(c, std::move(r), blocks, kChipUnchangedText);
  r.args = {static_cast<long long>(o.messageArgument())};
  if (o.code == rc::kVerifyDifference) r.data.addHex("address", o.differenceAddress, 4);
  if (c.options.all) {
    r.data.addNumber("differenceCount", static_cast<long long>(differences.size()));
    r.data.addRaw("differences", differencesJson(differences));
    if (!differences.empty()) c.reporter.line(differencesText(differences, c.lang));
  }
  r.data.addBool("chipChecked", c.image.deviceIdFromFile);
  Closing closing;
  closing.command = Command::Verify;
  closing.chipNotChecked = !c.image.deviceIdFromFile;
  r.closing = closing;
  return finishCommand(c, std::move(r));
}

int commandRead(CliContext& c) {
  const bool toStdout = c.options.file == "-";
  if (toStdout && c.options.json)
    return c.reporter.usageError(std::string(cli_text::kReadDashWithJson.in(c.lang)));
  CommandResult r;
  r.data.addString("file", c.options.file);
  const std::uint8_t saveOptions = c.config.saveOptions;
  if (cancelSignal() != 0) return finishCancelled(c, std::move(r), {}, kNoFileWrittenText);
  // The file is created first, so that a path that cannot be written is
  // told before the whole chip is read for it; a failed read discards it
  // (the file that was there stays as it was).
  OutputFile out;
  if (!toStdout && !out.create(c.options.file)) {
    c.fileFailure = out.failure();
    r.code = rc::kCannotCreateFile;
  } else {
    BlocksDone blocks;
    FirmwareSession session = sessionFor(c, blocks);
    const ResultCode read = readChip(session);
    c.reporter.endProgress();
    if (read != rc::kOk) out.discard();
    // The file that was there stays as it was.
    if (read == rc::kCancelled) return finishCancelled(c, std::move(r), blocks, kNoFileWrittenText);
    if (read != rc::kOk) {
      r.code = read;
    } else if (toStdout) {
      TextHexOutput text;
      writeHexFile(text, saveOptions, c.image);
      r.code = c.reporter.data(text.text, true) ? rc::kOk : rc::kCannotCreateFile;
      if (r.code != rc::kOk) c.fileFailure = FileFailure{FileFailure::Kind::WriteFailed, errno, "-"};
    } else {
      r.code = saveHexFile(out, c.image, saveOptions, &c.fileFailure);
    }
  }
  if (r.code == rc::kOk) r.data.addNumber("words", static_cast<long long>(programWordsSaved(saveOptions)));
  Closing closing;
  closing.command = Command::Read;
  closing.words = static_cast<int>(programWordsSaved(saveOptions));
  closing.firstWord = firstProgramWordSaved(saveOptions);
  closing.file = toStdout ? namedText(TextId::StandardOutput, c.lang) : c.options.file;
  r.closing = closing;
  return finishCommand(c, std::move(r));
}

int commandRun(CliContext& c) {
  CommandResult r;
  if (!openLink(c.link)) {
    r.code = rc::kCannotOpenPort;
  } else {
    r.code = runApplication(c.link);
    // The application now has the chip; the boot loader no longer listens.
    if (r.code == rc::kOk) closeLink(c.link);
  }
  r.data.addBool("applicationStarted", r.code == rc::kOk);
  Closing closing;
  closing.command = Command::Run;
  closing.started = true;
  r.closing = closing;
  return finishCommand(c, std::move(r));
}

}  // namespace velmo::cli
