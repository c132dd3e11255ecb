#include "nimbara-cli-sdk/common/strfmt/strfmt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace nbsdk::strfmt {
namespace {

TEST(Sprintf, FormatsTheVerbsOurTextsUse) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {Sprintf("Retrieving cluster %s...", "c1"), "Retrieving cluster c1..."},
      {Sprintf("%d.%d.%d", 0, 1, 219), "0.1.219"},
      {Sprintf("%v and %v", true, int64_t{-7}), "true and -7"},
      {Sprintf("100%% done"), "100% done"},
      {Sprintf("%s", "50% off"), "50% off"},
      {Sprintf("[%5s|%-5s]", "ab", "cd"), "[   ab|cd   ]"},
      {Sprintf("%03d", 7), "007"},
      {Sprintf("%x %X", 255, 255u), "ff FF"},
      {Sprintf("%q", "a\"b\\c\n"), "\"a\\\"b\\\\c\\n\""},
      {Sprintf("%q", std::string("\xff", 1)), "\"\\xff\""},
      {Sprintf("%T %T %T", "s", 1, 2.5), "string int32 float64"},
      {Sprintf("%v", 0.5), "0.5"},
      {Sprintf("%.2f", 3.14159), "3.14"},
      {Sprintf("%.3s", "h\xc3\xa9llo"), "h\xc3\xa9l"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Sprintf, MisuseShowsInTheTextInsteadOfFailing) {
  EXPECT_EQ(Sprintf("%s and %s", "one"), "one and %!s(MISSING)");
  EXPECT_EQ(Sprintf("%d", "x"), "%!d(string=x)");
  EXPECT_EQ(Sprintf("plain", 5), "plain%!(EXTRA int32=5)");
  EXPECT_EQ(Sprintf("ends with %"), "ends with %!(NOVERB)");
  EXPECT_EQ(Sprintf("%s", nullptr), "%!s(<nil>)");
  EXPECT_EQ(Sprintf("%z", 1), "%!z(int32=1)");
}

TEST(Sprintf, KeepsArbitraryBytes) {
  std::string bytes("a\0b\xfe", 4);
  EXPECT_EQ(Sprintf("%s", bytes), bytes);
  EXPECT_EQ(Sprintf("%99999999999d", 1).size(), 100000u);
}

}  // namespace
}  // namespace nbsdk::strfmt
