#pragma once

// Where the host CLI keeps its files. Every location is computed afresh from
// the environment at the moment of the call; none fails and none checks that
// the path exists.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace nbsdk::config_helpers {

// The user's home directory (the operating system's rule; may be empty).
std::string UserHomeDir();
// NIMBARA_HOME when set and not empty, else the home directory, joined with
// ".nimbara": NIMBARA_HOME names the directory that contains ".nimbara".
std::string ConfigDir();
std::string ConfigFilePath();
std::string PluginRepoDir();
// The name is one more path element, so separators in it reach deeper.
std::string PluginDir(std::string_view plugin_name);
std::string CFHome();
std::string CFConfigDir();
std::string CFConfigFilePath();

// The host's scratch directory, "tmp" in the configuration directory. Its
// path is fixed and the directory created (0755, failures ignored) when the
// program starts.
const std::string& NimbaraTmpDir();

// Joins the non-empty elements with the system's separator and cleans the
// result lexically: repeated separators collapse, "." elements drop out and
// ".." removes the element before it. No non-empty element gives "".
std::string JoinPath(std::initializer_list<std::string_view> elements);

namespace detail {

// The same rules for a given path style, so that both can be checked anywhere.
std::string cleanPath(std::string_view path, bool windows);
std::string joinPath(std::span<const std::string_view> elements, bool windows);

// The Windows home rule: HOMEDRIVE and HOMEPATH joined with nothing between
// them when that is not empty (even with only one of them set), else
// USERPROFILE.
std::string windowsHomeDir(std::string_view home_drive, std::string_view home_path,
                           std::string_view user_profile);

// An unset variable reads as empty.
std::string env(const char* name);

}  // namespace detail
}  // namespace nbsdk::config_helpers
