/*
 * Maps the configuration record to and from its JSON text. Decoding lays the file's values over
 * the fields and puts unmatched keys into the carried member; encoding writes the fields first and
 * the carried keys after them. A load followed by a save therefore keeps keys that have no field
 * here.
 */
#include "nimbara-cli-sdk/nimbara/configuration/core_config/nb_config_data.h"

#include "nimbara-cli-sdk/nimbara/configuration/core_config/record_codec.h"

namespace nbsdk::core_config {

using codec::ojson;

MaybeError NBConfigData::DecodeJSON(std::string_view text) {
  auto doc = configuration::ParseJSON<ojson>(text);
  if (!doc) return doc.Err();
  codec::Decoder d;
  // A null document also ends here, but with no error set: the fields and the carried keys stay as
  // they were.
  if (!d.TopLevel(*doc)) return d.Err();

  ojson kept = ojson::object();
  for (const auto& [key, v] : doc->items()) {
    // The case numbers are positions in this list, so a name added in the middle shifts every case
    // after it. "region" matches entry 0 just as "Region" does.
    switch (
        codec::MatchField(key, {"Region", "IAMToken", "IAMRefreshToken", "Account", "PluginRepos",
                                "Locale", "Trace", "ColorEnabled", "HTTPTimeout", "CLIInfoEndpoint",
                                "CheckCLIVersionDisabled", "UsageStatsDisabled"})) {
      case 0:
        d.String(v, Region, "Region");
        break;
      case 1:
        d.String(v, IAMToken, "IAMToken");
        break;
      case 2:
        d.String(v, IAMRefreshToken, "IAMRefreshToken");
        break;
      case 3:
        d.Account(v, Account, carried.account, "Account");
        break;
      case 4:
        d.PluginRepos(v, PluginRepos, carried.pluginRepos, "PluginRepos");
        break;
      case 5:
        d.String(v, Locale, "Locale");
        break;
      case 6:
        d.String(v, Trace, "Trace");
        break;
      case 7:
        d.String(v, ColorEnabled, "ColorEnabled");
        break;
      case 8:
        d.Int(v, HTTPTimeout, "HTTPTimeout");
        break;
      case 9:
        d.String(v, CLIInfoEndpoint, "CLIInfoEndpoint");
        break;
      case 10:
        d.Bool(v, CheckCLIVersionDisabled, "CheckCLIVersionDisabled");
        break;
      case 11:
        d.Bool(v, UsageStatsDisabled, "UsageStatsDisabled");
        break;
      default:
        kept[key] = v;
    }
  }
  // Replaced as a whole, so unmatched keys from an earlier decode do not linger.
  carried.top = std::move(kept);
  // On a mismatch the record is already partly updated: the other keys were still read.
  return d.Err();
}

Result<std::string> NBConfigData::EncodeJSON() const {
  // The ordered type writes keys as they were inserted, so these assignments set the order in the
  // file.
  ojson out = ojson::object();
  out["Region"] = Region;
  out["IAMToken"] = IAMToken;
  out["IAMRefreshToken"] = IAMRefreshToken;
  out["Account"] = codec::EncodeAccount(Account, carried.account);
  out["PluginRepos"] = codec::EncodePluginRepos(PluginRepos, carried.pluginRepos);
  out["Locale"] = Locale;
  out["Trace"] = Trace;
  out["ColorEnabled"] = ColorEnabled;
  out["HTTPTimeout"] = HTTPTimeout;
  out["CLIInfoEndpoint"] = CLIInfoEndpoint;
  out["CheckCLIVersionDisabled"] = CheckCLIVersionDisabled;
  out["UsageStatsDisabled"] = UsageStatsDisabled;
  codec::AppendKept(out, carried.top);
  return configuration::IndentJSON(out);
}

}  // namespace nbsdk::core_config
