#pragma once

// The plug-in's own texts are written in English in the code and passed
// through T, which serves one embedded translation bundle for the whole run.
// Bundles are JSON arrays of {"id", "translation"} objects, compiled into the
// executable gzip-compressed (see resources/embedded.h).

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "plugin/i18n/resources/embedded.h"

namespace kelvane::i18n {

// The order decides ties when a locale is chosen from a language alone.
inline constexpr std::array<std::string_view, 10> SUPPORTED_LOCALES = {
    "de_DE", "en_US", "es_ES", "fr_FR", "it_IT", "ja_JA", "ko_KR", "pt_BR", "zh_Hans", "zh_Hant",
};

// Where the bundles lie among the assets, written with the platform's path
// separator; Asset accepts either separator.
inline constexpr std::string_view resourcePath = std::filesystem::path::preferred_separator == '\\'
                                                     ? "plugin\\i18n\\resources"
                                                     : "plugin/i18n/resources";

// The decompressed bytes of one embedded asset. Backslashes in the name are
// read as "/".
nbsdk::Result<std::string> Asset(std::string_view name);

// Asset over a given table, so that damaged data can be tried.
nbsdk::Result<std::string> AssetFrom(std::span<const resources::EmbeddedAsset> table,
                                     std::string_view name);

using TranslateArgs = std::map<std::string, std::string>;
using TranslateFunc = std::function<std::string(std::string_view id, const TranslateArgs& args)>;

// Replaces every "{{.Name}}" by the argument of that name. A placeholder
// without an argument stays as written; argument values are not expanded again.
std::string FillPlaceholders(std::string_view text, const TranslateArgs& args);

// The process-wide translation. Until SetTranslateFunc installs a bundle it
// returns the id with its placeholders filled.
std::string T(std::string_view id, const TranslateArgs& args = {});
// Installs the translation for the run; an empty function restores the
// untranslated behaviour. Called once at start, before any T.
void SetTranslateFunc(TranslateFunc translate);

// Loads the bundle of one locale (one of SUPPORTED_LOCALES, exact case). The
// result translates ids of that bundle; other ids come back as they are, with
// their placeholders filled.
nbsdk::Result<TranslateFunc> initWithLocale(std::string_view locale);

// The translation function of one bundle, given its bytes; `file_name` names
// the bundle in the errors.
nbsdk::Result<TranslateFunc> FromBundle(std::string_view file_name, std::string_view bytes);

}  // namespace kelvane::i18n
