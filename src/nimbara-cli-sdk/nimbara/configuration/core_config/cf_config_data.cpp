/*
 * Turns the Cloud Foundry configuration JSON into a CFConfigData and back, keeping the keys it
 * does not know for the rewrite. Decoding walks the keys of each object, hands matched values to
 * one shared codec::Decoder, whose error DecodeJSON returns at the end, and sets the others aside
 * in carried, separately for each nesting level. EncodeJSON writes the known fields in a fixed
 * order and hands the carried keys of the same level to AppendKept. The version rule runs after
 * the walk, since ConfigVersion may stand anywhere in the file.
 */
#include "nimbara-cli-sdk/nimbara/configuration/core_config/cf_config_data.h"

#include "nimbara-cli-sdk/nimbara/configuration/core_config/record_codec.h"

namespace nbsdk::core_config {

using codec::ojson;

namespace {

void decodeQuota(codec::Decoder& d, const ojson& v, CFConfigData& c) {
  // When Object returns false, the quota fields and the keys kept for them stay as they were.
  if (!d.Object(v, "QuotaDefinition")) return;
  auto& q = c.OrganizationFields.QuotaDefinition;
  // Drops keys kept by an earlier decode into the same record, which EncodeJSON would otherwise
  // write back although the file no longer has them.
  c.carried.quota = ojson::object();
  for (const auto& [key, value] : v.items()) {
    // The case numbers are positions in this list, counted from 0: "total_routes" stands fifth and
    // arrives as case 4. A name inserted in the middle shifts the number of each one after it, so
    // new names are easiest to add at the end.
    switch (codec::MatchField(key, {"guid", "name", "memory_limit", "instance_memory_limit",
                                    "total_routes", "total_services", "non_basic_services_allowed",
                                    "app_instance_limit", "total_reserved_route_ports"})) {
      case 0:
        d.String(value, q.GUID, "guid");
        break;
      case 1:
        d.String(value, q.Name, "name");
        break;
      case 2:
        d.Int64(value, q.MemoryLimitInMB, "memory_limit");
        break;
      case 3:
        d.Int64(value, q.InstanceMemoryLimitInMB, "instance_memory_limit");
        break;
      case 4:
        d.Int(value, q.RoutesLimit, "total_routes");
        break;
      case 5:
        d.Int(value, q.ServicesLimit, "total_services");
        break;
      case 6:
        d.Bool(value, q.NonBasicServicesAllowed, "non_basic_services_allowed");
        break;
      case 7:
        d.Int(value, q.AppInstanceLimit, "app_instance_limit");
        break;
      case 8:
        // Goes to a text member of the record itself, not into q; EncodeJSON puts it back inside
        // the quota object.
        d.Number(value, c.ReservedRoutePorts, "total_reserved_route_ports");
        break;
      default:
        c.carried.quota[key] = value;
    }
  }
}

// Takes the whole record and not just its organization, because unmatched keys go to c.carried and
// the nested quota also fills c.ReservedRoutePorts.
void decodeOrganization(codec::Decoder& d, const ojson& v, CFConfigData& c) {
  if (!d.Object(v, "OrganizationFields")) return;
  c.carried.organization = ojson::object();
  for (const auto& [key, value] : v.items()) {
    switch (codec::MatchField(key, {"GUID", "Name", "QuotaDefinition"})) {
      case 0:
        d.String(value, c.OrganizationFields.GUID, "GUID");
        break;
      case 1:
        d.String(value, c.OrganizationFields.Name, "Name");
        break;
      case 2:
        decodeQuota(d, value, c);
        break;
      default:
        c.carried.organization[key] = value;
    }
  }
}

// Works like decodeOrganization without a nested object: an unmatched key beside "GUID" goes to
// carried.space, and EncodeJSON adds it to the space object again.
void decodeSpace(codec::Decoder& d, const ojson& v, CFConfigData& c) {
  if (!d.Object(v, "SpaceFields")) return;
  c.carried.space = ojson::object();
  for (const auto& [key, value] : v.items()) {
    switch (codec::MatchField(key, {"GUID", "Name", "AllowSSH"})) {
      case 0:
        d.String(value, c.SpaceFields.GUID, "GUID");
        break;
      case 1:
        d.String(value, c.SpaceFields.Name, "Name");
        break;
      case 2:
        d.Bool(value, c.SpaceFields.AllowSSH, "AllowSSH");
        break;
      default:
        c.carried.space[key] = value;
    }
  }
}

}  // namespace

// Text that does not parse returns before the record is touched, so the old content stays and the
// version rule is not applied. In a document that does parse, a field whose key is absent keeps
// its earlier value, so a reload should start from a new record.
MaybeError CFConfigData::DecodeJSON(std::string_view text) {
  auto doc = configuration::ParseJSON<ojson>(text);
  if (!doc) return doc.Err();
  codec::Decoder d;
  // If TopLevel returns false, no field is assigned, but the version rule below still runs: a new
  // record has ConfigVersion 0 and is reset.
  if (d.TopLevel(*doc)) {
    ojson kept = ojson::object();
    for (const auto& [key, v] : doc->items()) {
      // The list has 23 names for cases 0 to 22, and both must keep the same order. A swap of two
      // text fields would still compile and would put, for example, the refresh token in another
      // member.
      switch (codec::MatchField(key, {"ConfigVersion",
                                      "Target",
                                      "APIVersion",
                                      "AuthorizationEndpoint",
                                      "LoggregatorEndPoint",
                                      "DopplerEndPoint",
                                      "UaaEndpoint",
                                      "RoutingAPIEndpoint",
                                      "AccessToken",
                                      "CFOAuthClient",
                                      "CFOAuthClientSecret",
                                      "SSHOAuthClient",
                                      "RefreshToken",
                                      "OrganizationFields",
                                      "SpaceFields",
                                      "SSLDisabled",
                                      "AsyncTimeout",
                                      "Trace",
                                      "ColorEnabled",
                                      "Locale",
                                      "PluginRepos",
                                      "MinCLIVersion",
                                      "MinRecommendedCLIVersion"})) {
        case 0:
          d.Int(v, ConfigVersion, "ConfigVersion");
          break;
        case 1:
          d.String(v, Target, "Target");
          break;
        case 2:
          d.String(v, APIVersion, "APIVersion");
          break;
        case 3:
          d.String(v, AuthorizationEndpoint, "AuthorizationEndpoint");
          break;
        case 4:
          d.String(v, LoggregatorEndPoint, "LoggregatorEndPoint");
          break;
        case 5:
          d.String(v, DopplerEndPoint, "DopplerEndPoint");
          break;
        case 6:
          d.String(v, UaaEndpoint, "UaaEndpoint");
          break;
        case 7:
          d.String(v, RoutingAPIEndpoint, "RoutingAPIEndpoint");
          break;
        case 8:
          d.String(v, AccessToken, "AccessToken");
          break;
        case 9:
          d.String(v, CFOAuthClient, "CFOAuthClient");
          break;
        case 10:
          d.String(v, CFOAuthClientSecret, "CFOAuthClientSecret");
          break;
        case 11:
          d.String(v, SSHOAuthClient, "SSHOAuthClient");
          break;
        case 12:
          d.String(v, RefreshToken, "RefreshToken");
          break;
        case 13:
          decodeOrganization(d, v, *this);
          break;
        case 14:
          decodeSpace(d, v, *this);
          break;
        case 15:
          d.Bool(v, SSLDisabled, "SSLDisabled");
          break;
        case 16:
          d.Uint(v, AsyncTimeout, "AsyncTimeout");
          break;
        case 17:
          d.String(v, Trace, "Trace");
          break;
        case 18:
          d.String(v, ColorEnabled, "ColorEnabled");
          break;
        case 19:
          d.String(v, Locale, "Locale");
          break;
        case 20:
          // Fills two vectors that belong together by index: the repositories and the unmatched
          // keys of each. Code that removes a repository has to remove the same index from both.
          d.PluginRepos(v, PluginRepos, carried.pluginRepos, "PluginRepos");
          break;
        case 21:
          d.String(v, MinCLIVersion, "MinCLIVersion");
          break;
        case 22:
          d.String(v, MinRecommendedCLIVersion, "MinRecommendedCLIVersion");
          break;
        default:
          kept[key] = v;
      }
    }
    carried.top = std::move(kept);
  }
  // Applied also after a type mismatch: what a failed load leaves in memory
  // must not pass another version's content off as version 3.
  if (ConfigVersion != kCFConfigVersion) *this = CFConfigData{};
  // A well-formed file of version 2 thus gives an empty record and no error, while a type mismatch
  // is reported whatever the version.
  return d.Err();
}

// Builds the objects from the inside out, because quota is moved into org and org into out;
// anything added to them after the move would be lost. ojson keeps insertion order, so the order
// of the assignments is the order of the keys in the file.
Result<std::string> CFConfigData::EncodeJSON() const {
  const auto& q = OrganizationFields.QuotaDefinition;
  ojson quota = ojson::object();
  // An empty guid is left out, whereas the name and the limits are written even when empty or
  // zero.
  if (!q.GUID.empty()) quota["guid"] = q.GUID;
  quota["name"] = q.Name;
  quota["memory_limit"] = q.MemoryLimitInMB;
  quota["instance_memory_limit"] = q.InstanceMemoryLimitInMB;
  quota["total_routes"] = q.RoutesLimit;
  quota["total_services"] = q.ServicesLimit;
  quota["non_basic_services_allowed"] = q.NonBasicServicesAllowed;
  quota["app_instance_limit"] = q.AppInstanceLimit;
  if (!ReservedRoutePorts.empty()) {
    // Kept as text for the round trip; written back as the number it is.
    auto number = ojson::parse(ReservedRoutePorts, nullptr, false);
    // The parse above does not throw: text that is not JSON gives a discarded value, which is no
    // number. So "100" is written as 100, and "abc" leaves the key out.
    if (number.is_number()) quota["total_reserved_route_ports"] = std::move(number);
  }
  // Kept keys go back at the level they came from, so the quota's must be added before it moves
  // into org.
  codec::AppendKept(quota, carried.quota);

  ojson org = ojson::object();
  org["GUID"] = OrganizationFields.GUID;
  org["Name"] = OrganizationFields.Name;
  org["QuotaDefinition"] = std::move(quota);
  codec::AppendKept(org, carried.organization);

  ojson space = ojson::object();
  space["GUID"] = SpaceFields.GUID;
  space["Name"] = SpaceFields.Name;
  space["AllowSSH"] = SpaceFields.AllowSSH;
  codec::AppendKept(space, carried.space);

  ojson out = ojson::object();
  // Writes the constant because a record built in memory still has ConfigVersion 0, and DecodeJSON
  // would empty the record on reading that back.
  out["ConfigVersion"] = kCFConfigVersion;
  out["Target"] = Target;
  out["APIVersion"] = APIVersion;
  out["AuthorizationEndpoint"] = AuthorizationEndpoint;
  out["LoggregatorEndPoint"] = LoggregatorEndPoint;
  out["DopplerEndPoint"] = DopplerEndPoint;
  out["UaaEndpoint"] = UaaEndpoint;
  out["RoutingAPIEndpoint"] = RoutingAPIEndpoint;
  out["AccessToken"] = AccessToken;
  out["CFOAuthClient"] = CFOAuthClient;
  out["CFOAuthClientSecret"] = CFOAuthClientSecret;
  out["SSHOAuthClient"] = SSHOAuthClient;
  out["RefreshToken"] = RefreshToken;
  out["OrganizationFields"] = std::move(org);
  out["SpaceFields"] = std::move(space);
  out["SSLDisabled"] = SSLDisabled;
  out["AsyncTimeout"] = AsyncTimeout;
  out["Trace"] = Trace;
  out["ColorEnabled"] = ColorEnabled;
  out["Locale"] = Locale;
  out["PluginRepos"] = codec::EncodePluginRepos(PluginRepos, carried.pluginRepos);
  out["MinCLIVersion"] = MinCLIVersion;
  out["MinRecommendedCLIVersion"] = MinRecommendedCLIVersion;
  codec::AppendKept(out, carried.top);
  return configuration::IndentJSON(out);
}

}  // namespace nbsdk::core_config
