#pragma once

// Which bundle T serves for the run: the host CLI's locale setting when it
// names a bundle, otherwise the operating system's user locale matched against
// the bundles, otherwise en_US.

#include <functional>
#include <string>
#include <string_view>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "plugin/i18n/i18n.h"

namespace kelvane::i18n::detection {

class Detector {
 public:
  virtual ~Detector() = default;
  // The language alone ("en"), or empty when it cannot be found out.
  virtual std::string DetectLanguage() const = 0;
  // Language and region joined by a hyphen ("en-US"), or empty.
  virtual std::string DetectLocale() const = 0;
};

// Asks the operating system for the user's locale.
class SystemLocaleDetector final : public Detector {
 public:
  std::string DetectLanguage() const override;
  std::string DetectLocale() const override;
};

// "en-US" -> "en_us": the first hyphen becomes an underscore, then all lower case.
std::string normailizeLocale(std::string_view locale);
// The entry of SUPPORTED_LOCALES equal to a normalised locale (ignoring case),
// with the Chinese regions mapped to their script; empty when none.
std::string supportedLocale(std::string_view normalized);
// The first entry of SUPPORTED_LOCALES whose first two letters are the
// language; empty when none.
std::string defaultLocaleForLang(std::string_view language);

// The locale whose bundle is to be loaded. Always one of SUPPORTED_LOCALES.
std::string ChooseLocale(std::string_view host_locale, const Detector& detector);

using BundleLoader = std::function<nbsdk::Result<TranslateFunc>(std::string_view locale)>;

// The translation for the chosen locale. Never fails: if that bundle cannot be
// loaded the en_US one is used, and failing that the untranslated texts.
TranslateFunc Init(std::string_view host_locale, const Detector& detector);
TranslateFunc Init(std::string_view host_locale, const Detector& detector,
                   const BundleLoader& load);

// Init with the operating system's locale, installed as T. Called once at start.
void InstallTranslations(std::string_view host_locale);

}  // namespace kelvane::i18n::detection
