#include "plugin/resources/pellor/windows_names.h"

#include "nimbara-cli-sdk/common/strfmt/strfmt.h"

namespace kelvane::resources::pellor {
namespace {

using nbsdk::strfmt::Quote;

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

bool WindowsDeviceName(std::string_view part) {
  // Windows looks at what comes before the first dot (or a colon, which
  // names the device too) with the blanks after it trimmed. Blanks in front
  // are trimmed here as well: no bundle needs them, and a name refused too
  // many costs nothing.
  std::string_view stem = part.substr(0, part.find_first_of(".:"));
  while (!stem.empty() && stem.front() == ' ') stem.remove_prefix(1);
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (sameLetters(stem, device)) return true;
  if (stem.size() < 4) return false;
  const std::string_view port = stem.substr(0, 3);
  if (!sameLetters(port, "COM") && !sameLetters(port, "LPT")) return false;
  const std::string_view number = stem.substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  // Superscript one, two and three in UTF-8.
  return number == "\u00b9" || number == "\u00b2" || number == "\u00b3";
}

std::optional<std::string> WindowsNameFault(std::string_view part) {
  if (WindowsDeviceName(part)) return "is the name of a Windows device";
  for (char c : part) {
    if (c == ':')
      return "holds a colon, which Windows reads as a drive or a stream of another file";
    if (static_cast<unsigned char>(c) < 0x20)
      return "holds a control character, which Windows refuses in a name";
    if (std::string_view("<>\"|?*").find(c) != std::string_view::npos)
      return "holds " + Quote(std::string(1, c)) + ", which Windows refuses in a name";
  }
  if (!part.empty() && (part.back() == '.' || part.back() == ' '))
    return "ends in a dot or a blank, which Windows drops from a name";
  return std::nullopt;
}

}  // namespace kelvane::resources::pellor
