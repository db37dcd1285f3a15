// velmo-cli for scripts, end to end against tamrin-sim: named options, closing lines, JSON, every difference, skipping what the chip holds, the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "cli_process.h"
#include "json_check.h"
#include "velmo_cli_fixture.h"

namespace velmo::test {
namespace {

const std::string kEndRecord = ":00000001FF";
// An extended linear address record: it sets the upper 16 address bits to 1, so records after it
// start at byte 0x10000. HEX addresses count bytes and a word has two, so a record at offset
// 0x000E lands on byte 0x1000E, which is word 0x8007, and one at 0x000C on word 0x8006.
const std::string kConfigSpace = ":020000040001F9\n";
// The UTF-8 bytes of an em dash, spelled out so that the expected texts do not depend on the
// encoding of the source.
const std::string kDash = "\xE2\x80\x94";

class Scripts : public VelmoCli {
 protected:
  // blink.hex with records before its end record (they become lines 7 on).
  std::string blinkWith(const std::string& name, const std::string& records) {
    std::string text = readFile(kBlink);
    text.insert(text.find(kEndRecord), records);
    const std::string path = dir_.file(name);
    writeFile(path, text);
    return path;
  }
  // Configuration word 1 as 0x0F84 where the chip holds 0x3FE4.
  std::string otherConfig() { return blinkWith("config.hex", kConfigSpace + hexRecord(0, 0x000E, {0x84, 0x0F, 0xFF, 0x1F})); }
  // The device ID of a PIC16F1454.
  std::string for1454() { return blinkWith("for1454.hex", kConfigSpace + hexRecord(0, 0x000C, {0x20, 0x30})); }

  // What the simulator has logged since the last call.
  SimTraffic newTraffic() {
    // Reads the whole log again and counts what lies past seen_. A call whose result is dropped
    // therefore serves to forget the traffic so far.
    const std::string log = readFile(log_);
    // substr throws when its start lies past the end, so a log shorter than seen_ gives an empty
    // text and zero counts instead.
    const std::string fresh = log.substr(std::min(seen_, log.size()));
    seen_ = log.size();
    return trafficOf(fresh);
  }
  // Use this in place of startSim when a test counts requests: newTraffic reads log_, which the
  // simulator writes because of --log. seen_ returns to 0 with it, so the next count begins at the
  // top of the log.
  bool startLogged(std::vector<std::string> args = {}) {
    args.insert(args.end(), {"--log", log_});
    seen_ = 0;
    return startSim(args);
  }

  // dir_ belongs to the base class and so is constructed before this initializer uses it.
  const std::string log_ = dir_.file("sim.log");
  std::size_t seen_ = 0;
};

// Compares with EXPECT throughout, so one wrong run shows all the counters that are off, not just
// the first.
void expectTraffic(const SimTraffic& got, const SimTraffic& want, const std::string& what) {
  EXPECT_EQ(got.headers, want.headers) << what;
  EXPECT_EQ(got.dataPhases, want.dataPhases) << what;
  EXPECT_EQ(got.blockReads, want.blockReads) << what;
  EXPECT_EQ(got.byteReads, want.byteReads) << what;
  EXPECT_EQ(got.runs, want.runs) << what;
}

// blink.hex fills one block (0x0200): one header with data, 239 blank
// headers; the probe reads a byte and the configuration block first.
TEST_F(Scripts, NamedProgramOptionsChangeWhatGoesToTheChip) {
  // Program memory from 0x0200 to 0x1FFF is 7680 words, or 240 blocks of 32 words (64 bytes).
  // Verifying reads back 240 blocks, and with the probe's configuration block that makes 241 block
  // reads; without verifying, the probe's one is left. With --keep-unused no blank headers are
  // sent and one block is read back, hence 1 header and 2 block reads.
  const struct {
    std::vector<std::string> args;
    SimTraffic want;  // headers, data phases, block reads, byte reads, runs
    std::string err;
  } cases[] = {
      {{"program", "--no-run", kBlink}, {240, 1, 241, 1, 0}, "Programmed 1 block, erased 239, verified; the file names no chip, so the chip was not checked against it (T s)\n"},
      {{"program", "--no-run", "--no-verify", kBlink}, {240, 1, 1, 1, 0}, "Programmed 1 block, erased 239; the file names no chip, so the chip was not checked against it (T s)\n"},
      {{"program", "--no-run", "--keep-unused", kBlink}, {1, 1, 2, 1, 0}, "Programmed 1 block, verified; the file names no chip, so the chip was not checked against it (T s)\n"},
      {{"--program-options", "0x7F", "program", "--no-verify", "--keep-unused", kBlink}, {1, 1, 1, 1, 0},
       "Programmed 1 block; the file names no chip, so the chip was not checked against it (T s)\n"},
      {{"program", kBlink}, {240, 1, 241, 1, 1}, "Programmed 1 block, erased 239, verified, application started; the file names no chip, so the chip was not checked against it (T s)\n"},
  };
  for (const auto& c : cases) {
    // A fresh simulator for each case, so that the counts and the chip's content do not carry over
    // from the case before.
    ASSERT_TRUE(startLogged());
    const CliRun r = cli(c.args);
    // The argument before the file labels the case: the last option, or the command itself when
    // there is none.
    const std::string what = c.args[c.args.size() - 2];
    EXPECT_EQ(r.status, 0) << what << r.err;
    // The closing line ends in a running time that differs from run to run; the expected texts
    // have T in its place.
    EXPECT_EQ(timed(r.err), c.err) << what;
    EXPECT_EQ(r.out, "") << what;
    expectTraffic(newTraffic(), c.want, what);
  }
}

// A device ID or configuration word that differs names both values and the option that goes past it.
TEST_F(Scripts, MismatchesNameBothValuesAndTheOptionThatGoesPast) {
  // One chip serves all the cases, and their order matters. The two refused runs come first, then
  // the two that program blink.hex's words; the later verify --no-config finds the chip identical
  // because of them. The configuration word still reads 0x3FE4 after --ignore-config, so verify
  // reports the same mismatch as program did.
  ASSERT_TRUE(startSim());
  const std::string config = otherConfig();
  // This file carries a device ID, 0x3020 from the bytes 20 30, low byte first. That is why its
  // successful run has no remark about a file that names no chip.
  const std::string id1454 = for1454();
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"program", "--no-run", config}, 24,
       "Unmatched configuration bits (line 8)\nconfiguration word 1: file 0x0F84, chip 0x3FE4 " + kDash +
           " the boot loader cannot change configuration words; --ignore-config programs anyway\n"},
      {{"program", "--no-run", id1454}, 23,
       "Unmatched device ID (line 8)\ndevice ID: file 0x3020 (PIC16F1454), chip 0x3023 (PIC16F1459) " + kDash +
           " the file is for another chip; --ignore-device-id programs anyway\n"},
      {{"program", "--no-run", "--ignore-config", config}, 0, "Programmed 1 block, erased 239, verified; the file names no chip, so the chip was not checked against it (T s)\n"},
      {{"program", "--no-run", "--ignore-device-id", id1454}, 0, "Programmed 1 block, erased 239, verified (T s)\n"},
      {{"verify", config}, 24,
       "Unmatched configuration bits (line 8)\nconfiguration word 1: file 0x0F84, chip 0x3FE4 " + kDash +
           " --no-config verifies anyway\n"},
      {{"verify", "--no-config", config}, 0, "Verified: identical; the file names no chip, so the chip was not checked against it (T s)\n"},
      {{"--lang", "de", "verify", id1454}, 23,
       "Unpassende Chip-ID (Zeile 8)\nChip-ID: Datei 0x3020 (PIC16F1454), Chip 0x3023 (PIC16F1459) " + kDash +
           " die Datei ist f\xC3\xBCr einen anderen Chip; --verify-options 0x5D vergleicht trotzdem\n"},
  };
  for (const auto& c : cases) {
    const CliRun r = cli(c.args);
    const std::string what = c.args[c.args.size() - 2] + " " + c.args.back();
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(timed(r.err), c.err) << what;
  }
}

TEST_F(Scripts, NamedVerifyAndReadOptions) {
  // The chip holds blink.hex and a word at 0x1000 that the file leaves blank.
  const std::string extra = blinkWith("extra.hex", hexRecord(0, 0x2000, {0x00, 0x00}));
  // The extra record sits at byte address 0x2000, which is word 0x1000, and holds the word 0x0000.
  // Loading the file into the simulator makes that word the one difference from blink.hex above
  // the boot loader that these cases meet first.
  ASSERT_TRUE(startSim({"--hex", extra}));
  // The default verify options (0x7D) compare blank words too; 0x75 does not.
  const struct {
    // 0x75 is the default 0x7D without the bit 0x08, and --include-blank on top of 0x75 finds the
    // difference at 0x1000 again. With the boot loader included and blank words compared, the
    // first difference moves down to 0x0000, since the file is blank there and the chip is not.
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } verifies[] = {
      {{"verify", kBlink}, 25, "", "Verify error at word address 0x1000\n"},
      {{"--verify-options", "0x75", "verify", kBlink}, 0, "Successful\n", "Verified: identical; the file names no chip, so the chip was not checked against it (T s)\n"},
      {{"--verify-options", "0x75", "verify", "--include-blank", kBlink}, 25, "", "Verify error at word address 0x1000\n"},
      // The file's boot-loader words are blank: compared only with blank words.
      {{"--verify-options", "0x75", "verify", "--with-boot-loader", kBlink}, 0, "Successful\n",
       "Verified: identical; the file names no chip, so the chip was not checked against it (T s)\n"},
      {{"verify", "--with-boot-loader", kBlink}, 25, "", "Verify error at word address 0x0000\n"},
  };
  for (const auto& c : verifies) {
    const CliRun r = cli(c.args);
    const std::string what = c.args[c.args.size() - 2];
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(timed(r.err), c.err) << what;
  }

  const std::string out = dir_.file("backup.hex");
  const struct {
    std::vector<std::string> options;
    // Both are the beginnings of HEX records: the colon, the byte count, the byte address and the
    // record type. ":10040000" is 16 bytes from byte 0x0400, word 0x0200, where the application
    // starts; ":20040000" is the same place with 32 bytes to the line. ":103FF000" covers words
    // 0x1FF8 to 0x1FFF, the top of program memory, which blink.hex does not fill.
    std::string has;
    std::string lacks;
    // The count follows from the range: 0x2000 - 0x0200 = 7680 words, or 8192 with the 512 words
    // of the boot loader.
    std::string words;  // the program words the file stands for, as the dialog counts them too
  } reads[] = {
      {{}, ":10040000", ":10000000", "7680 words of program memory (0x0200 to 0x1FFF)"},
      {{"--with-boot-loader"}, ":10000000", ":20040000", "8192 words of program memory (0x0000 to 0x1FFF)"},
      {{"--long-lines"}, ":20040000", ":10040000", "7680 words of program memory (0x0200 to 0x1FFF)"},
      {{"--all-words"}, ":103FF000", ":10000000", "7680 words of program memory (0x0200 to 0x1FFF)"},
  };
  for (const auto& c : reads) {
    std::vector<std::string> args = {"read", out};
    // The options follow the file name here, so the cases also show that read accepts them in that
    // place.
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun r = cli(args);
    // The cases write to the same path, so after a failed run the checks below would look at the
    // file of the case before.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(timed(r.err), "Saved " + c.words + " to " + out + " (T s)\n");
    const std::string text = readFile(out);
    const std::string what = c.options.empty() ? "(defaults)" : c.options[0];
    EXPECT_NE(text.find(c.has), std::string::npos) << what;
    EXPECT_EQ(text.find(c.lacks), std::string::npos) << what;
  }
}

// A chip that holds the file already is read, not written; a changed word costs its one block.
TEST_F(Scripts, SkipUnchangedWritesOnlyTheBlocksThatDiffer) {
  ASSERT_TRUE(startLogged());
  ASSERT_EQ(cli({"program", "--no-run", kBlink}).status, 0);
  // Drops the traffic of the preparing run, so that the first case counts its own requests alone.
  newTraffic();
  // blink.hex with its first word 0x2A06 instead of 0x2A05.
  std::string text = readFile(kBlink);
  // The 15 characters are the whole record: colon, count, address, type, two data bytes and
  // checksum. The cut drops the newline that hexRecord adds, and the file's own line ending stays.
  // The checksum is computed anew, since 0x06 in place of 0x05 turns CB into CA.
  text.replace(text.find(":02040000052ACB"), 15, hexRecord(0, 0x0400, {0x06, 0x2A}).substr(0, 15));
  const std::string changed = dir_.file("changed.hex");
  writeFile(changed, text);

  const struct {
    std::string file;
    SimTraffic want;  // the probe's two reads, 240 first reads, then what was written and read back
    std::string err;
  } cases[] = {
      {kBlink, {0, 0, 241, 1, 0}, "Programmed 0 blocks, skipped 240 unchanged, verified; the file names no chip, so the chip was not checked against it (T s)\n"},
      {changed, {1, 1, 242, 1, 0}, "Programmed 1 block, skipped 239 unchanged, verified; the file names no chip, so the chip was not checked against it (T s)\n"},
      {changed, {0, 0, 241, 1, 0}, "Programmed 0 blocks, skipped 240 unchanged, verified; the file names no chip, so the chip was not checked against it (T s)\n"},
  };
  // The cases build on one another: the second writes the changed word, so the third, with the
  // same file, finds nothing left to write.
  for (const auto& c : cases) {
    const CliRun r = cli({"program", "--no-run", "--skip-unchanged", c.file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(timed(r.err), c.err);
    expectTraffic(newTraffic(), c.want, c.file);
  }
  // A plain verify confirms that the skipped blocks and the one rewritten block together make up
  // the changed file.
  EXPECT_EQ(cli({"verify", changed}).out, "Successful\n");
}

TEST_F(Scripts, VerifyAllListsEveryDifference) {
  ASSERT_TRUE(startSim());
  // A blank chip: each of blink.hex's 23 words differs.
  const CliRun few = cli({"verify", "--all", kBlink});
  EXPECT_EQ(few.status, 25);
  // Standard error names the first difference as it does without --all; the list itself goes to
  // standard output.
  EXPECT_EQ(few.err, "Verify error at word address 0x0200\n");
  // 23 differences and the line that counts them.
  EXPECT_EQ(std::count(few.out.begin(), few.out.end(), '\n'), 24) << few.out;
  // rfind with position 0 can match at the start alone, so this tests for a prefix. The list jumps
  // from 0x0200 to 0x0204 because the file leaves the words between them blank.
  EXPECT_EQ(few.out.rfind("0x0200: file 0x2A05, chip 0x3FFF\n0x0204: file 0x0009, chip 0x3FFF\n", 0), 0u) << few.out;
  EXPECT_NE(few.out.find("\n23 differences\n"), std::string::npos) << few.out;

  // The boot loader's 512 words too: text shows the first 100, JSON all of them.
  const CliRun many = cli({"verify", "--all", "--with-boot-loader", "--include-blank", kBlink});
  EXPECT_EQ(many.status, 25);
  // 100 differences and the closing line; the total there, 535, is the boot loader's 512 words
  // plus blink.hex's 23.
  EXPECT_EQ(std::count(many.out.begin(), many.out.end(), '\n'), 101);
  EXPECT_NE(many.out.find("\n535 differences, the first 100 shown\n"), std::string::npos) << many.out.substr(0, 300);
  const CliRun json = cli({"--json", "-q", "verify", "--all", "--with-boot-loader", "--include-blank", kBlink});
  EXPECT_EQ(json.status, 25);
  // The output is a single object, and the last character taken off is its newline.
  const auto parsed = parseJson(json.out.substr(0, json.out.size() - 1));
  ASSERT_TRUE(parsed) << json.out.substr(0, 300);
  const Json& d = (*parsed)["differences"];
  // An ASSERT, because front and back below need a list that is not empty.
  ASSERT_EQ(d.items.size(), 535u);
  EXPECT_EQ((*parsed)["differenceCount"].number, 535);
  EXPECT_EQ(d.items.front()["address"].text, "0x0000");
  EXPECT_EQ(d.items.back()["address"].text, "0x0219");
  EXPECT_EQ(d.items.back()["file"].text, "0x0008");
  EXPECT_EQ(d.items.back()["chip"].text, "0x3FFF");
  // The top-level address is that of the first difference, as in the message of a plain verify.
  EXPECT_EQ((*parsed)["address"].text, "0x0000");

  // With the chip programmed, --all has nothing to list and prints the same one word as a plain
  // verify.
  ASSERT_EQ(cli(kProgramBlink).status, 0);
  const CliRun same = cli({"verify", "--all", kBlink});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, "Successful\n");
}

// Every command's JSON: each line of standard output one object with port,
// command, code and message, then the command's own fields.
TEST_F(Scripts, JsonForEveryCommand) {
  // The cases share one chip and run in order: identify comes before the first program and so
  // finds no application, and --skip-unchanged and verify rely on blink.hex being there by then.
  ASSERT_TRUE(startSim());
  const std::string backup = dir_.file("backup.hex");
  const std::string checksumOnLine3 = blinkWithLine(2, ":08040800090023008E11210001");
  const std::string config = otherConfig();
  // A path in the test's own empty-to-begin-with folder, so no device can exist under that name.
  const std::string noTty = dir_.file("no-such-tty");
  using K = Json::Kind;
  struct Field {
    // Arrays and objects need an empty text, because the comparison below has no value to offer
    // for them.
    std::string name;
    K kind;
    std::string text;  // a String's value ("" for any), a Number's in decimal, "true"/"false"
  };
  const struct {
    std::vector<std::string> args;
    // False where the command needs no port or names its own; the object's port is then not
    // compared with the simulator's.
    bool withPort;
    std::string command;
    // Expected twice: as the process's exit status and as "code" in the object.
    int code;
    std::string message;
    std::vector<Field> fields;
  } cases[] = {
      {{"identify"}, true, "identify", 0, "Successful",
       {{"chip", K::String, "PIC16F1459"}, {"deviceId", K::String, "0x3023"}, {"application", K::Bool, "false"}}},
      {{"program", "--no-run", kBlink}, true, "program", 0, "Successful",
       {{"file", K::String, kBlink},
        {"chip", K::String, "PIC16F1459"},
        {"deviceId", K::String, "0x3023"},
        {"blocksWritten", K::Number, "1"},
        {"blocksErased", K::Number, "239"},
        {"blocksSkipped", K::Number, "0"},
        {"verified", K::Bool, "true"},
        {"applicationStarted", K::Bool, "false"},
        {"seconds", K::Number, ""}}},
      {{"program", "--no-run", "--skip-unchanged", kBlink}, true, "program", 0, "Successful",
       {{"blocksWritten", K::Number, "0"}, {"blocksErased", K::Number, "0"}, {"blocksSkipped", K::Number, "240"}}},
      {{"verify", kBlink}, true, "verify", 0, "Successful", {{"file", K::String, kBlink}}},
      {{"read", backup}, true, "read", 0, "Successful", {{"file", K::String, backup}, {"words", K::Number, "7680"}}},
      {{"peek", "LATA"}, true, "peek", 0, "Successful",
       {{"register", K::String, "LATA"}, {"address", K::String, "0x10C"}, {"value", K::String, "0x00"}}},
      {{"poke", "FSR0", "1234"}, true, "poke", 0, "Successful",
       {{"register", K::String, "FSR0"}, {"value", K::String, "0x1234"}}},
      {{"describe", "STATUS"}, false, "describe", 0, "Successful", {{"bits", K::Array, ""}}},
      {{"program", dir_.file("missing.hex")}, true, "program", 6, "Cannot load file",
       {{"chip", K::String, ""},
        {"detail", K::String, dir_.file("missing.hex") + ": no such file or folder (No such file or directory)"}}},
      {{"read", "/dev/full"}, true, "read", 10, "Cannot create file",
       {{"file", K::String, "/dev/full"}, {"detail", K::String, "/dev/full: disk full (No space left on device)"}}},
      {{"program", checksumOnLine3}, true, "program", 4, "Wrong checksum in Hex file (line 3)",
       {{"line", K::Number, "3"}}},
      {{"program", "--no-run", config}, true, "program", 24, "Unmatched configuration bits (line 8)",
       {{"mismatch", K::Object, ""}, {"detail", K::String, ""}}},
      {{"--program-options", "0x4F", "program", kBlink}, true, "program", 0,
       "nothing to program: Write Flash and Write User ID are both off in --program-options 0x4F", {}},
      {{"--port", noTty, "identify"}, false, "identify", 7, "Cannot open COM port",
       {{"port", K::String, noTty},
        {"detail", K::String,
         noTty + ": no such device (No such file or directory)\n"
                 "Is the board plugged in and in its boot loader? velmo-cli ports lists the ports there are."}}},
      {{"verify", kBlink, "--include-blank", "--with-boot-loader"}, true, "verify", 25,
       "Verify error at word address 0x0000", {{"address", K::String, "0x0000"}}},
      {{"run"}, true, "run", 0, "Successful", {{"applicationStarted", K::Bool, "true"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--json", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = c.withPort ? cli(args) : cliWithoutPort(args);
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    EXPECT_EQ(r.status, c.code) << what;
    EXPECT_EQ(r.err, "") << what << ": -q, so no progress; the message is in the object";
    std::string problem;
    const auto lines = parseJsonLines(r.out, &problem);
    ASSERT_TRUE(lines) << what << ": " << problem << "\n" << r.out;
    ASSERT_EQ(lines->size(), 1u) << what << "\n" << r.out;
    const Json& o = lines->front();
    // keys holds the names in the order they were written, so this checks the order as well as the
    // presence.
    EXPECT_EQ((std::vector<std::string>(o.keys.begin(), o.keys.begin() + 4)),
              (std::vector<std::string>{"port", "command", "code", "message"}))
        << what;
    // describe uses no port and must say null; a port that cannot be opened is still named.
    EXPECT_EQ(o["port"].kind, c.command == "describe" ? K::Null : K::String) << what;
    if (c.withPort) { EXPECT_EQ(o["port"].text, pty_) << what; }
    EXPECT_EQ(o["command"].text, c.command) << what;
    EXPECT_EQ(o["code"].number, c.code) << what;
    EXPECT_EQ(o["message"].text, c.message) << what;
    EXPECT_EQ(o["seconds"].kind, K::Number) << what;
    for (const Field& f : c.fields) {
      ASSERT_TRUE(o.has(f.name)) << what << ": " << f.name;
      const Json& v = o[f.name];
      EXPECT_EQ(v.kind, f.kind) << what << ": " << f.name;
      // An empty text checks the kind alone, as for the elapsed seconds, whose value varies.
      if (f.text.empty()) continue;
      // Numbers are cut to whole ones and compared as text, so 239 does not turn into 239.000000.
      const std::string got = v.kind == K::String   ? v.text
                              : v.kind == K::Number ? std::to_string(static_cast<long long>(v.number))
                              : v.kind == K::Bool   ? (v.boolean ? "true" : "false")
                                                    : "?";
      EXPECT_EQ(got, f.text) << what << ": " << f.name;
    }
    // These values belong to config.hex; another case with a mismatch would need its own. The
    // address 0x8007 is byte 0x1000E of the file divided by two.
    if (o.has("mismatch")) {
      const Json& m = o["mismatch"];
      EXPECT_EQ(m["word"].text, "configuration word 1");
      EXPECT_EQ(m["address"].text, "0x8007");
      EXPECT_EQ(m["file"].text, "0x0F84");
      EXPECT_EQ(m["chip"].text, "0x3FE4");
      EXPECT_EQ(m["option"].text, "--ignore-config");
      // A prefix, because the advice about the option follows the dash.
      EXPECT_EQ(o["detail"].text.rfind("configuration word 1: file 0x0F84, chip 0x3FE4 " + kDash, 0), 0u);
    }
  }
}

TEST_F(Scripts, JsonProgressGoesToStandardErrorAndListsEndInAResult) {
  ASSERT_TRUE(startSim());
  const CliRun program = cli({"--json", "program", "--no-run", kBlink});
  ASSERT_EQ(program.status, 0) << program.err;
  std::string problem;
  const auto progress = parseJsonLines(program.err, &problem);
  ASSERT_TRUE(progress) << problem << "\n" << program.err.substr(0, 300);
  // 240 blocks sent and 240 read back, each told, and the start at 0.
  ASSERT_EQ(progress->size(), 481u);
  EXPECT_EQ(progress->front()["done"].number, 0);
  EXPECT_EQ(progress->front()["phase"].text, "write");
  EXPECT_EQ(progress->back()["phase"].text, "verify");
  // Sending and reading back count as one task: blocks 1 to 240 are written or erased, 241 to 480
  // verified, so the percentage climbs once from 0 to 100.
  EXPECT_EQ(progress->back()["done"].number, 480);
  EXPECT_EQ(progress->back()["total"].number, 480);
  EXPECT_EQ(progress->back()["percent"].number, 100);
  EXPECT_EQ(progress->back()["command"].text, "program");
  EXPECT_EQ(progress->back()["blocksPerSecond"].kind, Json::Kind::Number);
  std::vector<std::string> phases;
  // Keeps a phase when it differs from the one before, which reduces the 481 lines to the order of
  // the phases. A return to an earlier phase would show up as a further entry.
  for (const Json& p : *progress)
    if (phases.empty() || phases.back() != p["phase"].text) phases.push_back(p["phase"].text);
  // blink.hex's block 0x0200 first, then the blank ones, then the read-back.
  EXPECT_EQ(phases, (std::vector<std::string>{"write", "erase", "verify"}));

  const CliRun watch = cli({"--json", "watch", "--count", "2", "--period", "10", "PORTA"});
  ASSERT_EQ(watch.status, 0) << watch.err;
  const auto rows = parseJsonLines(watch.out, &problem);
  ASSERT_TRUE(rows) << problem;
  // Two rows and the closing result, which reports how many rows there were.
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_TRUE((*rows)[0].has("time"));
  EXPECT_EQ((*rows)[2]["command"].text, "watch");
  EXPECT_EQ((*rows)[2]["rows"].number, 2);

  const CliRun registers = cliWithoutPort({"--json", "--chip", "1455", "registers"});
  const auto entries = parseJsonLines(registers.out, &problem);
  ASSERT_TRUE(entries) << problem;
  EXPECT_GT(entries->size(), 100u);
  // Each line must carry a register's name, so a closing object without one, like the one watch
  // ends with, would fail here.
  for (const Json& e : *entries) {
    EXPECT_EQ(e["command"].text, "registers");
    EXPECT_EQ(e["name"].kind, Json::Kind::String);
  }
  // PORTB is absent from the PIC16F1455, which shows that --chip selects the list without a chip
  // being connected.
  EXPECT_TRUE(std::none_of(entries->begin(), entries->end(), [](const Json& e) { return e["name"].text == "PORTB"; }));

  const CliRun version = cliWithoutPort({"--json", "--version"});
  const auto v = parseJsonLines(version.out, &problem);
  ASSERT_TRUE(v) << problem;
  EXPECT_EQ(v->front()["command"].text, "version");
  EXPECT_FALSE(v->front()["version"].text.empty());
}

// The trace's lines without their times.
std::string untimed(const std::string& trace) {
  static const std::regex stamp(R"((^|\n)\+\d+\.\d{6} )");
  // The newline in front of a stamp is part of the match, and $1 puts it back; without that the
  // lines would run together.
  return std::regex_replace(trace, stamp, "$1");
}

TEST_F(Scripts, VerboseTracesEveryRequestAndReply) {
  ASSERT_TRUE(startLogged());
  const CliRun peek = cli({"-v", "peek", "LATA"});
  EXPECT_EQ(peek.status, 0);
  // The request is the address of LATA, 0x10C, low byte first, and the reply is the register's one
  // byte.
  EXPECT_EQ(untimed(peek.err), "> 0C 01\n< 00\n");
  // Stamped from the command's start; the open listens out a reply time for a stale reply first.
  ASSERT_EQ(peek.err.rfind('+', 0), 0u) << peek.err;
  // stod skips the plus sign's position through substr and stops at the space after the time.
  EXPECT_GE(std::stod(peek.err.substr(1)), 0.1) << peek.err;

  // Leaves the traffic of the peek out of the count below.
  newTraffic();
  const CliRun program = cli({"--verbose", "program", "--no-run", kBlink});
  ASSERT_EQ(program.status, 0);
  const std::string trace = untimed(program.err);
  // The probe comes first: the byte at 0x8200, then the configuration block at 0x8000, whose words
  // arrive low byte first, so FF 3F is 0x3FFF.
  EXPECT_EQ(trace.rfind("> 00 82\n< FF\n> 00 80 00 52\n< FF 3F FF 3F", 0), 0u) << trace.substr(0, 200);
  // The search starts before the final newline, so it finds the one that precedes the last line.
  EXPECT_EQ(timed(trace.substr(trace.rfind('\n', trace.size() - 2) + 1)),
            "Programmed 1 block, erased 239, verified; the file names no chip, so the chip was not checked against it (T s)\n");
  const SimTraffic t = newTraffic();
  const auto sent = std::count(trace.begin(), trace.end(), '>');
  // A header and its data are two requests with a line each, which gives 240 + 1 + 241 + 1 = 483.
  // Runs are left out of the sum because of --no-run.
  EXPECT_EQ(sent, t.headers + t.dataPhases + t.blockReads + t.byteReads) << "one line per request";
  // Times only go forward.
  const std::regex stamp(R"((?:^|\n)\+(\d+\.\d{6}) )");
  double last = 0;
  for (auto it = std::sregex_iterator(program.err.begin(), program.err.end(), stamp); it != std::sregex_iterator();
       ++it) {
    const double now = std::stod((*it)[1]);
    // Equal times are allowed, since two lines can fall within the same microsecond.
    EXPECT_GE(now, last);
    last = now;
  }

  // A simulator that stays silent from the first request on. The trace then shows how many of the
  // expected bytes came and what was discarded, before the usual message and advice.
  ASSERT_TRUE(startSim({"--no-reply-from", "1"}));
  const CliRun silent = cli({"-v", "peek", "LATA"});
  EXPECT_EQ(silent.status, 2);
  EXPECT_EQ(untimed(silent.err), "> 0C 01\n< (0 of 1 bytes)\n~ discarded 0 bytes\nNo answer from COM port\n"
                                   "A chip that runs its application does not answer: reset the board into its boot "
                                   "loader (--wait waits for that).\n");
}

TEST_F(Scripts, HelpPerCommandAndAHintForAMistypedName) {
  const CliRun help = cliWithoutPort({"program", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: velmo-cli [OPTIONS] program FILE.hex\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--skip-unchanged"), std::string::npos);
  EXPECT_EQ(help.out.find("--include-blank"), std::string::npos) << "verify's own";

  const struct {
    // No simulator runs and x.hex does not have to exist: a usage error ends the command with 64
    // before a port or file matters. The last case has its typing error after the file name, so
    // options there are checked too.
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"verfiy", "x.hex"},
       "velmo-cli: unknown command 'verfiy'; did you mean verify?\nUsage: velmo-cli [OPTIONS] COMMAND [ARGS]\n"},
      {{"verify", "--no-run", "x.hex"},
       "velmo-cli: --no-run is for program, not verify\nUsage: velmo-cli [OPTIONS] verify FILE.hex\nTry 'velmo-cli "
       "verify --help'.\n"},
      {{"program", "--skip-unchanged", "x.hex", "--no-verfy"},
       "velmo-cli: unknown option '--no-verfy'; did you mean --no-verify?\nUsage: velmo-cli [OPTIONS] program "
       "FILE.hex\nTry 'velmo-cli program --help'.\n"},
  };
  for (const auto& c : cases) {
    const CliRun r = cliWithoutPort(c.args);
    EXPECT_EQ(r.status, 64);
    // A prefix, so that further lines of help may follow the expected ones.
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace velmo::test
