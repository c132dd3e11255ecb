#include <cstdlib>
#include <string>
#include <string_view>

#include "plugin/i18n/detection/detection.h"

namespace kelvane::i18n::detection {
namespace {

// The locale that governs messages, named the POSIX way
// (language[_territory][.codeset][@modifier]), as a tag: "de_DE.UTF-8" -> "de-DE".
std::string messagesLocaleTag() {
  std::string_view name;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  name = name.substr(0, name.find_first_of(".@"));
  // "C" and "POSIX" (also as "C.UTF-8") ask for no particular language.
  if (name.empty() || name == "C" || name == "POSIX") return {};
  std::string tag(name);
  if (auto underscore = tag.find('_'); underscore != std::string::npos) tag[underscore] = '-';
  return tag;
}

}  // namespace

std::string SystemLocaleDetector::DetectLocale() const {
  return messagesLocaleTag();
}

std::string SystemLocaleDetector::DetectLanguage() const {
  std::string tag = messagesLocaleTag();
  return tag.substr(0, tag.find('-'));
}

}  // namespace kelvane::i18n::detection
