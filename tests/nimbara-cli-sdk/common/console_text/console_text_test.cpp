#include "nimbara-cli-sdk/common/console_text/console_text.h"

#include <gtest/gtest.h>

#include <string>

namespace nbsdk::console_text {
namespace {

TEST(CompleteUTF8PrefixTest, HoldsBackOnlyAnUnfinishedLastCharacter) {
  const std::string e_acute = "\xC3\xA9";        // é, two bytes
  const std::string ta = "\xE7\x94\xB0";         // 田, three bytes
  const std::string emoji = "\xF0\x9F\x99\x82";  // four bytes
  struct Case {
    std::string text;
    size_t complete;
  } cases[] = {
      {"", 0},
      {"plain", 5},
      {"Zo" + e_acute, 4},
      {"Zo" + e_acute.substr(0, 1), 2},
      {ta, 3},
      {"a" + ta.substr(0, 1), 1},
      {"a" + ta.substr(0, 2), 1},
      {emoji, 4},
      {"ab" + emoji.substr(0, 3), 2},
      {"ab" + emoji.substr(0, 1), 2},
      // Not UTF-8 at all: a stray continuation byte or a lone Latin-1 byte is
      // shown (as a replacement character), never held back for ever.
      {"\x80", 1},
      {"x\xE9", 1},
      {"\xBF\xBF\xBF\xBF", 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompleteUTF8Prefix(c.text), c.complete) << "text of " << c.text.size() << " bytes";
  }
}

TEST(CompleteUTF8PrefixTest, ASplitCharacterIsWholeAfterTheNextPiece) {
  const std::string text = "\xE7\x94\xB0\xE4\xB8\xAD";  // 田中
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    std::string pending = text.substr(0, cut);
    const size_t first = CompleteUTF8Prefix(pending);
    std::string shown = pending.substr(0, first);
    pending.erase(0, first);
    pending += text.substr(cut);
    ASSERT_EQ(CompleteUTF8Prefix(pending), pending.size()) << "cut at " << cut;
    shown += pending;
    EXPECT_EQ(shown, text) << "cut at " << cut;
    EXPECT_EQ(first % 3, 0u) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace nbsdk::console_text
