#pragma once

#include <string>

namespace nbsdk::models {

// A plug-in repository known to the host CLI.
struct PluginRepo {
  std::string Name;
  std::string URL;

  friend bool operator==(const PluginRepo&, const PluginRepo&) = default;
};

}  // namespace nbsdk::models
