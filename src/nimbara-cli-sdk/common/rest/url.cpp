#include "nimbara-cli-sdk/common/rest/url.h"

#include <cctype>

#include "nimbara-cli-sdk/common/strfmt/strfmt.h"

namespace nbsdk::rest {
namespace {

bool isHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool isUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

// Bytes that may stand unescaped in a path: unreserved, sub-delimiters, ":",
// "@" and "/".
bool isPathByte(unsigned char c) {
  if (isUnreserved(c)) return true;
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
      return true;
    default:
      return false;
  }
}

void appendEscaped(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

Error parseError(std::string_view raw, std::string_view reason) {
  return Error(strfmt::Sprintf("parse %s: %s", strfmt::Quote(raw), reason));
}

// The first bad "%" escape in `s`, or empty.
std::string badEscape(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
      return std::string(s.substr(i, std::min<std::size_t>(3, s.size() - i)));
    }
    i += 2;
  }
  return "";
}

}  // namespace

Result<URL> URL::Parse(std::string_view raw) {
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f) return parseError(raw, "invalid control character in URL");
  }
  URL u;
  std::string_view rest = raw;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.Fragment = std::string(rest.substr(hash + 1));
    u.HasFragment = true;
    rest = rest.substr(0, hash);
  }
  if (rest.empty()) return u;

  // A scheme is letters first, then letters, digits, "+", "-" or ".", up to a
  // colon; anything else before the first colon means there is no scheme.
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const unsigned char c = rest[i];
    if (std::isalpha(c)) continue;
    if (std::isdigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return parseError(raw, "missing protocol scheme");
      u.Scheme = std::string(rest.substr(0, i));
      rest = rest.substr(i + 1);
    }
    break;
  }

  if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.RawQuery = std::string(rest.substr(q + 1));
    u.ForceQuery = u.RawQuery.empty();
    rest = rest.substr(0, q);
  }

  if (!u.Scheme.empty() && !rest.empty() && rest[0] != '/') {
    u.Opaque = std::string(rest);
    return u;
  }
  if (u.Scheme.empty()) {
    // "a:b/c" would read as a scheme; a colon in a relative first segment is
    // refused because the reader cannot tell the two apart.
    const std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find(':') != std::string_view::npos) {
      return parseError(raw, "first path segment in URL cannot contain colon");
    }
  }

  if (rest.starts_with("//")) {
    u.HasAuthority = true;
    rest = rest.substr(2);
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      u.UserInfo = std::string(authority.substr(0, at));
      u.HasUserInfo = true;
      authority = authority.substr(at + 1);
    }
    std::string_view port;
    if (authority.starts_with('[')) {
      const std::size_t close = authority.find(']');
      if (close == std::string_view::npos) return parseError(raw, "missing ']' in host");
      port = authority.substr(close + 1);
      if (!port.empty() && port[0] != ':') {
        return parseError(raw, strfmt::Sprintf("invalid port %s after host", strfmt::Quote(port)));
      }
    } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
      port = authority.substr(colon);
    }
    for (std::size_t i = 1; i < port.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(port[i]))) {
        return parseError(raw, strfmt::Sprintf("invalid port %s after host", strfmt::Quote(port)));
      }
    }
    if (std::string bad = badEscape(authority); !bad.empty()) {
      return parseError(raw, strfmt::Sprintf("invalid URL escape %s", strfmt::Quote(bad)));
    }
    u.Host = std::string(authority);
  }
  if (std::string bad = badEscape(rest); !bad.empty()) {
    return parseError(raw, strfmt::Sprintf("invalid URL escape %s", strfmt::Quote(bad)));
  }
  u.Path = std::string(rest);
  return u;
}

std::string URL::Hostname() const {
  std::string_view h = Host;
  if (h.starts_with('[')) {
    const std::size_t close = h.find(']');
    return std::string(h.substr(1, close == std::string_view::npos ? h.npos : close - 1));
  }
  if (auto colon = h.rfind(':'); colon != std::string_view::npos) h = h.substr(0, colon);
  return std::string(h);
}

std::string URL::Port() const {
  std::string_view h = Host;
  if (h.starts_with('[')) {
    const std::size_t close = h.find(']');
    h = close == std::string_view::npos ? std::string_view{} : h.substr(close + 1);
  }
  if (auto colon = h.rfind(':'); colon != std::string_view::npos)
    return std::string(h.substr(colon + 1));
  return "";
}

std::string URL::String() const {
  std::string out;
  if (!Scheme.empty()) out += Scheme + ":";
  if (!Opaque.empty()) {
    out += Opaque;
  } else {
    if (HasAuthority) {
      out += "//";
      if (HasUserInfo) out += UserInfo + "@";
      out += Host;
    }
    for (std::size_t i = 0; i < Path.size(); ++i) {
      const unsigned char c = Path[i];
      if (c == '%' || isPathByte(c)) {
        out += static_cast<char>(c);
      } else {
        appendEscaped(out, c);
      }
    }
  }
  if (ForceQuery || !RawQuery.empty()) out += "?" + RawQuery;
  if (HasFragment) out += "#" + Fragment;
  return out;
}

std::string QueryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

Result<std::string> QueryUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
        return Error(
            strfmt::Sprintf("invalid URL escape %s",
                            strfmt::Quote(s.substr(i, std::min<std::size_t>(3, s.size() - i)))));
      }
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

Result<Values> ParseQuery(std::string_view query) {
  Values values;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    Result<std::string> name = QueryUnescape(pair.substr(0, eq));
    if (!name) return name.Err();
    Result<std::string> value =
        QueryUnescape(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!value) return value.Err();
    values[*name].push_back(std::move(*value));
  }
  return values;
}

std::string EncodeValues(const Values& values) {
  std::string out;
  for (const auto& [name, list] : values) {
    const std::string key = QueryEscape(name);
    for (const std::string& v : list) {
      if (!out.empty()) out += '&';
      out += key;
      out += '=';
      out += QueryEscape(v);
    }
  }
  return out;
}

std::string MaskURLPasswords(std::string_view text) {
  constexpr std::string_view kSchemeEnd = "://";
  const auto schemeByte = [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  };
  // A URL in a message is followed by a blank or closed by a quote; what
  // comes after that is not its authority, even with an "@" in it.
  const auto authorityEnd = [](unsigned char c) {
    return c <= 0x20 || c == 0x7F || c == '/' || c == '?' || c == '#' || c == '"' || c == '<' ||
           c == '>' || c == '`';
  };
  std::string out;
  size_t copied = 0;  // text before this is in `out` already
  size_t from = 0;
  for (size_t mark; (mark = text.find(kSchemeEnd, from)) != std::string_view::npos;) {
    from = mark + kSchemeEnd.size();
    size_t scheme = mark;
    while (scheme > 0 && schemeByte(static_cast<unsigned char>(text[scheme - 1]))) --scheme;
    while (scheme < mark && !std::isalpha(static_cast<unsigned char>(text[scheme]))) ++scheme;
    if (scheme == mark) continue;
    size_t end = from;
    while (end < text.size() && !authorityEnd(static_cast<unsigned char>(text[end]))) ++end;
    // The last "@" ends the user information, as the parser reads it: a
    // password may hold an "@" of its own.
    const std::string_view authority = text.substr(from, end - from);
    const size_t at = authority.rfind('@');
    if (at == std::string_view::npos) continue;
    const size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos) continue;
    out.append(text, copied, from + colon + 1 - copied);
    out += "***";
    copied = from + at;
    from = end;
  }
  if (copied == 0) return std::string(text);
  out.append(text, copied);
  return out;
}

}  // namespace nbsdk::rest
