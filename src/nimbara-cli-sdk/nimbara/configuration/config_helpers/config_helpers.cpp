#include "nimbara-cli-sdk/nimbara/configuration/config_helpers/config_helpers.h"

#include <vector>

#include "nimbara-cli-sdk/common/envvars/envvars.h"
#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"

namespace nbsdk::config_helpers {
namespace detail {
namespace {

bool isSeparator(char c, bool windows) {
  return c == '/' || (windows && c == '\\');
}

// A drive letter and a colon. Other volume forms are kept as ordinary
// elements: nothing here builds them.
size_t volumeLength(std::string_view path, bool windows) {
  if (windows && path.size() >= 2 && path[1] == ':') {
    char c = path[0];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 2;
  }
  return 0;
}

}  // namespace

std::string env(const char* name) {
  return envvars::Get(name);
}

std::string cleanPath(std::string_view path, bool windows) {
  const char sep = windows ? '\\' : '/';
  const size_t vol = volumeLength(path, windows);
  std::string out(path.substr(0, vol));
  path.remove_prefix(vol);
  if (path.empty()) return out + ".";

  const bool rooted = isSeparator(path[0], windows);
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && isSeparator(path[i], windows)) ++i;
    size_t start = i;
    while (i < path.size() && !isSeparator(path[i], windows)) ++i;
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // a relative path may climb above its start
      }
      continue;
    }
    parts.push_back(part);
  }

  if (rooted) out += sep;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += sep;
    out += parts[k];
  }
  if (out.size() == vol) out += '.';
  return out;
}

std::string joinPath(std::span<const std::string_view> elements, bool windows) {
  const char sep = windows ? '\\' : '/';
  std::string joined;
  bool first = true;
  bool after_bare_volume = false;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    // "C:" joined with "x" is "C:x", relative to drive C's current directory.
    if (!first && !after_bare_volume) joined += sep;
    after_bare_volume = first && windows && volumeLength(e, windows) == e.size();
    joined += e;
    first = false;
  }
  if (first) return "";
  return cleanPath(joined, windows);
}

std::string windowsHomeDir(std::string_view home_drive, std::string_view home_path,
                           std::string_view user_profile) {
  std::string home = std::string(home_drive) + std::string(home_path);
  if (!home.empty()) return home;
  return std::string(user_profile);
}

}  // namespace detail

std::string ConfigDir() {
  std::string base = detail::env("NIMBARA_HOME");
  if (base.empty()) base = UserHomeDir();
  return JoinPath({base, ".nimbara"});
}

std::string ConfigFilePath() {
  return JoinPath({ConfigDir(), "config.json"});
}
std::string PluginRepoDir() {
  return JoinPath({ConfigDir(), "plugins"});
}
std::string PluginDir(std::string_view plugin_name) {
  return JoinPath({PluginRepoDir(), plugin_name});
}
std::string CFHome() {
  return ConfigDir();
}
std::string CFConfigDir() {
  return JoinPath({CFHome(), ".cf"});
}
std::string CFConfigFilePath() {
  return JoinPath({CFConfigDir(), "config.json"});
}

const std::string& NimbaraTmpDir() {
  static const std::string dir = [] {
    std::string path = JoinPath({ConfigDir(), "tmp"});
    (void)file_helpers::MkdirAll(path, 0755);  // the host's scratch space; failure is harmless
    return path;
  }();
  return dir;
}

namespace {
// The directory exists from the start of the program, as the host expects of
// every program sharing its configuration directory.
[[maybe_unused]] const bool tmp_dir_made_at_start = (NimbaraTmpDir(), true);
}  // namespace

}  // namespace nbsdk::config_helpers
