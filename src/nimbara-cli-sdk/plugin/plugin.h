#pragma once

// What a plug-in tells the host CLI about itself, and the interface every
// plug-in implements.

#include <string>
#include <vector>

namespace nbsdk::plugin {

class PluginContext;

struct VersionType {
  int Major = 0;
  int Minor = 0;
  int Build = 0;

  // "%d.%d.%d"
  std::string String() const;
  friend bool operator==(const VersionType&, const VersionType&) = default;
};

struct Namespace {
  std::string Name;
  std::string Description;
};

struct Flag {
  std::string Name;
  std::string Description;
  bool HasValue = false;
};

// A command as the host CLI registers it.
struct Command {
  std::string Namespace;
  std::string Name;
  std::string Alias;
  std::string Description;
  std::string Usage;
  std::vector<Flag> Flags;

  // Namespace and name joined by a blank, trimmed ("kl clusters").
  std::string FullName() const;
  // The full name, then namespace and alias when there is an alias.
  std::vector<std::string> FullNames() const;
};

struct PluginMetadata {
  std::string Name;
  VersionType Version;
  VersionType MinCliVersion;
  std::vector<Namespace> Namespaces;
  std::vector<Command> Commands;
};

// The compact JSON the host reads: every key always present, in field order.
std::string MetadataJSON(const PluginMetadata& metadata);

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual PluginMetadata GetMetadata() = 0;
  // Runs one command; `args` are the arguments after the program path.
  virtual void Run(PluginContext& context, const std::vector<std::string>& args) = 0;
};

}  // namespace nbsdk::plugin
