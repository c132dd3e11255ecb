/*
 * Makes control characters and malformed bytes in foreign text visible. EscapeControls walks the
 * text one character at a time, uses UTF8Length to tell well-formed characters from stray bytes,
 * and either copies each one or writes it as a hex escape.
 */
#include "nimbara-cli-sdk/nimbara/terminal/control_escapes.h"

namespace nbsdk::terminal {
namespace {

bool inRange(unsigned char c, unsigned char lo, unsigned char hi) {
  return c >= lo && c <= hi;
}

// Writes two lower-case hex digits, high half first: 0x1B gives "1b".
void appendEscape(std::string& out, std::string_view prefix, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace

// `at` must be less than text.size(), since the first byte is read unchecked.
size_t UTF8Length(std::string_view text, size_t at) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char b = byte(0);
  const size_t left = text.size() - at;
  if (b < 0x80) return 1;
  if (inRange(b, 0xC2, 0xDF)) return left >= 2 && inRange(byte(1), 0x80, 0xBF) ? 2 : 0;
  if (inRange(b, 0xE0, 0xEF)) {
    if (left < 3) return 0;
    // The second byte has a narrower range after some lead bytes: E0 and F0 would otherwise allow
    // overlong forms, ED surrogates, and F4 values past U+10FFFF.
    const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b == 0xED ? 0x9F : 0xBF;
    return inRange(byte(1), lo, hi) && inRange(byte(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (inRange(b, 0xF0, 0xF4)) {
    if (left < 4) return 0;
    const unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
    return inRange(byte(1), lo, hi) && inRange(byte(2), 0x80, 0xBF) && inRange(byte(3), 0x80, 0xBF)
               ? 4
               : 0;
  }
  return 0;
}

std::string EscapeControls(std::string_view text, TextShape shape) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t length = UTF8Length(text, i);
    if (length == 0) {
      // Just one byte is consumed, so a valid character right behind a broken one is still
      // recognised.
      appendEscape(out, "\\x", c);
      ++i;
    } else if (length == 1) {
      const bool keep = c >= 0x20 && c != 0x7F;
      const bool lineBreak = c == '\n' || c == '\t';
      if (keep || (lineBreak && shape == TextShape::Block)) {
        out += static_cast<char>(c);
      } else {
        appendEscape(out, "\\x", c);
      }
      ++i;
    } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080..U+009F, whose second byte is its code: shown as the character
      // it is rather than as its bytes, unlike a lone byte of the same value.
      appendEscape(out, "\\u00", static_cast<unsigned char>(text[i + 1]));
      // The length is 2 here, so the second byte was known to exist.
      i += 2;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

}  // namespace nbsdk::terminal
