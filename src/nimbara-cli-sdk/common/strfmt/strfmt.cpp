/*
 * Builds output text from a format string and a list of typed arguments. Format walks the string
 * once, copies plain runs, parses the flags, width and precision after a percent sign, and hands
 * the verb with the next argument to FormatOne. FormatOne picks a conversion by verb and argument
 * kind, and Pad then applies the width. Misfit verbs and missing or left-over arguments become
 * markers inside the text, so a caller sees them only by reading the result.
 */
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace nbsdk::strfmt {
namespace {

// A width or precision of -1 means that none was given. Precision 0 is a real request: "%.0f"
// prints no decimals, while "%f" prints six.
struct Directive {
  bool minus = false, plus = false, zero = false, sharp = false, space = false;
  int width = -1;
  int precision = -1;
};

// Appends the body whole even when it is longer than the width; nothing is cut here.
void Pad(std::string& out, std::string_view body, const Directive& directive) {
  // Width counts characters, not bytes.
  size_t chars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter counts
  // once and "%3s" puts two blanks before it.
  for (unsigned char c : body) chars += (c & 0xC0) != 0x80;
  size_t fill = directive.width > 0 && static_cast<size_t>(directive.width) > chars
                    ? directive.width - chars
                    : 0;
  if (directive.minus) {
    out.append(body);
    out.append(fill, ' ');
  } else if (directive.zero && !body.empty() && (body[0] == '-' || body[0] == '+')) {
    // The sign has to come before the zeros: "%05d" of -42 has two places to fill and gives
    // "-0042".
    out.push_back(body[0]);
    out.append(fill, '0');
    out.append(body.substr(1));
  } else {
    out.append(fill, directive.zero ? '0' : ' ');
    out.append(body);
  }
}

std::string ShortestFloat(double f) {
  // These are handled first because to_chars and snprintf spell them in the C way, as "nan" and
  // "inf".
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  // %v of a float: shortest representation, exponent form for large or small
  // magnitudes, like the 'g' format with the shortest precision.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  std::string s(buf, r.ptr);
  double a = std::fabs(f);
  // Zero is excluded because it would pass the test for small magnitudes and come out as "0e+00".
  if (a != 0 && (a < 1e-4 || a >= 1e21)) {
    r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    s.assign(buf, r.ptr);
  }
  return s;
}

// Rebuilds a C format from the directive. Width, '-' and '0' are left out because Pad applies them
// afterwards; "%+8.2f" becomes "%+.2f" here.
std::string CFloat(char verb, double f, const Directive& directive) {
  if (std::isnan(f) || std::isinf(f)) return ShortestFloat(f);
  std::string fmt = "%";
  if (directive.plus) fmt += '+';
  if (directive.space) fmt += ' ';
  if (directive.sharp) fmt += '#';
  if (directive.precision >= 0) {
    fmt.push_back('.');
    fmt.append(std::to_string(directive.precision));
  }
  fmt += verb;
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, fmt.c_str(), f);
  if (n < 0) return {};
  // snprintf returns the full length without the terminator, even when the text was cut. A result
  // of 512 or more therefore means a second run into a buffer of n + 1 bytes, whose terminator is
  // then dropped.
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, n);
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), fmt.c_str(), f);
  big.resize(n);
  return big;
}

// Handles sign and magnitude apart, so that the prefix and the precision zeros can go between
// them.
std::string IntText(const Arg& a, int base, bool upper, const Directive& directive) {
  bool neg = false;
  uint64_t mag;
  if (a.kind() == Arg::Kind::Int) {
    neg = a.i() < 0;
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude does
    // not fit in the signed type.
    mag = neg ? 0 - static_cast<uint64_t>(a.i()) : static_cast<uint64_t>(a.i());
  } else {
    mag = a.u();
  }
  // The longest case is base 2, with 64 digits.
  char buf[80];
  auto r = std::to_chars(buf, buf + sizeof buf, mag, base);
  std::string digits(buf, r.ptr);
  if (upper)
    for (auto& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // For integers the precision is a minimum number of digits: "%.5d" of -42 gives "-00042".
  if (directive.precision >= 0 && digits.size() < static_cast<size_t>(directive.precision))
    digits.insert(0, directive.precision - digits.size(), '0');
  std::string out;
  out.reserve(digits.size() + 3);
  if (neg)
    out.push_back('-');
  else if (directive.plus)
    out.push_back('+');
  else if (directive.space)
    out.push_back(' ');
  if (directive.sharp && base == 16) out.append(upper ? "0X" : "0x");
  // No second zero is added when the digits already start with one: "%#o" gives "010" for 8 but
  // "0" for 0. There is at least one digit to look at, since zero is written as "0".
  if (directive.sharp && base == 8 && digits[0] != '0') out.push_back('0');
  out.append(digits);
  return out;
}

std::string Hex(std::string_view s, bool upper) {
  static const char* lower_digits = "0123456789abcdef";
  static const char* upper_digits = "0123456789ABCDEF";
  const char* d = upper ? upper_digits : lower_digits;
  std::string out;
  out.reserve(s.size() * 2);
  // The bytes are read as unsigned so that c >> 4 stays within 0 to 15 for values from 0x80 up.
  for (unsigned char c : s) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

// Renders "%!verb(type=value)" for a verb that does not fit the argument.
std::string BadVerb(char verb, const Arg& a) {
  std::string out = "%!";
  out.push_back(verb);
  out += "(";
  if (a.kind() == Arg::Kind::Nil) return out + "<nil>)";
  return out + a.type_name() + "=" + ToText(a) + ")";
}

// Converted values go through Pad, but the BadVerb markers are appended as they are, without
// regard to the width.
void FormatOne(std::string& out, char verb, const Arg& a, const Directive& directive) {
  using K = Arg::Kind;
  switch (verb) {
    case 'T':
      Pad(out, a.type_name(), directive);
      return;
    case 'v':
      if (a.kind() == K::Float) {
        // A precision switches %v to the 'g' format: "%.3v" of 3.14159 gives "3.14".
        Pad(out, directive.precision >= 0 ? CFloat('g', a.f(), directive) : ShortestFloat(a.f()),
            directive);
      } else if (a.kind() == K::Int || a.kind() == K::Uint) {
        Pad(out, IntText(a, 10, false, directive), directive);
      } else {
        Pad(out, ToText(a), directive);
      }
      return;
    case 's':
      if (a.kind() == K::String) {
        std::string_view s = a.str();
        if (directive.precision >= 0) {
          // Precision limits characters, never splitting one.
          size_t chars = 0, i = 0;
          // The loop stops at the first byte of the character after the last one wanted, so
          // continuation bytes stay with their character. For "%.2s", a one-byte letter followed
          // by a two-byte letter keeps three bytes.
          for (; i < s.size(); ++i) {
            if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
              if (chars == static_cast<size_t>(directive.precision)) break;
              ++chars;
            }
          }
          s = s.substr(0, i);
        }
        Pad(out, s, directive);
      } else if (a.kind() == K::Nil) {
        Pad(out, "%!s(<nil>)", directive);
      } else {
        out += BadVerb(verb, a);
      }
      return;
    case 'q':
      if (a.kind() == K::String) {
        Pad(out, Quote(a.str()), directive);
      } else {
        out += BadVerb(verb, a);
      }
      return;
    case 't':
      if (a.kind() == K::Bool) {
        Pad(out, a.b() ? "true" : "false", directive);
      } else {
        out += BadVerb(verb, a);
      }
      return;
    case 'd':
    case 'o':
    case 'x':
    case 'X':
    case 'b':
      if (a.kind() == K::Int || a.kind() == K::Uint) {
        int base = verb == 'd' ? 10 : verb == 'o' ? 8 : verb == 'b' ? 2 : 16;
        Pad(out, IntText(a, base, verb == 'X', directive), directive);
      } else if ((verb == 'x' || verb == 'X') && a.kind() == K::String) {
        Pad(out, Hex(a.str(), verb == 'X'), directive);
      } else {
        out += BadVerb(verb, a);
      }
      return;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
      if (a.kind() == K::Float) {
        Directive s = directive;
        // The f and e verbs default to six decimals as in C. The g verbs keep -1, which selects
        // the shortest form below.
        if (s.precision < 0 && (verb == 'f' || verb == 'F' || verb == 'e' || verb == 'E'))
          s.precision = 6;
        Pad(out, s.precision < 0 ? ShortestFloat(a.f()) : CFloat(verb, a.f(), s), directive);
      } else {
        out += BadVerb(verb, a);
      }
      return;
    default:
      out += BadVerb(verb, a);
      return;
  }
}

}  // namespace

// Takes no directive, so flags and precision have no effect on this text. The markers for bad
// verbs and extra arguments use it too.
std::string ToText(const Arg& a) {
  switch (a.kind()) {
    case Arg::Kind::Nil:
      return "<nil>";
    case Arg::Kind::String:
      return a.str();
    case Arg::Kind::Int:
      return std::to_string(a.i());
    case Arg::Kind::Uint:
      return std::to_string(a.u());
    case Arg::Kind::Float:
      return ShortestFloat(a.f());
    case Arg::Kind::Bool:
      return a.b() ? "true" : "false";
  }
  return {};
}

std::string Quote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          // Control characters without a short escape are written in hex, so byte 0x1B becomes
          // \x1b.
          if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    // Keep well-formed multi-byte sequences; escape stray bytes.
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // The length is checked before the following bytes are read, so a sequence cut off by the end
    // of the text is escaped.
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // Only this one byte is consumed, and the next is judged afresh: the bytes C3 41 give \xc3
      // followed by a plain A.
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
      ++i;
    }
  }
  out.push_back('"');
  return out;
}

std::string Format(std::string_view format, std::span<const Arg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  // Index of the next unused argument. It advances only when a verb takes one, so "%%" leaves it
  // alone.
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c != '%') {
      size_t j = format.find('%', i);
      if (j == std::string_view::npos) j = format.size();
      out.append(format.substr(i, j - i));
      i = j;
      continue;
    }
    ++i;
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Directive directive;
    for (; i < format.size(); ++i) {
      char f = format[i];
      if (f == '-')
        directive.minus = true;
      else if (f == '+')
        directive.plus = true;
      else if (f == '0')
        directive.zero = !directive.minus;
      else if (f == '#')
        directive.sharp = true;
      else if (f == ' ')
        directive.space = true;
      else
        break;
    }
    auto number = [&](int& into) {
      int v = 0;
      bool any = false;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        // Clamping at each digit, not at the end, keeps the next multiplication by ten within an
        // int.
        v = std::min(v * 10 + (format[i] - '0'), 100000);  // absurd widths are clamped
        ++i;
        any = true;
      }
      // Without digits the target keeps its value, so an absent width stays -1.
      if (any) into = v;
      return any;
    };
    number(directive.width);
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A point without digits means zero, so "%.f" equals "%.0f".
      if (!number(directive.precision)) directive.precision = 0;
    }
    // The text ended inside a directive, as in "%-5".
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = format[i++];
    // Tested before the argument list, so a percent sign prints even when no arguments are left.
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    if (next >= args.size()) {
      out += "%!";
      out.push_back(verb);
      out += "(MISSING)";
      continue;
    }
    FormatOne(out, verb, args[next++], directive);
  }
  // Left-over arguments are listed after the text: "%d" with 1 and "x" gives "1%!(EXTRA
  // string=x)".
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += args[k].type_name() + "=" + ToText(args[k]);
    }
    out += ")";
  }
  return out;
}

}  // namespace nbsdk::strfmt
