#include "plugin/startup.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "lib/record_reader.h"
#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"
#include "nimbara-cli-sdk/common/json_depth/json_depth.h"
#include "nimbara-cli-sdk/nimbara/configuration/config_helpers/config_helpers.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/record_codec.h"
#include "plugin/i18n/detection/detection.h"
#include "plugin/models/catalogue.h"

namespace kelvane::plugin {
namespace {

// The file is read at every start, so its usual shape is scanned straight
// from the bytes; the answer is the one the JSON library gives in
// HostLocaleIn, which reads anything the scan declines.
std::optional<std::string> quickHostLocale(std::string_view text) {
  // The library keeps the last value of a repeated key and visits keys in
  // byte order: the same choice among the keys that fold to "Locale".
  std::map<std::string, std::optional<std::string>, std::less<>> locales;
  std::string scratch;
  const auto member = [&](lib::JSONCursor& in, std::string_view key) {
    if (!nbsdk::core_config::codec::EqualFold(key, "Locale")) return in.SkipValue(1);
    auto& value = locales[std::string(key)];
    if (in.Next() != '"') {
      value.reset();
      return in.SkipValue(1);
    }
    return in.ReadText(value.emplace());
  };
  if (!nbsdk::json_cursor::ReadWhole(text, [&](lib::JSONCursor& in) {
        return nbsdk::json_cursor::ReadObject(
            in, scratch, [&](std::string_view key) { return member(in, key); });
      }))
    return std::nullopt;
  for (auto& [key, value] : locales)
    if (value) return std::move(*value);
  return std::string();
}

}  // namespace

std::string HostLocaleIn(std::string_view text) {
  if (auto locale = quickHostLocale(text)) return std::move(*locale);
  auto doc = nbsdk::json_depth::Parse<nlohmann::json>(text, /*allow_exceptions=*/false);
  if (!doc.is_object()) return "";
  for (const auto& [key, value] : doc.items())
    if (nbsdk::core_config::codec::EqualFold(key, "Locale") && value.is_string())
      return value.get<std::string>();
  return "";
}

namespace {

// The host's locale, read without the configuration reader: that reader
// writes a missing file from its defaults, and the metadata request, which
// the host makes most often, must leave the host's files alone. Any failure
// means no locale.
std::string HostLocale() {
  auto text = nbsdk::file_helpers::ReadFile(nbsdk::config_helpers::CFConfigFilePath());
  return text.Ok() ? HostLocaleIn(*text) : "";
}

}  // namespace

void Startup() {
  i18n::detection::InstallTranslations(HostLocale());
  models::BuildCatalogue();
}

}  // namespace kelvane::plugin
