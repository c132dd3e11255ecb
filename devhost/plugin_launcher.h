#pragma once

// Starting the kl plug-in the way the host does: its metadata first, then
// the command line for one of the commands it declared.

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace devhost {

inline constexpr const char* kNamespace = "kl";

// The plug-in executable: NB_KL_PLUGIN when set, else "kelvane" beside `self`.
std::string PluginPath(const std::string& self);

// The metadata the plug-in writes for "SendMetadata".
nbsdk::Result<nlohmann::json> ReadMetadata(const std::string& plugin);

// Whether `name` is the name or alias of a command of the kl namespace.
bool DeclaresCommand(const nlohmann::json& metadata, const std::string& name);

// The kl commands with their descriptions, aligned.
void PrintCommandList(const nlohmann::json& metadata, std::ostream& out);

// `nb kl ARGS...`; returns the exit code.
int RunKl(const std::string& plugin, const std::vector<std::string>& args, std::ostream& out);

// `nb plugin metadata`; returns the exit code.
int PrintMetadata(const std::string& plugin, std::ostream& out);

}  // namespace devhost
