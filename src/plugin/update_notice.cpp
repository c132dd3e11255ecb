/*
 * Finds the newest published release of the plug-in and words a notice when it is newer than the
 * running one. CheckPluginVersion prints what UpdateNotice builds, and UpdateNotice relies on
 * getLatestPluginVersion, which tries the cached answer first, then a recent failure, and only
 * then downloads and parses the listing. The plug-in's settings carry three values from run to
 * run: the version found, when it was found and when a lookup last failed. A lookup without a
 * result ends as version 0.0.0 rather than as an error.
 */
#include "plugin/update_notice.h"

#include <charconv>
#include <vector>

#include "lib/json_fields.h"
#include "nimbara-cli-sdk/common/json_depth/json_depth.h"
#include "nimbara-cli-sdk/common/rest/client.h"
#include "nimbara-cli-sdk/common/timefmt/timefmt.h"
#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "nimbara-cli-sdk/nimbara/trace/trace.h"
#include "nimbara-cli-sdk/plugin/run_failure.h"
#include "plugin/resources/configuration/configuration.h"

namespace kelvane::plugin {
namespace {

namespace cfg = resources::configuration;
using nbsdk::plugin::VersionType;

// A listing is a few releases; anything beyond this is not a listing.
constexpr size_t kMaxListingBytes = 1 << 20;

void from_json(const nlohmann::json& j, Release& r) {
  if (!lib::ExpectObject(j, "Release")) return;
  lib::ReadField(j, "version", r.Version, "Release");
  lib::ReadField(j, "updated", r.Updated, "Release");
  // An absent or null time is accepted, but a present one has to read as RFC 3339; the error
  // thrown otherwise makes ParseListing drop the whole listing, not just this entry.
  if (j.contains("updated") && !j["updated"].is_null() && !nbsdk::timefmt::ParseRFC3339(r.Updated))
    throw lib::DecodeError("parsing time \"" + r.Updated + "\" as RFC 3339");
}

// Keeps at most `limit` bytes; more fails the transfer.
class CappedWriter : public nbsdk::rest::Writer {
 public:
  explicit CappedWriter(size_t limit) : limit_(limit) {}
  nbsdk::MaybeError Write(std::string_view data) override {
    // Checked before appending, so data_ never grows past the limit: with 1048570 of 1048576 bytes
    // held, a chunk of 6 still fits and a chunk of 7 is refused whole.
    if (data_.size() + data.size() > limit_) return nbsdk::Error("reply too large");
    data_.append(data);
    return std::nullopt;
  }
  const std::string& Data() const { return data_; }

 private:
  size_t limit_;
  std::string data_;
};

bool OnStaging(nbsdk::plugin::PluginContext& context) {
  const std::string host = cfg::StagePlatformAPIHost();
  // Without the emptiness test an unset staging host would match every endpoint, since find
  // locates an empty string at position 0.
  return !host.empty() && context.APIEndpoint().find(host) != std::string::npos;
}

std::string ListingURL(nbsdk::plugin::PluginContext& context) {
  std::string url = cfg::PluginEndpointDefault();
  if (OnStaging(context)) {
    const std::string prod = cfg::PluginRepo();
    if (auto at = url.find(prod); at != std::string::npos)
      url.replace(at, prod.size(), cfg::StagePluginRepo());
  }
  return url;
}

std::optional<std::vector<Release>> FetchListing(const std::string& url) {
  nbsdk::rest::Request request("GET", url);
  nbsdk::rest::Client client{nbsdk::rest::HTTPClient::WithTimeout(std::chrono::seconds(3)), {}};
  CappedWriter body(kMaxListingBytes);
  auto result = client.Do(request, nbsdk::rest::Target::Stream(body));
  if (result.err || !result.response) return std::nullopt;
  return ParseListing(body.Data());
}

std::string ListingText(const std::vector<Release>& releases) {
  std::string out = "[";
  for (size_t i = 0; i < releases.size(); ++i) {
    if (i) out += ' ';
    out += "{" + releases[i].Version + " " + releases[i].Updated + "}";
  }
  return out + "]";
}

// Whole seconds from `when` to now; negative when `when` is ahead.
long long secondsSince(const std::chrono::system_clock::time_point& when, const Clock& now) {
  // In whole seconds: two time points centuries apart have no difference in
  // the clock's own steps.
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  return duration_cast<seconds>(now().time_since_epoch()).count() -
         duration_cast<seconds>(when.time_since_epoch()).count();
}

bool Newer(const VersionType& a, const VersionType& b) {
  // The first part that differs decides, compared as numbers: 1.10.0 is newer than 1.9.9. Equal
  // versions give false, so a current plug-in gets no notice.
  if (a.Major != b.Major) return a.Major > b.Major;
  if (a.Minor != b.Minor) return a.Minor > b.Minor;
  return a.Build > b.Build;
}

}  // namespace

std::optional<std::vector<Release>> ParseListing(std::string_view body) {
  try {
    auto doc = nbsdk::json_depth::Parse<nlohmann::json>(body);
    if (!doc.is_array()) return std::nullopt;
    std::vector<Release> releases;
    for (const auto& item : doc) {
      Release r;
      from_json(item, r);
      releases.push_back(std::move(r));
    }
    return releases;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

nbsdk::Result<VersionType> getVersion(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    // The piece after the last dot is kept even when empty: "1.2." gives three parts and reads as
    // 1.2.0, while "1.2" gives two and is an error.
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return nbsdk::Error("could not parse version string");
  int numbers[3] = {0, 0, 0};
  for (size_t i = 0; i < 3; ++i) {
    std::string_view p = parts[i];
    if (!p.empty() && p[0] == '+') p.remove_prefix(1);
    int v = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
    // from_chars takes a minus but no plus, hence the plus stripped above. "+5" reads as 5; "12a"
    // leaves characters over, "+-5" has two signs and a value beyond int overflows, so each of
    // those leaves the part at 0.
    if (ec == std::errc() && end == p.data() + p.size() && !p.empty() &&
        !(parts[i][0] == '+' && p[0] == '-'))
      numbers[i] = v;
  }
  return VersionType{numbers[0], numbers[1], numbers[2]};
}

VersionType getLatestPluginVersion(nbsdk::plugin::PluginContext& context, const Clock& now) {
  auto& settings = context.PluginConfig();
  auto& trace = nbsdk::trace::Logger();
  const std::string cached = cfg::GetConfigWithDefault(cfg::LatestVersionValueFlag, "", settings);
  const std::string checked =
      cfg::GetConfigWithDefault(cfg::LatestVersionCheckedFlag, "", settings);
  if (!cached.empty() && !checked.empty()) {
    trace.Printf("Located cached latest version: %s @ %s", cached, checked);
    if (auto when = nbsdk::timefmt::ParseRFC3339(checked)) {
      // A time in the future counts as fresh.
      if (secondsSince(*when, now) <= cfg::LatestVersionCheckThresh) {
        trace.Printf("Cache is still valid, returning value: %s", cached);
        // A cached text without three parts falls through to a new lookup, however fresh its time
        // is.
        if (auto v = getVersion(cached)) return *v;
      }
    }
  }

  VersionType latest{0, 0, 0};
  // A repository that took the connection and never answered would
  // otherwise hold every command for the whole time-out, run after run. A
  // failure in the future (the clock was set back) is not trusted.
  const std::string failed = cfg::GetConfigWithDefault(cfg::LatestVersionFailedFlag, "", settings);
  if (auto when = failed.empty() ? std::nullopt : nbsdk::timefmt::ParseRFC3339(failed)) {
    const long long age = secondsSince(*when, now);
    if (age >= 0 && age < cfg::LatestVersionRetryThresh) {
      trace.Printf("The last lookup failed at %s; the repository is asked again an hour later",
                   failed);
      trace.Printf("latest version is %s", latest.String());
      return latest;
    }
  }

  bool found = false;
  const std::string url = ListingURL(context);
  trace.Printf("calling plugin list endpoint: %s", url);
  if (auto releases = FetchListing(url)) {
    trace.Printf("located kl versions: %s", ListingText(*releases));
    if (!releases->empty()) {
      // The last entry is taken as the latest without comparing versions, so the result depends on
      // the listing's order. The emptiness test above is needed because back() on an empty vector
      // is undefined.
      if (auto v = getVersion(releases->back().Version)) {
        latest = *v;
        found = true;
        // Only a cache: when it cannot be kept, the next run asks again, and
        // the user's command is not the one to pay for it.
        auto err = cfg::SetConfig(cfg::LatestVersionValueFlag, latest.String(), settings);
        // The time is written only once the value is stored; otherwise a fresh time could vouch
        // for an older version left in the cache.
        if (!err) {
          err = cfg::SetConfig(cfg::LatestVersionCheckedFlag,
                               nbsdk::timefmt::FormatRFC3339Local(now()), settings);
        }
        if (err) trace.Printf("could not cache the latest version: %s", err->Message());
      }
    }
  }
  // A failed download, an empty listing and an unreadable version all start the retry wait. A
  // cache that could not be written does not, because found is already true.
  if (!found) {
    (void)cfg::SetConfig(cfg::LatestVersionFailedFlag, nbsdk::timefmt::FormatRFC3339Local(now()),
                         settings);
  }
  trace.Printf("latest version is %s", latest.String());
  return latest;
}

std::optional<std::string> UpdateNotice(nbsdk::plugin::PluginContext& context,
                                        const VersionType& current, const Clock& now) {
  VersionType latest;
  try {
    latest = getLatestPluginVersion(context, now);
  } catch (const nbsdk::plugin::RunFailure&) {
    return std::nullopt;  // unreadable settings: no notice, and the command goes on
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!Newer(latest, current)) return std::nullopt;
  const char* command = OnStaging(context) ? "nb plugin update kelvane -r stage"
                                           : "nb plugin update kelvane -r Nimbara";
  return nbsdk::strfmt::Sprintf("\nPlugin version %s is now available. To update please run: %s\n",
                                nbsdk::terminal::EntityNameColor(latest.String()),
                                nbsdk::terminal::CommandColor(command));
}

void CheckPluginVersion(nbsdk::plugin::PluginContext& context, nbsdk::terminal::UI& ui,
                        const VersionType& current, const Clock& now) {
  if (const auto notice = UpdateNotice(context, current, now)) ui.Say("%s", *notice);
}

}  // namespace kelvane::plugin
