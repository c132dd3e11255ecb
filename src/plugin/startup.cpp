#include "plugin/startup.h"

#include <nlohmann/json.hpp>

#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"
#include "nimbara-cli-sdk/nimbara/configuration/config_helpers/config_helpers.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/record_codec.h"
#include "plugin/i18n/detection/detection.h"
#include "plugin/models/catalogue.h"

namespace kelvane::plugin {
namespace {

// The host's locale, read without the configuration reader: that reader
// writes a missing file from its defaults, and the metadata request, which
// the host makes most often, must leave the host's files alone. Any failure
// means no locale.
std::string HostLocale() {
  auto text = nbsdk::file_helpers::ReadFile(nbsdk::config_helpers::CFConfigFilePath());
  if (!text.Ok()) return "";
  auto doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return "";
  for (const auto& [key, value] : doc.items())
    if (nbsdk::core_config::codec::EqualFold(key, "Locale") && value.is_string())
      return value.get<std::string>();
  return "";
}

}  // namespace

void Startup() {
  i18n::detection::InstallTranslations(HostLocale());
  models::BuildCatalogue();
}

}  // namespace kelvane::plugin
