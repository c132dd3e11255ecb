#include "plugin/commands/shell_line.h"

#include <algorithm>
#include <vector>

#include "nimbara-cli-sdk/common/strfmt/strfmt.h"
#include "nimbara-cli-sdk/nimbara/terminal/control_escapes.h"

namespace kelvane::commands {

std::string CleanPath(std::string_view path, char separator) {
  std::string p(path);
  if (separator == '\\') {
    for (char& ch : p)
      if (ch == '/') ch = '\\';
  }
  if (p.empty()) return ".";

  // A Windows volume ("C:") stays in front, untouched by the cleaning.
  std::string volume;
  if (separator == '\\' && p.size() >= 2 && p[1] == ':') {
    volume = p.substr(0, 2);
    p.erase(0, 2);
  }
  const bool rooted = !p.empty() && p[0] == separator;

  std::vector<std::string_view> parts;
  std::string_view rest(p);
  while (!rest.empty()) {
    const auto cut = rest.find(separator);
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (rooted) continue;  // nothing is above the root
    }
    parts.push_back(part);
  }

  std::string out = volume;
  if (rooted) out += separator;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  if (out.empty() || out == volume) out += rooted ? std::string(1, separator) : std::string(".");
  return out;
}

namespace {

// Any control character (C0, DEL, C1) or byte that is not UTF-8: the line
// is shown on a terminal before it is pasted, and some take a lone 0x9B as
// the start of a control sequence.
bool hasControl(std::string_view text) {
  return nbsdk::terminal::EscapeControls(text, nbsdk::terminal::TextShape::Line) != text;
}

// Characters a POSIX shell takes literally in a word wherever they stand.
bool shellLiteral(char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (ch) {
    case '/':
    case '.':
    case '_':
    case '-':
    case '+':
    case ',':
    case ':':
    case '@':
    case '%':
    case '=':
      return true;
    default:
      // Bytes of multi-byte UTF-8 letters are no shell syntax.
      return c >= 0x80;
  }
}

}  // namespace

std::optional<std::string> PosixExportLine(std::string_view cleanedPath) {
  if (hasControl(cleanedPath)) return std::nullopt;
  bool plain = !cleanedPath.empty();
  for (char ch : cleanedPath) plain = plain && shellLiteral(ch);
  if (plain) return "export KUBECONFIG=" + std::string(cleanedPath);

  std::string quoted = "'";
  for (char ch : cleanedPath) {
    if (ch == '\'')
      quoted += "'\\''";
    else
      quoted += ch;
  }
  quoted += '\'';
  return "export KUBECONFIG=" + quoted;
}

std::optional<std::string> WindowsSetLine(std::string_view cleanedPath) {
  if (hasControl(cleanedPath) || cleanedPath.find('"') != std::string_view::npos)
    return std::nullopt;
  // cmd replaces %NAME% with the variable's value before it looks at quotes
  // or carets, and no escape stops it the same way in every cmd: Windows'
  // leaves a name with a caret in it alone, wine's drops the caret first.
  // A lone % pairs with nothing and stays as it is.
  const auto percents = std::count(cleanedPath.begin(), cleanedPath.end(), '%');
  if (percents > 1) return std::nullopt;
  if (percents == 0 && cleanedPath.find_first_of("&|<>^") == std::string_view::npos)
    return "SET KUBECONFIG=" + std::string(cleanedPath);
  // Inside quotes cmd takes every operator literally, and SET drops the
  // quotes.
  return "SET \"KUBECONFIG=" + std::string(cleanedPath) + "\"";
}

nbsdk::Error UnrepresentablePath(std::string_view path) {
  return nbsdk::Error(nbsdk::strfmt::Sprintf(
      "The configuration's path %s holds a character that no command line can carry.",
      nbsdk::strfmt::Quote(std::string(path))));
}

}  // namespace kelvane::commands
