#pragma once

// The one list of the plug-in's commands, the namespace it adds to the host
// and the template of a command's help. Built once at start, after the
// translations are in place, so it holds translated texts.

#include <string>
#include <vector>

#include "nimbara-cli-sdk/common/cli/command.h"
#include "nimbara-cli-sdk/plugin/plugin.h"

namespace kelvane::models {

// Builds (or rebuilds) the catalogue, namespaces and help template with the
// current translation function.
void BuildCatalogue();

// The catalogue entries, 22 of them, in declared order until
// GetPluginCommandDefinition sorts them by name.
std::vector<nbsdk::cli::Command>& CLICommands();
const std::vector<nbsdk::plugin::Namespace>& Namespaces();
const std::string& HelpTemplate();

// The metadata commands for the whole catalogue, by name in byte order. Sorts
// CLICommands in place, so the command application sees the same order.
std::vector<nbsdk::plugin::Command> GetPluginCommandDefinition();

// Orders catalogue entries by name.
class NameSorter {
 public:
  explicit NameSorter(std::vector<nbsdk::cli::Command>& commands) : commands_(commands) {}
  size_t Len() const { return commands_.size(); }
  bool Less(size_t i, size_t j) const { return commands_[i].Name < commands_[j].Name; }
  void Swap(size_t i, size_t j) { std::swap(commands_[i], commands_[j]); }
  void Sort();

 private:
  std::vector<nbsdk::cli::Command>& commands_;
};

}  // namespace kelvane::models
