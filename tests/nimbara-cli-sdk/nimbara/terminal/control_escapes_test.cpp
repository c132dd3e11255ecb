#include "nimbara-cli-sdk/nimbara/terminal/control_escapes.h"

#include <gtest/gtest.h>

#include <string>

namespace nbsdk::terminal {
namespace {

TEST(EscapeControls, ControlCharactersBecomeVisibleAndTextStaysAsItIs) {
  struct Case {
    std::string text;
    std::string line;   // as one line
    std::string block;  // as text that may span lines
  };
  const Case cases[] = {
      {"", "", ""},
      {"plain text 1.2.3 ~!@#$%^&*()[]{}\\", "plain text 1.2.3 ~!@#$%^&*()[]{}\\",
       "plain text 1.2.3 ~!@#$%^&*()[]{}\\"},
      // Japanese, an accented letter, an emoji, a non-breaking space (U+00A0,
      // just past the C1 range): well-formed UTF-8 passes byte for byte.
      {"\xe6\x9d\xb1\xe4\xba\xac caf\xc3\xa9 \xf0\x9f\x98\x80\xc2\xa0",
       "\xe6\x9d\xb1\xe4\xba\xac caf\xc3\xa9 \xf0\x9f\x98\x80\xc2\xa0",
       "\xe6\x9d\xb1\xe4\xba\xac caf\xc3\xa9 \xf0\x9f\x98\x80\xc2\xa0"},
      // A colour sequence, a window-title set ended by BEL, and by ESC "\".
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07", "\\x1b]0;owned\\x07"},
      {"\x1b]2;t\x1b\\", "\\x1b]2;t\\x1b\\", "\\x1b]2;t\\x1b\\"},
      // Overwriting a line: carriage return, backspace, erase.
      {"ok\rFAILED", "ok\\x0dFAILED", "ok\\x0dFAILED"},
      {"abc\b\b\x1b[K", "abc\\x08\\x08\\x1b[K", "abc\\x08\\x08\\x1b[K"},
      // NUL, the first and last C0 controls, and DEL.
      {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f", "\\x01\\x1f\\x7f"},
      // Tab and line feed keep their meaning only where lines are allowed.
      {"a\tb\nc", "a\\x09b\\x0ac", "a\tb\nc"},
      {"a\r\nb", "a\\x0d\\x0ab", "a\\x0d\nb"},
      // C1 controls written as characters (UTF-8, two bytes each) ...
      {"\xc2\x9b"
       "31m",
       "\\u009b31m", "\\u009b31m"},
      {"\xc2\x80\xc2\x9f", "\\u0080\\u009f", "\\u0080\\u009f"},
      // ... and as a lone byte, which is not UTF-8 but still a control to some terminals.
      {"\x9b"
       "2J",
       "\\x9b2J", "\\x9b2J"},
      // Any other byte that is not well-formed UTF-8 is shown by its value.
      {"\xff\xfe", "\\xff\\xfe", "\\xff\\xfe"},
      {"\xe6\x9d", "\\xe6\\x9d", "\\xe6\\x9d"},                // cut short
      {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},                // overlong "/"
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"\xe6\x9d"
       "A",
       "\\xe6\\x9dA", "\\xe6\\x9dA"},  // cut short before ASCII
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeControls(c.text, TextShape::Line), c.line) << testing::PrintToString(c.text);
    EXPECT_EQ(EscapeControls(c.text, TextShape::Block), c.block) << testing::PrintToString(c.text);
  }
}

// Whether `text` is well-formed UTF-8 holding no C0 or C1 control and no DEL.
bool safeToShow(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = UTF8Length(text, i);
    if (n == 0) return false;
    const auto c = static_cast<unsigned char>(text[i]);
    if (n == 1 && (c < 0x20 || c == 0x7F)) return false;
    if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
    i += n;
  }
  return true;
}

TEST(EscapeControls, NoControlSurvivesAnyInput) {
  // Every byte value, alone and after each byte that opens a UTF-8 sequence.
  for (int lead : {-1, 0xC2, 0xE0, 0xED, 0xF0, 0xF4}) {
    for (int b = 0; b < 256; ++b) {
      std::string text;
      if (lead >= 0) text += static_cast<char>(lead);
      text += static_cast<char>(b);
      EXPECT_TRUE(safeToShow(EscapeControls(text, TextShape::Line)))
          << testing::PrintToString(text);
    }
  }
}

}  // namespace
}  // namespace nbsdk::terminal
