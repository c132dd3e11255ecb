#pragma once

// The notice that a newer release of the plug-in is in the repository. The
// latest version found is cached in the plug-in's settings for a day, and no
// failure on the way ever reaches the user: the notice is simply not shown.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/common/timing/timing.h"
#include "nimbara-cli-sdk/nimbara/terminal/ui.h"
#include "nimbara-cli-sdk/plugin/plugin.h"
#include "nimbara-cli-sdk/plugin/plugin_context.h"

namespace kelvane::plugin {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// Prints the notice when the repository has a version newer than `current`.
void CheckPluginVersion(nbsdk::plugin::PluginContext& context, nbsdk::terminal::UI& ui,
                        const nbsdk::plugin::VersionType& current,
                        const Clock& now = nbsdk::timing::Now);

// The notice's text, blank lines around it included, when the repository
// has a version newer than `current`.
std::optional<std::string> UpdateNotice(nbsdk::plugin::PluginContext& context,
                                        const nbsdk::plugin::VersionType& current,
                                        const Clock& now = nbsdk::timing::Now);

// The latest known version, or 0.0.0 when none could be found.
nbsdk::plugin::VersionType getLatestPluginVersion(nbsdk::plugin::PluginContext& context,
                                                  const Clock& now);

// One entry of the repository's listing of releases.
struct Release {
  std::string Version;
  std::string Updated;  // RFC 3339
};

// The releases of a listing body, in its order; nothing when the body is
// not a listing (not JSON, not a list, or an entry that does not read).
std::optional<std::vector<Release>> ParseListing(std::string_view body);

// "major.minor.build"; a part that does not read counts as 0.
nbsdk::Result<nbsdk::plugin::VersionType> getVersion(std::string_view text);

}  // namespace kelvane::plugin
