#include <windows.h>

#include <string>

#include "plugin/i18n/detection/detection.h"

namespace kelvane::i18n::detection {
namespace {

// The user's locale name, already a tag ("en-US", sometimes with a script
// such as "zh-Hans-CN"); empty when the query fails.
std::string userLocaleName() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const int length = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  if (length <= 1) return {};
  std::string tag;
  for (int i = 0; i < length - 1; ++i) {  // length counts the terminating zero
    // Locale names are ASCII; anything else is not a name we can match.
    if (name[i] == 0 || name[i] > 0x7f) return {};
    tag.push_back(static_cast<char>(name[i]));
  }
  return tag;
}

}  // namespace

std::string SystemLocaleDetector::DetectLocale() const {
  return userLocaleName();
}

std::string SystemLocaleDetector::DetectLanguage() const {
  std::string tag = userLocaleName();
  return tag.substr(0, tag.find('-'));
}

}  // namespace kelvane::i18n::detection
