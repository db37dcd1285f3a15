// The string table, our placeholder formatter and what reportResult shows for a code.
#include "app/messages.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace velmo {
namespace {

// Counts characters in UTF-8 text by skipping continuation bytes, which have the form 10xxxxxx.
// For "ü", the bytes C3 BC, C3 counts and BC does not, so the result is 1 where size() gives 2.
// The input must be valid UTF-8 for the count to mean characters.
std::size_t codePoints(const std::string& s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// An id must have a text in both languages or in neither, so adding or removing a message means
// changing both tables and, for a gap, the set below.
TEST(MessagesTest, TableHasTheSameIdsInBothLanguages) {
  const std::set<int> withoutText = {15, 16, 22, 27, 28, 29, 30, 31};
  // The loop runs one step past both ends of the table, so it also checks that an id out of range
  // yields an empty template instead of a neighbour's text.
  for (int id = -1; id <= kLastMessageId + 1; ++id) {
    bool wantText = id >= 0 && id <= kLastMessageId && withoutText.count(id) == 0;
    EXPECT_EQ(!messageTemplate(id, Language::English).empty(), wantText) << id;
    EXPECT_EQ(!messageTemplate(id, Language::German).empty(), wantText) << id;
  }
}

TEST(MessagesTest, TextsWithUnusualCharacters) {
  struct {
    int id;
    Language lang;
    // This has to be a std::string because the texts of id 33 contain NUL characters, at which a
    // plain C string would end. The lengths given there count them: 9 + 1 + 5 + 1 + 9 + 1 + 1 = 27
    // for English. In the German text of id 32 the literal is split after \x97, since a hex escape
    // takes in all hex digits that follow and would swallow the 14.
    std::string want;
  } const cases[] = {
      {3, Language::German, "Kein Senden zum COM-Anschluss möglich"},
      {21, Language::German, "Flash-Daten jenseits Chip-Größe (Zeile %d)"},
      {17, Language::English,
       "The first half KWord is reserverd for the boot loader. Did you forget to offset? (line %d)"},
      {32, Language::English,
       "Twiddle with all I/O ports and program firmware into PIC16F145x and active 512×14 bit tiny "
       "\xE2\x80\x9CTamrin\xE2\x80\x9D USB boot loader"},  // English quotation marks
      {32, Language::German,
       "Herumspielen mit Ein- und Ausgängen sowie Firmware programmieren mit PIC16F145x und aktivem "
       "512\xC3\x97"
       "14 Bit kleinem Urlader \xE2\x80\x9ETamrin\xE2\x80\x9C am USB"},
      {33, Language::English, std::string("Hex files\0*.hex\0All files\0*", 27)},
      {33, Language::German, std::string("Hex-Dateien\0*.hex\0Alle Dateien\0*", 32)},
  };
  for (const auto& c : cases) EXPECT_EQ(messageTemplate(c.id, c.lang), c.want) << c.id;
}

// Arguments are used up from left to right. The width in %02X is a minimum: 0x5 is padded to 05,
// while 0x1AB keeps its three digits. A negative number under %X appears as 32 bits, so -1 gives
// FFFFFFFF. An argument of the other type is shown in its own natural form instead of being
// rejected.
TEST(MessagesTest, FormatsEachPlaceholderKind) {
  struct {
    std::string format;
    std::vector<MessageArg> args;
    std::string want;
  } const cases[] = {
      {"line %d", {12LL}, "line 12"},
      {"%d", {-5LL}, "-5"},
      {"ID=%X", {0x3027LL}, "ID=3027"},
      {"%X", {-1LL}, "FFFFFFFF"},
      {"0x%02X", {0x5LL}, "0x05"},
      {"0x%02X", {0x1ABLL}, "0x1AB"},
      {"0x%04X", {0x200LL}, "0x0200"},
      {"0x%04X", {0x1FFFFLL}, "0x1FFFF"},
      {"Bank %d Addr. 0x%02X", {31LL, 0x0CLL}, "Bank 31 Addr. 0x0C"},
      {"Detected: %s", {std::string("PIC16F1459")}, "Detected: PIC16F1459"},
      {"100%% of %d", {7LL}, "100% of 7"},
      // A string argument is shown, never read as a format of its own.
      {"%s", {std::string("%d%n%s")}, "%d%n%s"},
      {"%d", {std::string("x")}, "x"},
      {"%s", {42LL}, "42"},
      // Placeholders without an argument, or unknown ones, stay as written.
      {"(line %d)", {}, "(line %d)"},
      {"%d and %d", {1LL}, "1 and %d"},
      {"%n%p%", {1LL}, "%n%p%"},
      {"no placeholder", {3LL}, "no placeholder"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatMessage(c.format, c.args), c.want) << c.format;
}

TEST(MessagesTest, OutputIsCutAt999CharactersOnACharacterBoundary) {
  std::string longFormat(1200, 'a');
  EXPECT_EQ(formatMessage(longFormat, {}), std::string(999, 'a'));

  std::string umlauts;
  // Each "ü" takes two bytes, so this makes 1500 characters in 3000 bytes and a limit in bytes
  // would give a different result from one in characters.
  for (int i = 0; i < 1500; ++i) umlauts += "ü";
  std::string text = formatMessage("x%s", {umlauts});
  EXPECT_EQ(codePoints(text), 999u);
  // The "x" and 998 umlauts make up the 999 characters, which is 1997 bytes. This shows that the
  // limit also covers inserted arguments and counts characters, not bytes.
  EXPECT_EQ(text.size(), 1u + 2u * 998u);
  // The last two bytes must form a whole "ü"; a cut inside a character would leave a lone first
  // byte at the end.
  EXPECT_EQ(text.substr(text.size() - 2), "ü");
}

// Code 1 is the one that shows nothing, 0 is shown without a warning, and the others here are
// warnings whose id is the code without its sign. The exceptions are unknown replies, which all
// share id 11. Note that -1 is not treated like 1: it is shown, as an unknown error without a
// number.
TEST(MessagesTest, ResultMessageFollowsReportResultRules) {
  struct {
    ResultCode code;
    Language lang;
    std::vector<MessageArg> args;
    bool shown;
    bool warning;
    // For INT_MIN the magnitude 2147483648 does not fit into an int, so the id stops at INT_MAX
    // while the text still shows the full number.
    int id;
    std::string text;
  } const cases[] = {
      {1, Language::English, {12LL}, false, false, 0, ""},
      {0, Language::English, {}, true, false, 0, "Successful"},
      {0, Language::German, {12LL}, true, false, 0, "Erfolgreich"},
      {-7, Language::English, {}, true, true, 7, "Cannot open COM port"},
      {7, Language::English, {}, true, true, 7, "Cannot open COM port"},
      {-7, Language::German, {}, true, true, 7, "COM-Anschluss kann nicht geöffnet werden"},
      {25, Language::English, {0x200LL}, true, true, 25, "Verify error at word address 0x0200"},
      {25, Language::German, {0x200LL}, true, true, 25, "Vergleichsfehler bei Wortadresse 0x0200"},
      {-4, Language::English, {12LL}, true, true, 4, "Wrong checksum in Hex file (line 12)"},
      {-4, Language::German, {12LL}, true, true, 4, "Falsche Prüfsumme in Hex-Datei (Zeile 12)"},
      {-6, Language::English, {12LL}, true, true, 6, "Cannot load file"},
      {12, Language::German, {3LL}, true, true, 12, "PIC meldet: Unbekanntes Kommando"},
      // An unknown reply names the status it carries, whatever argument the caller gave.
      {rc::kUnknownReplyBase + 7, Language::English, {12LL}, true, true, 11,
       "Unknown reply 7 from the boot loader"},
      {-(rc::kUnknownReplyBase + 255), Language::German, {}, true, true, 11, "Unbekannte Antwort 255 vom Urlader"},
      // A number without text still shows the number.
      {15, Language::English, {}, true, true, 15, "Unknown error (15)"},
      {15, Language::German, {}, true, true, 15, "Unbekannter Fehler (15)"},
      {265, Language::English, {9LL}, true, true, 265, "Unknown error (265)"},
      {-1, Language::German, {}, true, true, 1, "Unbekannter Fehler"},
      {INT_MIN, Language::English, {}, true, true, INT_MAX, "Unknown error (2147483648)"},
  };
  for (const auto& c : cases) {
    ResultMessage m = resultMessage(c.code, c.lang, c.args);
    EXPECT_EQ(m.shown, c.shown) << c.code;
    EXPECT_EQ(m.warning, c.warning) << c.code;
    EXPECT_EQ(m.id, c.id) << c.code;
    EXPECT_EQ(m.text, c.text) << c.code;
  }
}

// Every status byte the boot loader can answer, as writeByte, writeBlock and
// runApplication turn it into a code: the three it defines keep their
// messages, every other one is the unknown reply with its own number, and no
// placeholder is ever left in a text.
TEST(MessagesTest, EveryStatusByteShowsItsOwnMessage) {
  // The first index is the status minus 2, the second the language: false picks the English text,
  // true the German one.
  const std::string defined[][2] = {{"PIC message: Unknown command", "PIC meldet: Unbekanntes Kommando"},
                                    {"PIC message: Wrong checksum", "PIC meldet: Falsche Prüfsumme"},
                                    {"PIC message: Verify failure", "PIC meldet: Verify-Fehler"}};
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would never
  // end.
  for (int status = 0; status <= 255; ++status) {
    const ResultCode code = rc::statusCode(static_cast<std::uint8_t>(status));
    for (Language lang : {Language::English, Language::German}) {
      const bool de = lang == Language::German;
      // The caller's argument is the HEX line: an unknown reply must not show it.
      const ResultMessage m = resultMessage(code, lang, {7LL});
      // Status 1 turns into the code that shows nothing, so there is no text to check.
      if (status == 1) {
        EXPECT_FALSE(m.shown);
        continue;
      }
      EXPECT_TRUE(m.shown) << status;
      EXPECT_TRUE(m.warning) << status;
      // A percent sign still in the text would mean a placeholder that got no argument.
      EXPECT_EQ(m.text.find('%'), std::string::npos) << status << ": " << m.text;
      if (status >= 2 && status <= 4) {
        // Statuses 2, 3 and 4 map to the messages 12, 13 and 14, and the -1 below says that they
        // are not unknown replies.
        EXPECT_EQ(m.id, 10 + status);
        EXPECT_EQ(m.text, defined[status - 2][de]);
        EXPECT_EQ(rc::unknownReplyStatus(code), -1);
      } else {
        EXPECT_EQ(m.id, kUnknownReplyMessage) << status;
        EXPECT_EQ(m.text, de ? "Unbekannte Antwort " + std::to_string(status) + " vom Urlader"
                             : "Unknown reply " + std::to_string(status) + " from the boot loader");
        // The code itself is no message number: it borrows no other text.
        EXPECT_GT(code, kLastMessageId) << status;
        // The status must come back out of the code unchanged, whichever sign the code carries.
        EXPECT_EQ(rc::unknownReplyStatus(code), status);
        EXPECT_EQ(rc::unknownReplyStatus(-code), status);
      }
    }
  }
  // No other code is taken for an unknown reply.
  for (ResultCode code : {-25, 0, 1, 15, 25, 265, rc::kUnknownReplyBase - 1, rc::kUnknownReplyBase + 256}) {
    EXPECT_EQ(rc::unknownReplyStatus(code), -1) << code;
    EXPECT_NE(messageNumber(code), kUnknownReplyMessage) << code;
  }
}

TEST(MessagesTest, BothSignsOfABootLoaderAreaCodeShowTheSameLine) {
  ResultMessage hexReader = resultMessage(-17, Language::English, {3LL});
  ResultMessage blockWrite = resultMessage(17, Language::English, {3LL});
  EXPECT_EQ(hexReader.text, blockWrite.text);
  EXPECT_EQ(hexReader.text.substr(hexReader.text.size() - 8), "(line 3)");
}

// Where messageTemplate returns an empty string for an id without text, messageText falls back to
// the unknown error with the id in it. This also fixes kLastMessageId at 59, so a new message at
// the end of the table changes the expected 60.
TEST(MessagesTest, MessageTextForIdsWithoutText) {
  EXPECT_EQ(messageText(16, Language::English), "Unknown error (16)");
  EXPECT_EQ(messageText(kLastMessageId + 1, Language::German), "Unbekannter Fehler (60)");
  EXPECT_EQ(messageText(36, Language::German, {2LL, 0x7FLL}), "Bank 2 Adr. 0x7F");
}

}  // namespace
}  // namespace velmo
