#pragma once

// Text that others wrote (a service's replies, above all) is shown as text:
// a control character in it could otherwise move the cursor, rewrite or hide
// lines, set the window title or ring the bell. Each one is written as a
// visible escape instead, so the user sees that it was there.

#include <cstddef>
#include <string>
#include <string_view>

namespace nbsdk::terminal {

enum class TextShape {
  Line,   // one line, such as a detail line's value: tab and line feed are escaped too
  Block,  // may span lines, such as a message: tab and line feed stay
};

// `text` with every control character made visible: C0 controls and DEL as
// "\x1b", the C1 controls U+0080..U+009F (two bytes in UTF-8) as "\u009b", and
// every byte that is not part of well-formed UTF-8 (a lone 0x9B, which some
// terminals take as a control, among them) as "\x9b". Well-formed UTF-8 text
// comes back unchanged, byte for byte.
std::string EscapeControls(std::string_view text, TextShape shape);

// The length of the well-formed UTF-8 character at text[at], or 0 when the
// byte there does not start one (overlong forms, surrogates and values past
// U+10FFFF are not well formed).
size_t UTF8Length(std::string_view text, size_t at);

}  // namespace nbsdk::terminal
