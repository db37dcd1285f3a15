// The lines after "Cannot open COM port": which port, why, and for missing rights what to do, in both languages.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "app/messages.h"
#include "app/port_error.h"

namespace velmo {
namespace {

using Kind = OpenFailure::Kind;

// These texts are std::string objects so that the rows below can join them to a literal with +,
// which two literals do not allow. The remedy has no line break of its own; the rows add it after
// the system's words.
const std::string kRemedyEn =
    "Remedy: join the dialout group (sudo usermod -aG dialout $USER, then log in again), "
    "or install a udev rule that gives you access to the board (velmo-cli udev-rule prints one).";
const std::string kRemedyDe =
    "Abhilfe: der Gruppe dialout beitreten (sudo usermod -aG dialout $USER, danach neu anmelden) "
    "oder eine udev-Regel einrichten, die Ihnen Zugriff auf die Platine gibt (velmo-cli udev-rule "
    "gibt eine aus).";
// Unlike the remedy, this hint starts with its own line break, because it follows directly after
// the reason, with or without the system's words in brackets.
const std::string kPlugInEn =
    "\nIs the board plugged in and in its boot loader? velmo-cli ports lists the ports there are.";
const std::string kPlugInDe =
    "\nIst die Platine eingesteckt und im Urlader? velmo-cli ports zeigt die vorhandenen Anschlüsse.";

// What follows the reason depends on the kind. Missing adds the question about plugging in,
// Permission adds the remedy, and Busy and NotTerminal leave out the system's words even though an
// error number is set. An empty path gives "no port given" alone, without the plug-in question
// that Missing has otherwise.
TEST(PortError, EachCauseInBothLanguages) {
  const struct {
    // The optional fourth value lists the processes that hold the port, as process number and
    // name. They are shown in the given order, and an empty name becomes a question mark: {90, ""}
    // reads "? (pid 90)". With no holders the "held by" part is dropped.
    OpenFailure failure;
    Language lang;
    std::string want;
  } cases[] = {
      {{Kind::None, 0, "/dev/ttyACM0"}, Language::English, ""},
      {{Kind::Missing, ENOENT, "/dev/ttyACM0"}, Language::English,
       "/dev/ttyACM0: no such device (No such file or directory)" + kPlugInEn},
      {{Kind::Missing, ENOENT, "/dev/ttyACM0"}, Language::German,
       "/dev/ttyACM0: Gerät nicht vorhanden (No such file or directory)" + kPlugInDe},
      {{Kind::Missing, 0, "/dev/sim"}, Language::English, "/dev/sim: no such device" + kPlugInEn},
      // The system's words for these would mislead ("Inappropriate ioctl for
      // device", "Resource temporarily unavailable" from flock).
      {{Kind::NotTerminal, ENOTTY, "/tmp/blink.hex"}, Language::English, "/tmp/blink.hex: not a serial port"},
      {{Kind::NotTerminal, ENOTTY, "/tmp/blink.hex"}, Language::German, "/tmp/blink.hex: kein serieller Anschluss"},
      {{Kind::Busy, EWOULDBLOCK, "/dev/ttyACM0"}, Language::English, "/dev/ttyACM0: in use by another program"},
      {{Kind::Busy, EBUSY, "/dev/ttyACM0", {{812, "minicom"}, {90, ""}}}, Language::English,
       "/dev/ttyACM0: in use by another program, held by minicom (pid 812), ? (pid 90)"},
      {{Kind::Busy, EBUSY, "/dev/ttyACM0", {{812, "minicom"}}}, Language::German,
       "/dev/ttyACM0: wird von einem anderen Programm benutzt, belegt von minicom (pid 812)"},
      {{Kind::Settings, 0, "/dev/ttyACM2"}, Language::English, "/dev/ttyACM2: does not keep the raw line settings"},
      {{Kind::Settings, 0, "/dev/ttyACM2"}, Language::German,
       "/dev/ttyACM2: behält die Rohdaten-Einstellungen der Leitung nicht"},
      {{Kind::Permission, EACCES, "/dev/ttyACM0"}, Language::English,
       "/dev/ttyACM0: permission denied (Permission denied)\n" + kRemedyEn},
      {{Kind::Permission, EACCES, "/dev/ttyACM0"}, Language::German,
       "/dev/ttyACM0: Zugriff verweigert (Permission denied)\n" + kRemedyDe},
      {{Kind::Other, EIO, "/dev/ttyACM1"}, Language::English, "/dev/ttyACM1: cannot be opened (Input/output error)"},
      {{Kind::Other, EIO, "/dev/ttyACM1"}, Language::German,
       "/dev/ttyACM1: kann nicht geöffnet werden (Input/output error)"},
      {{Kind::Missing, 0, ""}, Language::English, "no port given"},
      {{Kind::Missing, 0, ""}, Language::German, "kein Anschluss angegeben"},
  };
  // The label is the expected text, which is blank for the Kind::None row.
  for (const auto& c : cases) EXPECT_EQ(openFailureText(c.failure, c.lang), c.want) << c.want;
}

// The cause belongs to kCannotOpenPort alone, with either sign. The same busy port adds nothing to
// kNoAnswer or kUnmatchedDeviceId, and a default OpenFailure leaves the message without even a
// line break.
TEST(PortError, OnlyCannotOpenPortGetsTheExplanation) {
  const OpenFailure busy{Kind::Busy, EBUSY, "/dev/ttyACM0"};
  const struct {
    ResultCode code;
    OpenFailure failure;
    std::string want;
  } cases[] = {
      {rc::kCannotOpenPort, busy, "Cannot open COM port\n/dev/ttyACM0: in use by another program"},
      {-rc::kCannotOpenPort, busy, "Cannot open COM port\n/dev/ttyACM0: in use by another program"},
      {rc::kCannotOpenPort, OpenFailure{}, "Cannot open COM port"},  // nothing known: the message alone
      {rc::kNoAnswer, busy, "No answer from COM port"},
      {rc::kUnmatchedDeviceId, busy, resultMessage(rc::kUnmatchedDeviceId, Language::English).text},
  };
  for (const auto& c : cases) {
    // The text starts as the plain message, and appendOpenFailure then extends that same string,
    // so a code that gets no explanation must leave it exactly as it was.
    std::string text = resultMessage(c.code, Language::English).text;
    appendOpenFailure(text, c.code, c.failure, Language::English);
    EXPECT_EQ(text, c.want) << c.code;
  }
}

TEST(PortError, SystemTextsLoseTheirFullStop) {
  // Error number 0 means that the system reported nothing, and the empty text lets a caller tell
  // this apart from a real error.
  EXPECT_EQ(systemErrorText(0), "");
  EXPECT_EQ(systemErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(systemErrorText(EBUSY), "Device or resource busy");
  // The wording for a number the system does not know is left open; the test only asks that
  // something is shown.
  EXPECT_NE(systemErrorText(99999), "");
}

}  // namespace
}  // namespace velmo
