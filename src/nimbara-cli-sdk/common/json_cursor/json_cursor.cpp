/*
 * Walks a JSON text with one moving pointer, checking the grammar byte by byte and giving up with
 * false at the first thing it does not accept. Strings share one template that either decodes into
 * a string or only checks, so a skipped string is held to the same rules as a kept one. Skipping a
 * value recurses through arrays and objects with a depth count, while scalars end in the literal,
 * number or string readers. The string, literal and number helpers do not skip blanks, so the
 * pointer must already stand on the token's first byte.
 */
#include "nimbara-cli-sdk/common/json_cursor/json_cursor.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nimbara-cli-sdk/common/json_depth/json_depth.h"
#include "nimbara-cli-sdk/nimbara/terminal/control_escapes.h"

namespace nbsdk::json_cursor {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Does no checking of its own: the caller must have ruled out surrogates and values past U+10FFFF.
// For example, 0x20AC takes the three-byte branch and gives E2 82 AC.
void appendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool JSONCursor::readEscapedText(std::string& out) {
  // The decoder below only appends, so what `out` held before has to go first.
  out.clear();
  return text<true>(&out);
}

bool JSONCursor::ReadKey(std::string_view& out, std::string& scratch) {
  if (p_ == end_ || *p_ != '"') return false;
  const char* const run = p_ + 1;
  const char* q = detail::plainRunEnd(run, end_);
  if (q != end_ && *q == '"') {
    out = std::string_view(run, static_cast<std::size_t>(q - run));
    p_ = q + 1;
    return true;
  }
  // The cursor still stands on the opening quote, so the key is read again from its start, this
  // time into `scratch`. The view handed out lasts only until `scratch` changes.
  if (!ReadText(scratch)) return false;
  out = scratch;
  return true;
}

// With Keep false nothing is written and `out` may be null; each use of it sits behind `if
// constexpr`. One turn of the loop takes a plain run and then the single byte or sequence that
// ended it.
template <bool Keep>
bool JSONCursor::text(std::string* out) {
  if (p_ == end_ || *p_ != '"') return false;
  ++p_;
  for (;;) {
    // The plain run up to the next quote, backslash, control or non-ASCII
    // byte goes over in one piece.
    const char* run = p_;
    p_ = detail::plainRunEnd(p_, end_);
    if constexpr (Keep) out->append(run, static_cast<std::size_t>(p_ - run));
    // The text ran out before a closing quote.
    if (p_ == end_) return false;
    const auto b = static_cast<unsigned char>(*p_);
    if (b == '"') {
      ++p_;
      return true;
    }
    if (b < 0x20) return false;  // a raw control character is not JSON
    if (b >= 0x80) {
      // Only well-formed UTF-8: no overlong forms, surrogates or code
      // points past U+10FFFF.
      const std::size_t n =
          nbsdk::terminal::UTF8Length(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0);
      if (n == 0) return false;
      if constexpr (Keep) out->append(p_, n);
      p_ += n;
      continue;
    }
    // A backslash.
    if (end_ - p_ < 2) return false;
    const char e = p_[1];
    p_ += 2;
    char plain = 0;
    switch (e) {
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u': {
        if (end_ - p_ < 4) return false;
        uint32_t cp = 0;
        for (int i = 0; i < 4; ++i) {
          const int d = hexDigit(p_[i]);
          if (d < 0) return false;
          cp = (cp << 4) | static_cast<uint32_t>(d);
        }
        p_ += 4;
        // A low surrogate may only come second in a pair, and the pair's second half is consumed
        // below.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // Only a high surrogate followed by a low one is a character.
          if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return false;
          uint32_t low = 0;
          for (int i = 2; i < 6; ++i) {
            const int d = hexDigit(p_[i]);
            if (d < 0) return false;
            low = (low << 4) | static_cast<uint32_t>(d);
          }
          if (low < 0xDC00 || low > 0xDFFF) return false;
          p_ += 6;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if constexpr (Keep) appendUTF8(*out, cp);
        // Goes on with the outer loop, past the append of `plain`, which is still zero here.
        continue;
      }
      default:
        return false;
    }
    if constexpr (Keep) *out += plain;
  }
}

bool JSONCursor::ReadInteger(int64_t& out) {
  Next();
  const bool negative = p_ != end_ && *p_ == '-';
  if (negative) ++p_;
  if (p_ == end_ || !isDigit(*p_)) return false;
  // A leading zero stands alone, as JSON requires.
  if (*p_ == '0' && end_ - p_ > 1 && isDigit(p_[1])) return false;
  // Accumulated as a negative number, whose range includes INT64_MIN.
  int64_t value = 0;
  constexpr int64_t kMin = INT64_MIN;
  for (; p_ != end_ && isDigit(*p_); ++p_) {
    const int digit = *p_ - '0';
    // Tests before multiplying, since signed overflow is undefined. Division rounds toward zero,
    // so at -922337203685477580 a next digit of 8 still passes and lands exactly on INT64_MIN,
    // while 9 makes the limit -922337203685477579 and is declined.
    if (value < (kMin + digit) / 10) return false;
    value = value * 10 - digit;
  }
  // A fraction or exponent is for the full decoder's rules.
  if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
  if (!negative) {
    // INT64_MIN has no positive counterpart, so 9223372036854775808 without a minus is declined
    // rather than negated.
    if (value == kMin) return false;
    value = -value;
  }
  out = value;
  return true;
}

bool JSONCursor::ReadBoolean(bool& out) {
  // Only looks at the byte without taking it, so the whole word is still there to compare.
  const char c = Next();
  if (c == 't' && literal("true")) {
    out = true;
    return true;
  }
  if (c == 'f' && literal("false")) {
    out = false;
    return true;
  }
  return false;
}

bool JSONCursor::ReadNull() {
  return Next() == 'n' && literal("null");
}

bool JSONCursor::literal(std::string_view word) {
  // The length test comes first to keep memcmp inside the text. What follows the word is not
  // checked here: in "truex" the x is left for the caller's next token to refuse.
  if (static_cast<std::size_t>(end_ - p_) < word.size() ||
      std::memcmp(p_, word.data(), word.size()) != 0)
    return false;
  p_ += word.size();
  return true;
}

bool JSONCursor::number() {
  if (p_ != end_ && *p_ == '-') ++p_;
  if (p_ == end_ || !isDigit(*p_)) return false;
  // Only one digit is taken after a leading zero, so "01" stops before the 1, which then fits no
  // separator or closing bracket.
  if (*p_ == '0') {
    ++p_;
  } else {
    while (p_ != end_ && isDigit(*p_)) ++p_;
  }
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_ || !isDigit(*p_)) return false;
    while (p_ != end_ && isDigit(*p_)) ++p_;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !isDigit(*p_)) return false;
    while (p_ != end_ && isDigit(*p_)) ++p_;
  }
  return true;
}

bool JSONCursor::SkipValue(int depth) {
  return skip(depth);
}

// Starting at depth 0, 64 nested brackets are accepted and the 65th is declined, which also bounds
// the recursion.
bool JSONCursor::skip(int depth) {
  switch (Next()) {
    case '"':
      return text<false>(nullptr);
    case 't':
      return literal("true");
    case 'f':
      return literal("false");
    case 'n':
      return literal("null");
    case '[':
      // Too deep for the full decoder too, which then words the error.
      if (depth >= json_depth::kMaxDepth) return false;
      ++p_;
      // The empty array is settled before the loop, because after a comma a value is required:
      // "[1,]" fails when the recursive call meets the bracket.
      if (Take(']')) return true;
      do {
        if (!skip(depth + 1)) return false;
      } while (Take(','));
      return Take(']');
    case '{':
      if (depth >= json_depth::kMaxDepth) return false;
      ++p_;
      if (Take('}')) return true;
      do {
        // The order matters: Next moves over blanks to the quote, which the string reader expects
        // to stand on.
        if (Next() != '"' || !text<false>(nullptr) || !Take(':') || !skip(depth + 1)) return false;
      } while (Take(','));
      return Take('}');
    default:
      // Also reached at the end of the text and on stray bytes, which the number reader refuses
      // for lack of a digit.
      return number();
  }
}

}  // namespace nbsdk::json_cursor
