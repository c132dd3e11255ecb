/*
 * Checks the colour functions, the removal of colour sequences and the rule that decides whether
 * colours are on. That decision is state shared by the whole process: InitColorSupport or the
 * first colour call settles it, and ForceColorsForTesting overrides or clears it. Tests that need
 * a known state therefore force it before calling a colour function.
 */
#include "nimbara-cli-sdk/nimbara/terminal/colors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/os.h"

namespace nbsdk::terminal {
namespace {

class ColorsTest : public testing::Test {
 protected:
  // Clears both the variable and the decision, since either would otherwise carry over into the
  // next test in the same process.
  void TearDown() override {
    testsupport::SetEnv("NIMBARA_COLOR", std::nullopt);
    ForceColorsForTesting(std::nullopt);
  }
};

TEST_F(ColorsTest, EachFunctionWrapsItsTextInBoldWithItsColour) {
  ForceColorsForTesting(true);
  struct Case {
    std::string got;
    const char* code;
  };
  const Case cases[] = {
      {HeaderColor("x"), "38"},
      {CommandColor("x"), "33"},
      {FailureColor("x"), "31"},
      {SuccessColor("x"), "32"},
      {EntityNameColor("x"), "36"},
      {PromptColor("x"), "36"},
      {TableContentHeaderColor("x"), "36"},
      {WarningColor("x"), "35"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, std::string("\x1b[1;") + c.code + "mx\x1b[0m");
  }
  // The same sequence spelled byte by byte, independent of the format used above. The literal is
  // split because a hex escape takes in every hex digit that follows, and "F" and "A" are hex
  // digits.
  EXPECT_EQ(FailureColor("FAILED"),
            "\x1b\x5b\x31\x3b\x33\x31\x6d"
            "FAILED"
            "\x1b\x5b\x30\x6d");
  // Empty text still gets its start and reset sequences, and the colour number is not limited to
  // two digits.
  EXPECT_EQ(ColorizeBold("", 1234), "\x1b[1;1234m\x1b[0m");
}

TEST_F(ColorsTest, WithColoursOffTextComesBackByteForByte) {
  ForceColorsForTesting(false);
  // The explicit length of 9 keeps the NUL and what follows it; built from the bare literal, the
  // string would end after "OK".
  const std::string bytes("OK\0\xff\x1b[31m", 9);
  EXPECT_EQ(ColorizeBold(bytes, 31), bytes);
  EXPECT_EQ(SuccessColor("OK"), "OK");
  EXPECT_EQ(WarningColor(bytes), bytes);
}

TEST_F(ColorsTest, DecolorizeRemovesExactlyTheColourSequences) {
  struct Case {
    std::string in, want;
  };
  // What is removed is ESC "[", then optionally one or two digits, optionally followed by ";" and
  // one or two more, then "m", "K" or "|". After a failed match the scan goes on with the next
  // byte: of two ESCs before "[0m" the first stays and the second goes with its sequence.
  const Case cases[] = {
      {"\x1b[1;31mFAILED\x1b[0m", "FAILED"},
      {"plain text", "plain text"},
      {"", ""},
      {"erase\x1b[K", "erase"},
      {"\x1b[m\x1b[|\x1b[7K\x1b[12;34m", ""},
      {"a\x1b[1mb\x1b[22mc", "abc"},
      // Not colour sequences: too many digits, a dangling ";", a leading ";",
      // a missing "[", a foreign final byte, or cut short.
      {"\x1b[123m", "\x1b[123m"},
      {"\x1b[1;m", "\x1b[1;m"},
      {"\x1b[;1m", "\x1b[;1m"},
      {"\x1b"
       "31m",
       "\x1b"
       "31m"},
      {"\x1b[31H", "\x1b[31H"},
      {"\x1b[1;234m", "\x1b[1;234m"},
      {"end\x1b[", "end\x1b["},
      {"end\x1b", "end\x1b"},
      {"\x1b\x1b[0m", "\x1b"},
      {std::string("\0\x1b[0m\xff", 6), std::string("\0\xff", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(Decolorize(c.in), c.want) << testing::PrintToString(c.in);
  // Stripping must not depend on whether colours are on; with them off there is simply nothing to
  // remove.
  for (bool on : {true, false}) {
    ForceColorsForTesting(on);
    EXPECT_EQ(Decolorize(EntityNameColor("name")), "name");
  }
}

TEST_F(ColorsTest, TheColourRule) {
  struct Case {
    std::optional<std::string_view> env;
    std::string_view asked;
    bool terminal;
    bool want;
  };
  // The variable comes first, but only as exactly "true" or "false"; "TRUE" and "yes" count as
  // unset. Next comes the asked value, and last whether the output is a terminal. So env "false"
  // with asked "true" on a terminal gives no colours.
  const Case cases[] = {
      {std::nullopt, "", false, false},
      {std::nullopt, "", true, true},
      {"", "", true, true},
      {"true", "", false, true},
      {"false", "", true, false},
      {"TRUE", "", false, false},
      {"FALSE", "", true, true},
      {"yes", "", true, true},
      {std::nullopt, "true", false, true},
      {std::nullopt, "false", true, false},
      {"true", "false", false, true},
      {"false", "true", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColorsEnabledBy(c.env, c.asked, c.terminal), c.want)
        << "env=" << (c.env ? std::string(*c.env) : "<unset>") << " asked=" << c.asked
        << " terminal=" << c.terminal;
  }
}

TEST_F(ColorsTest, TheEnvironmentDecidesAtStartAndOnFirstUse) {
  testsupport::SetEnv("NIMBARA_COLOR", "true");
  InitColorSupport();
  EXPECT_EQ(SuccessColor("OK"), "\x1b[1;32mOK\x1b[0m");
  // The decision stands for the rest of the process.
  testsupport::SetEnv("NIMBARA_COLOR", "false");
  EXPECT_EQ(SuccessColor("OK"), "\x1b[1;32mOK\x1b[0m");
  // A repeated call reads the environment again and replaces the earlier decision.
  InitColorSupport();
  EXPECT_EQ(SuccessColor("OK"), "OK");

  // Used before InitColorSupport, a colour function applies the rule itself.
  ForceColorsForTesting(std::nullopt);
  // The decision in force until now was "off", so coloured output below proves that the variable
  // was read afresh.
  testsupport::SetEnv("NIMBARA_COLOR", "true");
  EXPECT_EQ(SuccessColor("OK"), "\x1b[1;32mOK\x1b[0m");
}

}  // namespace
}  // namespace nbsdk::terminal
