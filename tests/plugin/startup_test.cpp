#include "plugin/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvane::plugin {
namespace {

// The file is scanned without the JSON library when it has the usual shape;
// every shape must give what the library's reading gives.
TEST(HostLocaleIn, GivesTheLocaleTheFileNamesWhateverItsShape) {
  struct Case {
    const char* name;
    std::string text;
    std::string locale;
  };
  const std::vector<Case> cases = {
      {"usual", R"({"ConfigVersion": 3, "Locale": "fr_FR", "Target": ""})", "fr_FR"},
      {"any letter case of the key", R"({"locale": "de_DE"})", "de_DE"},
      {"handed over as written", R"({"Locale": "en_us"})", "en_us"},
      {"no locale", R"({"ConfigVersion": 3, "Nested": {"Locale": "fr_FR"}})", ""},
      {"empty object", "{}", ""},
      {"not a text", R"({"Locale": 5})", ""},
      {"repeated key: the last counts", R"({"Locale": "fr_FR", "Locale": "de_DE"})", "de_DE"},
      {"repeated key ending in a non-text", R"({"Locale": "fr_FR", "Locale": null})", ""},
      // Keys are visited in byte order: "LOCALE" before "Locale" before "locale".
      {"several spellings", R"({"locale": "it_IT", "Locale": "fr_FR", "LOCALE": "de_DE"})",
       "de_DE"},
      {"the first spelling is not a text", R"({"LOCALE": [], "locale": "it_IT"})", "it_IT"},
      {"escaped key and value", R"({"Loc\u0061le": "ja_J\u0041"})", "ja_JA"},
      {"byte order mark", "\xEF\xBB\xBF{\"Locale\": \"ko_KR\"}", "ko_KR"},
      {"not an object", R"(["Locale", "fr_FR"])", ""},
      {"syntax error", R"({"Locale": "fr_FR",})", ""},
      {"trailing bytes", R"({"Locale": "fr_FR"} x)", ""},
      {"empty file", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HostLocaleIn(c.text), c.locale) << c.name;
}

}  // namespace
}  // namespace kelvane::plugin
