#pragma once

// Case and blanks of protocol text: schemes, host names, header lines,
// NO_PROXY entries, service states. Only ASCII letters and blanks count;
// every other byte, UTF-8 included, stays as it is whatever the C locale.

#include <algorithm>
#include <string>
#include <string_view>

namespace nbsdk::ascii {

constexpr char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

// Whether `text` holds `word`, which is lower case, in any mix of cases;
// makes no lowered copy, for callers that ask once per row of a listing.
inline bool ContainsFolded(std::string_view text, std::string_view word) {
  return std::search(text.begin(), text.end(), word.begin(), word.end(),
                     [](char a, char b) { return Lower(a) == b; }) != text.end();
}

constexpr bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

constexpr bool IsAlnum(char c) {
  return IsAlpha(c) || IsDigit(c);
}

// Space, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// `s` without the blanks (IsSpace) at either end.
constexpr std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace nbsdk::ascii
