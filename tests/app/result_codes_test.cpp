// Every code the core returns, held to the string table and to velmo-cli's exit statuses.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/messages.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "base/result_code.h"

namespace velmo {
namespace {

constexpr int kUnknownErrorMessage = 1;  // the text of a number without one of its own

TEST(ResultCodes, ListHoldsEachCodeOnce) {
  const std::set<ResultCode> distinct(rc::kAllCodes.begin(), rc::kAllCodes.end());
  EXPECT_EQ(distinct.size(), rc::kAllCodes.size());
  for (int status = 0; status <= 255; ++status)
    EXPECT_EQ(distinct.count(rc::statusCode(static_cast<std::uint8_t>(status))), 1u) << "status " << status;
}

// A sample argument fills the HEX line or the word address; nothing of the
// form "%d" may be left, and no code falls back to "Unknown error".
TEST(ResultCodes, EveryCodeHasATextInBothLanguages) {
  for (ResultCode code : rc::kAllCodes) {
    SCOPED_TRACE(code);
    const ResultMessage english = resultMessage(code, Language::English, {0x1234LL});
    const ResultMessage german = resultMessage(code, Language::German, {0x1234LL});
    if (code == rc::kOk) {
      EXPECT_FALSE(english.shown);
      EXPECT_FALSE(german.shown);
      continue;
    }
    for (const ResultMessage* m : {&english, &german}) {
      EXPECT_TRUE(m->shown);
      EXPECT_NE(m->id, kUnknownErrorMessage);
      EXPECT_FALSE(m->text.empty());
      EXPECT_EQ(m->text.find('%'), std::string::npos) << m->text;
    }
    EXPECT_FALSE(messageTemplate(english.id, Language::English).empty());
    EXPECT_FALSE(messageTemplate(german.id, Language::German).empty());
    EXPECT_NE(english.text, german.text) << "untranslated: " << english.text;
  }
}

// The other way round: a result message that no listed code shows is a code
// missing from the list. Ids 27 on are the dialog's own texts.
TEST(ResultCodes, EveryResultMessageBelongsToACode) {
  std::set<int> shown;
  for (ResultCode code : rc::kAllCodes)
    if (code != rc::kOk) shown.insert(messageNumber(code));
  for (int id = 0; id <= -rc::kCancelled; ++id) {
    if (id == kUnknownErrorMessage || messageTemplate(id, Language::English).empty()) continue;
    EXPECT_EQ(shown.count(id), 1u) << "message " << id << " \"" << messageTemplate(id, Language::English) << "\"";
  }
}

// 0 for success; otherwise 1 to 255, never velmo-cli's own statuses, and two
// codes share a status only when they show the same message.
TEST(ResultCodes, EveryCodeHasAnExitStatusOfItsOwn) {
  std::map<int, int> messageOfStatus;
  for (ResultCode code : rc::kAllCodes) {
    SCOPED_TRACE(code);
    const int status = cli::exitStatus(code);
    if (code == rc::kOk || code == rc::kSuccessful) {
      EXPECT_EQ(status, 0);
      continue;
    }
    EXPECT_GE(status, 1);
    EXPECT_LE(status, 255);
    EXPECT_NE(status, cli::kExitUsage);
    EXPECT_NE(status, cli::kExitNothingToProgram);
    const int message = resultMessage(code, Language::English).id;
    const auto [at, first] = messageOfStatus.emplace(status, message);
    EXPECT_EQ(at->second, message) << "exit status " << status << " is taken by message " << at->second;
  }
}

}  // namespace
}  // namespace velmo
