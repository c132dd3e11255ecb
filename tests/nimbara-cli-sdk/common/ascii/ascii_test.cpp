/*
 * Checks case folding, word search and trimming that know only ASCII, so bytes from 0x80 up must
 * come through unchanged. The first test switches the locale of the whole process and puts it back
 * at its end.
 */
#include "nimbara-cli-sdk/common/ascii/ascii.h"

#include <gtest/gtest.h>

#include <clocale>

namespace nbsdk::ascii {
namespace {

TEST(Ascii, OnlyASCIILettersChangeCase) {
  // A locale with other case rules must not reach protocol text.
  const char* was = std::setlocale(LC_CTYPE, nullptr);
  // Copied, because a later setlocale call may overwrite the text that the returned pointer refers
  // to.
  const std::string saved = was ? was : "C";
  std::setlocale(LC_CTYPE, "C.UTF-8");
  // The case with a NUL inside gives its length of 6, since a plain literal would end at the NUL.
  const struct {
    std::string in, lower;
  } cases[] = {
      {"HTTPS", "https"},
      {"Api.Example.COM", "api.example.com"},
      {"Deploy_Failed", "deploy_failed"},
      {"\xC3\x89TAT \xC3\x89", "\xC3\x89tat \xC3\x89"},  // UTF-8 bytes stay
      {std::string("A\0B\x7F\x80\xFF", 6), std::string("a\0b\x7F\x80\xFF", 6)},
      {"@[`{", "@[`{"},  // the neighbours of the letters
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Lower(c.in), c.lower);
  }
  EXPECT_EQ(Upper('a'), 'A');
  EXPECT_EQ(Upper('z'), 'Z');
  EXPECT_EQ(Upper('{'), '{');
  EXPECT_EQ(Upper('\xE9'), '\xE9');
  std::setlocale(LC_CTYPE, saved.c_str());
}

// The word is given in lower case and only the text varies. An empty word is found in any text.
TEST(Ascii, ContainsFoldedFindsALowerWordInAnyCase) {
  EXPECT_TRUE(ContainsFolded("provision_FAILED", "fail"));
  EXPECT_TRUE(ContainsFolded("Failed", "fail"));
  EXPECT_TRUE(ContainsFolded("fail", "fail"));
  EXPECT_FALSE(ContainsFolded("fai", "fail"));
  EXPECT_FALSE(ContainsFolded("normal", "fail"));
  EXPECT_TRUE(ContainsFolded("anything", ""));
}

// Trimming stops at the first other byte from each end, so the blank before the comma in
// "localhost ," stays.
TEST(Ascii, TrimSpaceTakesBlanksOffBothEnds) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"  Content-Type: text/plain\r\n", "Content-Type: text/plain"},
      {"\t localhost ,", "localhost ,"},
      {" \t\n\v\f\r", ""},
      {"a b", "a b"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space is not a blank here
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TrimSpace(c.in), c.out);
  }
}

}  // namespace
}  // namespace nbsdk::ascii
