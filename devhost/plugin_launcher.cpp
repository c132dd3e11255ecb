#include "devhost/plugin_launcher.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>

#include "devhost/process.h"
#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"
#include "nimbara-cli-sdk/nimbara/configuration/config_helpers/config_helpers.h"

namespace devhost {
namespace {

// A missing key and a value that is not a string both read as empty, so callers need no type
// checks of their own.
std::string text(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

std::vector<nlohmann::json> namespaceCommands(const nlohmann::json& metadata) {
  std::vector<nlohmann::json> found;
  auto commands = metadata.find("Commands");
  // Metadata without a command array counts as declaring no commands.
  if (commands == metadata.end() || !commands->is_array()) return found;
  for (const nlohmann::json& c : *commands) {
    if (c.is_object() && text(c, "Namespace") == kNamespace) found.push_back(c);
  }
  return found;
}

std::string versionText(const nlohmann::json& metadata) {
  auto v = metadata.find("Version");
  if (v == metadata.end() || !v->is_object()) return "";
  std::string out;
  // A part that is missing or not an integer becomes 0: Major 1 and Minor 4 with no Build give
  // "1.4.0".
  for (const char* part : {"Major", "Minor", "Build"}) {
    auto it = v->find(part);
    if (!out.empty()) out += '.';
    out += it != v->end() && it->is_number_integer() ? std::to_string(it->get<long long>()) : "0";
  }
  return out;
}

void failed(std::ostream& out, const std::string& message) {
  out << "FAILED\n" << message << "\n";
}

// The platform's host reads a plug-in's metadata when it installs it; this
// one has no install step, so it keeps what the plug-in last sent beside the
// plug-ins' folders, with the executable's path, size and time of change.
// kubectl starts `nb kl cluster-token` on every call, and asking for the
// metadata each time would start the plug-in twice. A changed executable
// (a rebuild) is asked again. The file is the host's, not the plug-in's.
std::string metadataCachePath() {
  return nbsdk::config_helpers::JoinPath(
      {nbsdk::config_helpers::PluginRepoDir(), "nb-metadata-cache.json"});
}

// What identifies the executable's build. A launcher script (the Windows
// plug-in under wine) stands for the program it starts, which
// KELVANE_E2E_PLUGIN names: that one is identified too.
nlohmann::json executableStamp(const std::string& plugin) {
  // Holds one entry per file, so setting or clearing KELVANE_E2E_PLUGIN changes the stamp as much
  // as a rebuild does.
  nlohmann::json stamp = nlohmann::json::array();
  std::vector<std::string> files{plugin};
  if (const char* started = std::getenv("KELVANE_E2E_PLUGIN"); started && *started)
    files.emplace_back(started);
  for (const std::string& file : files) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // A null stamp switches caching off for this run: `cachedMetadata` finds nothing and
    // `keepMetadata` writes nothing.
    if (ec) return nullptr;
    const auto changed = std::filesystem::last_write_time(file, ec);
    if (ec) return nullptr;
    stamp.push_back({std::filesystem::absolute(file, ec).string(), size,
                     static_cast<long long>(changed.time_since_epoch().count())});
  }
  return stamp;
}

std::optional<nlohmann::json> cachedMetadata(const nlohmann::json& stamp) {
  if (stamp.is_null()) return std::nullopt;
  const auto text = nbsdk::file_helpers::ReadFile(metadataCachePath());
  if (!text) return std::nullopt;
  nlohmann::json cache = nlohmann::json::parse(*text, nullptr, false);
  // Text that does not parse yields a value that is not an object, so a damaged cache is simply a
  // miss. The object test must come first, because `value` throws on other types.
  if (!cache.is_object() || cache.value("stamp", nlohmann::json()) != stamp) return std::nullopt;
  auto metadata = cache.find("metadata");
  if (metadata == cache.end() || !metadata->is_object()) return std::nullopt;
  return *metadata;
}

// A cache that cannot be written costs the next run a metadata request.
void keepMetadata(const nlohmann::json& stamp, const nlohmann::json& metadata) {
  if (stamp.is_null()) return;
  const std::string path = metadataCachePath();
  // The dump below replaces bytes that are not valid UTF-8, which a file path can contain, where
  // the default setting would throw.
  if (nbsdk::file_helpers::MkdirAll(nbsdk::config_helpers::PluginRepoDir(), 0700)) return;
  (void)nbsdk::file_helpers::WriteFileAtomic(
      path,
      nlohmann::json{{"stamp", stamp}, {"metadata", metadata}}.dump(
          -1, ' ', false, nlohmann::json::error_handler_t::replace),
      0600);
}

}  // namespace

std::string PluginPath(const std::string& self) {
  // An empty NB_KL_PLUGIN counts as not set.
  if (const char* configured = std::getenv("NB_KL_PLUGIN"); configured && *configured)
    return configured;
  return (std::filesystem::path(self).parent_path() / process::ExecutableFileName("kelvane"))
      .string();
}

nbsdk::Result<nlohmann::json> ReadMetadata(const std::string& plugin) {
  std::error_code ec;
  // With an error code passed in, a path that cannot be examined gives false instead of an
  // exception, and gets the same message as a missing file.
  if (!std::filesystem::is_regular_file(plugin, ec)) {
    return nbsdk::Error("The kl plug-in is not installed: there is no executable at " + plugin +
                        ". Set NB_KL_PLUGIN to the plug-in's path.");
  }
  // Taken before the plug-in runs: if the executable is replaced meanwhile, the answer is stored
  // under the old stamp and the next call asks again.
  const nlohmann::json stamp = executableStamp(plugin);
  if (auto cached = cachedMetadata(stamp)) return *cached;
  nbsdk::Result<process::Captured> run = process::Capture(plugin, {"SendMetadata"});
  if (!run) return run.Err();
  if (run->ExitCode != 0) {
    return nbsdk::Error("The plug-in at " + plugin + " did not give its metadata (exit code " +
                        std::to_string(run->ExitCode) + ").");
  }
  nlohmann::json metadata = nlohmann::json::parse(run->Out, nullptr, false);
  // Checked before caching, so only a JSON object is ever stored or returned.
  if (!metadata.is_object()) {
    return nbsdk::Error("The plug-in at " + plugin + " gave metadata that is not a JSON object.");
  }
  keepMetadata(stamp, metadata);
  return metadata;
}

bool DeclaresCommand(const nlohmann::json& metadata, const std::string& name) {
  // A command without an alias reads as having an empty one, so an empty name would otherwise
  // match it.
  if (name.empty()) return false;
  for (const nlohmann::json& c : namespaceCommands(metadata)) {
    if (text(c, "Name") == name || text(c, "Alias") == name) return true;
  }
  return false;
}

void PrintCommandList(const nlohmann::json& metadata, std::ostream& out) {
  const std::vector<nlohmann::json> commands = namespaceCommands(metadata);
  std::size_t width = 0;
  // The width is the longest name, so the subtraction in the padding below cannot wrap. With a
  // longest name of 12, a name of 2 gets 13 spaces and the longest itself gets 3.
  for (const nlohmann::json& c : commands) width = std::max(width, text(c, "Name").size());
  out << "Commands of the plug-in " << text(metadata, "Name") << " " << versionText(metadata)
      << ", namespace " << kNamespace << ":\n";
  for (const nlohmann::json& c : commands) {
    const std::string name = text(c, "Name");
    out << "  " << name << std::string(width - name.size() + 3, ' ') << text(c, "Description")
        << "\n";
  }
  out << "\nUse 'nb " << kNamespace << " COMMAND --help' for the use of a command.\n";
}

int RunKl(const std::string& plugin, const std::vector<std::string>& args, std::ostream& out) {
  nbsdk::Result<nlohmann::json> metadata = ReadMetadata(plugin);
  if (!metadata) {
    failed(out, metadata.Err().Message());
    return 1;
  }
  // The help of one command is the plug-in's, as its own hint says ("nb kl
  // help <command>"), and so is the answer for a command it does not have.
  const bool commandHelp = args.size() > 1 && args[0] == "help";
  if (!commandHelp) {
    if (args.empty() || args[0] == "help" || args[0] == "-h" || args[0] == "--help") {
      PrintCommandList(*metadata, out);
      return 0;
    }
    if (!DeclaresCommand(*metadata, args[0])) {
      failed(out, "'" + args[0] + "' is not a registered command of the " + kNamespace +
                      " namespace. See 'nb " + kNamespace + " help'.");
      return 1;
    }
  }
  out.flush();
  nbsdk::Result<int> code = process::Run(plugin, args);
  if (!code) {
    failed(out, code.Err().Message());
    return 1;
  }
  return *code;
}

int PrintMetadata(const std::string& plugin, std::ostream& out) {
  nbsdk::Result<nlohmann::json> metadata = ReadMetadata(plugin);
  if (!metadata) {
    failed(out, metadata.Err().Message());
    return 1;
  }
  out << metadata->dump(2) << "\n";
  return 0;
}

}  // namespace devhost
