// Which language the user's settings select, and the --lang words.
#include "base/language.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace velmo {
namespace {

// Looks variables up in a map through a callback rather than in the process environment, so the
// machine's own settings cannot change the result. A variable missing from the map reads as unset
// (nullptr), which is a different input from one set to an empty text. The second table checks
// what parseLanguage returns and what it leaves in its output argument.
struct EnvCase {
  std::map<std::string, std::string> vars;
  Language want;
};

// An empty value passes the choice on, but a filled one settles it even when it is not German:
// LC_ALL "C" gives English although LANG says "de_DE".
TEST(LanguageTest, FirstNonEmptyVariableDecides) {
  const EnvCase cases[] = {
      {{}, Language::English},
      {{{"LANG", "de_DE.UTF-8"}}, Language::German},
      {{{"LANG", "da_DK.UTF-8"}}, Language::English},
      {{{"LANGUAGE", "de:en"}, {"LANG", "en_US.UTF-8"}}, Language::German},
      {{{"LANGUAGE", "en_GB"}, {"LC_ALL", "de_DE"}}, Language::English},
      {{{"LANGUAGE", ""}, {"LC_ALL", "de_DE"}}, Language::German},
      {{{"LC_ALL", "C"}, {"LANG", "de_DE"}}, Language::English},
      {{{"LC_MESSAGES", "de_AT"}, {"LANG", "en_US"}}, Language::German},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "de_CH"}}, Language::German},
  };
  for (const EnvCase& c : cases) {
    Language got = languageFromEnvironment([&](const char* name) -> const char* {
      auto it = c.vars.find(name);
      // The pointer stays valid throughout the call because the map in c outlives it.
      return it == c.vars.end() ? nullptr : it->second.c_str();
    });
    std::string described;
    for (const auto& [k, v] : c.vars) described += k + "=" + v + " ";
    EXPECT_EQ(got, c.want) << described;
  }
}

TEST(LanguageTest, ParseLanguage) {
  struct {
    const char* text;
    bool ok;
    Language want;
  } const cases[] = {
      {"en", true, Language::English}, {"de", true, Language::German},
      {"DE", false, Language::English}, {"deu", false, Language::English},
      {"", false, Language::English},   {nullptr, false, Language::English},
  };
  for (const auto& c : cases) {
    // Start from the other language so that a parse that writes nothing shows.
    Language out = c.want == Language::German ? Language::English : Language::German;
    Language before = out;
    EXPECT_EQ(parseLanguage(c.text, out), c.ok) << (c.text ? c.text : "(null)");
    EXPECT_EQ(out, c.ok ? c.want : before) << (c.text ? c.text : "(null)");
  }
}

}  // namespace
}  // namespace velmo
