#include "plugin/i18n/detection/detection.h"

#include <algorithm>

namespace kelvane::i18n::detection {
namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string toLower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::string normailizeLocale(std::string_view locale) {
  std::string out = toLower(locale);
  if (auto hyphen = out.find('-'); hyphen != std::string::npos) out[hyphen] = '_';
  return out;
}

std::string supportedLocale(std::string_view normalized) {
  for (std::string_view locale : SUPPORTED_LOCALES) {
    if (equalFold(normalized, locale)) return std::string(locale);
  }
  if (normalized == "zh_cn" || normalized == "zh_sg") return "zh_Hans";
  if (normalized == "zh_hk" || normalized == "zh_tw") return "zh_Hant";
  return {};
}

std::string defaultLocaleForLang(std::string_view language) {
  if (language.empty()) return {};
  const std::string lang = toLower(language);
  for (std::string_view locale : SUPPORTED_LOCALES) {
    if (locale.substr(0, 2) == lang) return std::string(locale);
  }
  return {};
}

std::string ChooseLocale(std::string_view host_locale, const Detector& detector) {
  // The host's setting names a bundle file, so only an exact name counts; any
  // other value is treated as no setting rather than stopping the start-up.
  if (std::find(SUPPORTED_LOCALES.begin(), SUPPORTED_LOCALES.end(), host_locale) !=
      SUPPORTED_LOCALES.end()) {
    return std::string(host_locale);
  }
  std::string locale = supportedLocale(normailizeLocale(detector.DetectLocale()));
  if (locale.empty()) locale = defaultLocaleForLang(detector.DetectLanguage());
  if (locale.empty()) locale = "en_US";
  return locale;
}

TranslateFunc Init(std::string_view host_locale, const Detector& detector,
                   const BundleLoader& load) {
  const std::string locale = ChooseLocale(host_locale, detector);
  if (auto translate = load(locale)) return std::move(*translate);
  // Every bundle is compiled in and checked by the tests, so this is a broken
  // build; English texts keep the plug-in usable.
  if (locale != "en_US") {
    if (auto translate = load("en_US")) return std::move(*translate);
  }
  return FillPlaceholders;
}

TranslateFunc Init(std::string_view host_locale, const Detector& detector) {
  return Init(host_locale, detector, initWithLocale);
}

void InstallTranslations(std::string_view host_locale) {
  SetTranslateFunc(Init(host_locale, SystemLocaleDetector{}));
}

}  // namespace kelvane::i18n::detection
