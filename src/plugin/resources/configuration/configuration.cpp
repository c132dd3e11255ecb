/*
 * Resolves settings and probes the service endpoint they point to. A setting is read from the
 * environment, then from the plug-in's store, then from a fallback. Writing goes to both store and
 * environment, so PlainText gives a stored value the same text form on either path. The probe
 * builds its URL from two such settings and returns an error or nothing.
 */
#include "plugin/resources/configuration/configuration.h"

#include "lib/json_fields.h"
#include "nimbara-cli-sdk/common/envvars/envvars.h"
#include "nimbara-cli-sdk/common/rest/client.h"
#include "nimbara-cli-sdk/nimbara/trace/trace.h"

namespace kelvane::resources::configuration {
namespace {

// A stored value in its plain text form.
std::string PlainText(const nlohmann::json& v) {
  // Taken first because dump would put quotes around a string: v1 has to stay v1.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  // The three number kinds are read apart so that an unsigned value above the int64_t maximum does
  // not turn negative and a fraction is not cut off.
  if (v.is_number())
    return nbsdk::strfmt::ToText(v.is_number_float()      ? nbsdk::strfmt::Arg(v.get<double>())
                                 : v.is_number_unsigned() ? nbsdk::strfmt::Arg(v.get<uint64_t>())
                                                          : nbsdk::strfmt::Arg(v.get<int64_t>()));
  // Null, arrays and objects end here as compact JSON. The replace handler substitutes invalid
  // UTF-8, where the default one would throw.
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void from_json(const nlohmann::json& j, NimbaraConfig& c) {
  const char* r = "NimbaraConfig";
  if (!lib::ExpectObject(j, r)) return;
  lib::ReadField(j, "uaa_url", c.UAAURL, r);
  lib::ReadField(j, "nimbara_url", c.NimbaraURL, r);
  lib::ReadField(j, "uaa_client_id", c.UaaClientID, r);
  lib::ReadField(j, "uaa_client_secret", c.UaaClientSecret, r);
  lib::ReadField(j, "iam_url", c.IamURL, r);
  lib::ReadField(j, "iam_papurl", c.IamPAPURL, r);
  lib::ReadField(j, "iam_pdpurl", c.IamPDPURL, r);
  lib::ReadField(j, "iam_client_id", c.IamClientID, r);
  lib::ReadField(j, "iam_client_secret", c.IamClientSecret, r);
  lib::ReadField(j, "env_name", c.EnvName, r);
  lib::ReadField(j, "acct_url", c.AccountURL, r);
}

void from_json(const nlohmann::json& j, ConfigErrorReply& e) {
  const char* r = "ConfigErrorReply";
  if (!lib::ExpectObject(j, r)) return;
  lib::ReadField(j, "errorMessage", e.ErrorMessage, r);
  lib::ReadField(j, "errorCode", e.ErrorType, r);
}

std::string GetConfigWithDefault(const std::string& key, const std::string& fallback,
                                 nbsdk::plugin::PluginConfig& config) {
  if (auto env = nbsdk::envvars::Lookup(key); env && !env->empty()) return *env;
  auto stored = config.Get(key);
  // Only a missing value brings in the fallback; a stored empty string is returned as it is.
  if (!stored) return fallback;
  return PlainText(*stored);
}

nbsdk::MaybeError SetConfig(const std::string& key, const nlohmann::json& value,
                            nbsdk::plugin::PluginConfig& config) {
  auto err = config.Set(key, value);
  // Runs even when the store failed, so the rest of the run still sees the value while the caller
  // gets the error.
  nbsdk::envvars::Set(key, PlainText(value));
  return err;
}

std::string GetPellorAPIBaseURL(nbsdk::plugin::PluginConfig& config) {
  return GetConfigWithDefault(ConfigAPIEndpoint, APIEndpointDefault(), config) + "/" +
         GetConfigWithDefault(ConfigVersionKey, APIVersionDefault, config);
}

nbsdk::MaybeError ImportConfigFromPellorAPI(nbsdk::plugin::PluginConfig& config) {
  const std::string url = GetPellorAPIBaseURL(config) + "/config";
  nbsdk::rest::Request request("GET", url);
  request.Set("Accept", "application/json");
  nbsdk::trace::Logger().Printf("Preparing to make request: %s", "GET " + url);

  NimbaraConfig received;
  ConfigErrorReply failure;
  nbsdk::rest::Client client{nbsdk::rest::HTTPClient::Default(), {}};
  auto result =
      client.Do(request, nbsdk::rest::Target::JSON(received), nbsdk::rest::Target::JSON(failure));
  // Checked before result.err so that the service's own message wins over the client's generic
  // error.
  if (!failure.ErrorMessage.empty()) {
    nbsdk::trace::Logger().Printf("Request failed with message: %s", failure.ErrorMessage);
    return nbsdk::Error(failure.ErrorMessage);
  }
  if (result.err) {
    nbsdk::trace::Logger().Printf("Request failed with generic error: %s", result.err->Message());
    return result.err;
  }
  return std::nullopt;
}

}  // namespace kelvane::resources::configuration
