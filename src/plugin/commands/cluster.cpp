#include <algorithm>
#include <filesystem>
#include <iostream>
#include <random>

#include "nimbara-cli-sdk/common/envvars/envvars.h"
#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"
#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "nimbara-cli-sdk/nimbara/terminal/control_escapes.h"
#include "nimbara-cli-sdk/nimbara/trace/trace.h"
#include "plugin/commands/exec_credential.h"
#include "plugin/commands/handlers.h"
#include "plugin/commands/json_output.h"
#include "plugin/commands/output.h"
#include "plugin/commands/shell_line.h"
#include "plugin/commands/utils.h"
#include "plugin/commands/wait.h"
#include "plugin/i18n/i18n.h"
#include "plugin/resources/configuration/configuration.h"
#include "plugin/resources/pellor/kube_config_merge.h"
#include "plugin/resources/pellor/merge_record.h"
#include "plugin/resources/pellor/output_file.h"
#include "plugin/resources/pellor/pellor.h"

namespace kelvane::commands {

namespace cfg = resources::configuration;
using nbsdk::strfmt::Sprintf;
using nbsdk::terminal::EntityNameColor;
using resources::pellor::MergedCluster;
using resources::pellor::MergeRecord;
using resources::pellor::PellorEndpoint;

// Escapes the value, which may come from the service, so that control characters in it cannot act
// on the terminal or break the line. Label and tabs are not escaped, so pass only fixed texts
// there.
std::string FieldLine(std::string_view label, std::string_view tabs, std::string_view value) {
  return EntityNameColor(label) + std::string(tabs) +
         nbsdk::terminal::EscapeControls(Dash(value), nbsdk::terminal::TextShape::Line);
}

std::string JSONLine(std::string_view json) {
  return nbsdk::terminal::EscapeControls(json, nbsdk::terminal::TextShape::Line);
}

namespace {

// The first positional argument, or the run ends with "Cluster ID is required".
std::string clusterArgument(const Context& c, UI& ui) {
  if (c.Args().empty()) FailWithMissing("Cluster ID is required", c, ui);
  return c.Args()[0];
}

void listClusters(PellorEndpoint& endpoint, UI& ui) {
  // The array is built in full before printing, so a listing that fails midway leaves no
  // half-written JSON on the output.
  if (JSONOutput()) {
    JSONList list;
    SucceedOrFail(
        endpoint.EachCluster([&](const lib::Cluster& cluster) { list.Add(RecordJSON(cluster)); }),
        ui);
    PrintJSON(ui, std::move(list).Text());
    return;
  }
  ui.Say("%s", "Listing clusters...");
  // The rows are made as the clusters arrive; the list itself is never held.
  auto table = ui.Table({"Name", "ID", "State", "Created", "Workers"});
  SucceedOrFail(endpoint.EachCluster([&](const lib::Cluster& cluster) {
    const std::string workers = std::to_string(cluster.WorkerCount);
    table->Add({DashView(cluster.Name), DashView(cluster.ID), DashView(cluster.State),
                DashView(cluster.CreatedDate), workers});
  }),
                ui);
  ui.Ok();
  table->Print();
}

void getCluster(const Context& c, PellorEndpoint& endpoint, UI& ui) {
  const std::string id = clusterArgument(c, ui);
  // JSON mode returns before the progress lines, which would make the output unparsable.
  if (JSONOutput()) {
    PrintJSON(ui, JSONText(RecordJSON(ValueOrFail(endpoint.GetCluster(id), ui))));
    return;
  }
  ui.Say("Retrieving cluster %s...", EntityNameColor(id));
  const auto cluster = ValueOrFail(endpoint.GetCluster(id), ui);
  ui.Ok();
  // The tabs bring each value to column 16 with stops every 8: "Name:" is 5 wide and needs two,
  // "Created:" is 8 wide and needs one.
  ui.Say("%s", FieldLine("Name:", "\t\t", cluster.Name));
  ui.Say("%s", FieldLine("ID:", "\t\t", cluster.ID));
  ui.Say("%s", FieldLine("Created:", "\t", cluster.CreatedDate));
  ui.Say("%s", FieldLine("State:", "\t\t", cluster.State));
  ui.Say("%s", FieldLine("Master URL:", "\t", cluster.ServerURL));
  ui.Say("%s", FieldLine("Ingress host:", "\t", cluster.IngressHostname));
  ui.Say("%s", FieldLine("Ingress secret:", "\t", cluster.IngressSecretName));
  ui.Say("%s", FieldLine("Workers:", "\t", std::to_string(cluster.WorkerCount)));
}

// A look at the cluster `ref` until it is "normal".
WaitState clusterDeployed(PellorEndpoint& endpoint, const std::string& ref) {
  const auto cluster = endpoint.GetCluster(ref);
  // A lookup error says nothing about the cluster itself, so it is Unanswered, not Failed.
  if (!cluster) return WaitState::Unanswered(cluster.Err().Message());
  const std::string& state = cluster->State;
  if (state == "normal") return WaitState::Done(state);
  if (FailedState(state))
    return WaitState::Failed(state, Sprintf("Cluster %s ended in state %s.", ref, state));
  return WaitState::Going(state);
}

// A look at the cluster list until the cluster with this id is not in it.
WaitState clusterGone(PellorEndpoint& endpoint, const std::string& id, const std::string& ref) {
  // Unset means the id was not listed; an empty text means it was listed without a state, which is
  // reported below as "removing".
  std::optional<std::string> state;
  const auto failure = endpoint.EachCluster([&](const lib::Cluster& cluster) {
    if (cluster.ID == id) state = cluster.State;
  });
  // Must precede the test for an unset state: a listing that broke off before reaching the cluster
  // would otherwise count as a removal.
  if (failure) return WaitState::Unanswered(failure->Message());
  if (!state) return WaitState::Done("removed");
  if (FailedState(*state))
    return WaitState::Failed(*state, Sprintf("Cluster %s ended in state %s.", ref, *state));
  return WaitState::Going(state->empty() ? "removing" : *state);
}

// The folders downloads were unpacked into, by name.
std::vector<std::string> folderNames(const std::string& base) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(nbsdk::file_helpers::PathFromUTF8(base), ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    const std::string name = nbsdk::file_helpers::UTF8FromPath(it->path().filename());
    // A leading dot is a download still being unpacked.
    if (!name.starts_with(".") && it->is_directory(kind) && !it->is_symlink(kind))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string clustersFolder(PluginContext& context) {
  return Sprintf("%s/clusters", context.PluginDirectory());
}

// What taking a cluster's merged entries out of the kubeconfigs did: the
// sentences for the closing line, the kubeconfigs that could not be cleaned
// (each said on a line of its own) and the JSON of both.
struct Cleanup {
  std::vector<std::string> sentences;
  std::vector<std::string> problems;
  nlohmann::ordered_json kubeconfigs = nlohmann::ordered_json::array();
};

// Takes the entries each recorded merge of `merged` wrote out of its
// kubeconfig. A kubeconfig that does not read, or no longer holds them, is a
// problem to mention, never a failure: the cluster's removal goes on.
void removeMergedEntries(const MergedCluster& merged, Cleanup& cleanup) {
  for (const auto& entries : merged.merges) {
    const auto removed =
        resources::pellor::RemoveMergedEntries(entries.file, entries.name, entries.server);
    if (!removed) {
      cleanup.problems.push_back(
          i18n::T("The kubeconfig {{.File}} was not cleaned up: {{.Error}}",
                  {{"File", entries.file}, {"Error", removed.Err().Message()}}));
      continue;
    }
    if (!removed->removed) {
      cleanup.problems.push_back(
          i18n::T("The kubeconfig {{.File}} no longer holds the entries {{.Name}}; it was left "
                  "as it is.",
                  {{"File", entries.file}, {"Name", entries.name}}));
      continue;
    }
    cleanup.sentences.push_back(
        i18n::T("Removed the context, cluster and user {{.Name}} from {{.File}}.",
                {{"Name", EntityNameColor(entries.name)}, {"File", entries.file}}));
    if (removed->currentUnset)
      cleanup.sentences.push_back(i18n::T("The current context was {{.Name}} and is now unset.",
                                          {{"Name", EntityNameColor(entries.name)}}));
    cleanup.kubeconfigs.push_back({{"file", entries.file},
                                   {"context", entries.name},
                                   {"cluster", entries.name},
                                   {"user", entries.name},
                                   {"currentContextUnset", removed->currentUnset}});
  }
}

void sayCleanup(UI& ui, const Cleanup& cleanup) {
  for (const std::string& problem : cleanup.problems) ui.Warn("%s", problem);
  std::string line;
  for (const std::string& sentence : cleanup.sentences)
    line += (line.empty() ? "" : " ") + sentence;
  if (!line.empty()) ui.Say("%s", line);
}

void saveRecord(const MergeRecord& record, PluginContext& context, UI& ui) {
  // The kubeconfig is already as it should be; only a later cleanup would
  // miss what is not recorded.
  auto failure = record.Save();
  if (!failure) return;
  const std::string line =
      i18n::T("Could not keep a record of the merge in {{.Folder}}: {{.Error}}",
              {{"Folder", context.PluginDirectory()}, {"Error", failure->Message()}});
  // Standard output is the document under --json.
  if (!JSONOutput()) return ui.Warn("%s", line);
  std::cerr << line << '\n';
  std::cerr.flush();
}

void removeCluster(const Context& c, PellorEndpoint& endpoint, UI& ui, PluginContext& context) {
  const std::string id = clusterArgument(c, ui);
  const auto wait = RequestedWait(c, ui);
  ConfirmOperation(Sprintf("Remove the cluster? [%s]", id), c, ui);
  // The list shows ids; a name given here is looked up once, before it goes.
  // The document names the cluster both ways, which only the service knows.
  std::optional<lib::Cluster> cluster;
  if (wait || JSONOutput()) cluster = ValueOrFail(endpoint.GetCluster(id), ui);
  MergeRecord record = MergeRecord::Load(context.PluginDirectory());
  const std::string base = clustersFolder(context);
  // A download is unpacked under the cluster's name or id as the user typed
  // it, so both are needed to find it; the record knows them for a merged
  // cluster, the service for one only downloaded.
  const std::vector<std::string> unpacked = folderNames(base);
  if (!cluster && !unpacked.empty() && !record.Find(id)) {
    if (auto found = endpoint.GetCluster(id)) cluster = *found;
  }
  const std::string clusterID = cluster ? cluster->ID : id;
  SayProgress(ui, Sprintf("Removing cluster %s...", id));
  SucceedOrFail(endpoint.RemoveCluster(id), ui);
  OkUnlessJSON(ui);

  Cleanup cleanup;
  const MergedCluster* merged = record.Find(cluster ? cluster->ID : id);
  std::optional<MergedCluster> forgotten;
  if (merged && !GetFlag("keep-kubeconfig", c)) {
    removeMergedEntries(*merged, cleanup);
    forgotten = *merged;
  }
  std::vector<std::string> names = {id};
  if (cluster) names.insert(names.end(), {cluster->ID, cluster->Name});
  if (merged) names.insert(names.end(), {merged->id, merged->name});
  nlohmann::ordered_json folders = nlohmann::ordered_json::array();
  for (const std::string& name : unpacked) {
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    const std::string folder = Sprintf("%s/%s", base, name);
    // It holds the cluster's credentials, which outlive it otherwise.
    resources::pellor::RemoveTree(folder);
    cleanup.sentences.push_back(
        i18n::T("Removed the folder {{.Folder}}.", {{"Folder", SystemPath(folder)}}));
    folders.push_back(SystemPath(folder));
  }
  if (forgotten) {
    record.Forget(forgotten->id);
    saveRecord(record, context, ui);
  }

  if (wait) {
    WaitUntil(ui, "removal of cluster " + id, *wait,
              [&] { return clusterGone(endpoint, clusterID, id); });
  }
  if (JSONOutput()) {
    nlohmann::ordered_json shown = {{"id", cluster->ID}, {"name", cluster->Name}};
    if (!cleanup.kubeconfigs.empty()) shown["removedFromKubeconfigs"] = cleanup.kubeconfigs;
    if (!cleanup.problems.empty()) shown["kubeconfigProblems"] = cleanup.problems;
    if (!folders.empty()) shown["removedFolders"] = folders;
    PrintJSON(ui, JSONText(shown));
    return;
  }
  sayCleanup(ui, cleanup);
}

void removeMergedConfig(const Context& c, UI& ui, PluginContext& context) {
  const std::string id = clusterArgument(c, ui);
  MergeRecord record = MergeRecord::Load(context.PluginDirectory());
  const MergedCluster* merged = record.Find(id);
  Cleanup cleanup;
  if (merged) {
    removeMergedEntries(*merged, cleanup);
    const std::string clusterID = merged->id;
    record.Forget(clusterID);
    saveRecord(record, context, ui);
  }
  if (JSONOutput()) {
    nlohmann::ordered_json shown = {{"cluster", id},
                                    {"removedFromKubeconfigs", cleanup.kubeconfigs}};
    if (!cleanup.problems.empty()) shown["kubeconfigProblems"] = cleanup.problems;
    PrintJSON(ui, JSONText(shown));
    return;
  }
  if (!merged)
    ui.Say("%s", i18n::T("Nothing of cluster {{.Cluster}} is merged into a kubeconfig.",
                         {{"Cluster", EntityNameColor(id)}}));
  sayCleanup(ui, cleanup);
}

// True when `command` is a file on PATH that can be run, as kubectl looks.
bool onPath(const std::string& command) {
  const std::string list = nbsdk::envvars::Get("PATH");
  const char separator = KubeConfigListSeparator();
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(separator, start);
    if (end == std::string::npos) end = list.size();
    const std::string dir = end > start ? list.substr(start, end - start) : ".";
    if (Runnable(
            nbsdk::file_helpers::UTF8FromPath(nbsdk::file_helpers::PathFromUTF8(dir) / command)))
      return true;
    start = end + 1;
  }
  return false;
}

// Where a download goes that is not to stay on the disk.
std::string scratchFolder(PluginContext& context) {
  static std::mt19937 engine{std::random_device{}()};
  return Sprintf("%s/.kubeconfig-out-%d", context.PluginDirectory(),
                 std::uniform_int_distribution<int>(0, 999999)(engine));
}

class RemoveFolderOnExit {
 public:
  explicit RemoveFolderOnExit(std::string path) : path_(std::move(path)) {}
  ~RemoveFolderOnExit() { resources::pellor::RemoveTree(path_); }
  RemoveFolderOnExit(const RemoveFolderOnExit&) = delete;
  RemoveFolderOnExit& operator=(const RemoveFolderOnExit&) = delete;

 private:
  std::string path_;
};

void configureCluster(const Context& c, PellorEndpoint& endpoint, UI& ui, PluginContext& context) {
  const std::string id = clusterArgument(c, ui);
  const bool merge = GetFlag("merge", c);
  const std::string contextFlag = GetRequiredString("context", "", c, ui);
  const std::string kubeconfigFlag = GetRequiredString("kubeconfig", "", c, ui);
  for (const auto& [flag, given] :
       {std::pair{"static-credentials", GetFlag("static-credentials", c)},
        std::pair{"context", !contextFlag.empty()}, std::pair{"no-switch", GetFlag("no-switch", c)},
        std::pair{"kubeconfig", !kubeconfigFlag.empty()}}) {
    if (given && !merge) FailWithError(Sprintf("The --%s flag goes with --merge.", flag), ui);
  }
  const bool toOutput = kubeconfigFlag == "-";
  if (toOutput && JSONOutput())
    FailWithError("With --kubeconfig -, the kubeconfig is the output: it does not go with --json.",
                  ui);
  const bool switchContext = !GetFlag("no-switch", c);
  if (toOutput && !switchContext)
    FailWithError(
        "With --kubeconfig -, there is no current context to leave: it does not go with "
        "--no-switch.",
        ui);
  // The kubeconfig's own progress lines would be mixed into it.
  const bool quiet = JSONOutput() || toOutput;
  if (!quiet) ui.Say("Downloading cluster config for %s", EntityNameColor(id));
  // A merge names its entries after the cluster, whichever way it was
  // named here, so that merging it again replaces them.
  std::optional<lib::Cluster> cluster;
  std::string target, entryName;
  MergeRecord record = MergeRecord::Load(context.PluginDirectory());
  if (merge) {
    cluster = ValueOrFail(endpoint.GetCluster(id), ui);
    entryName = contextFlag.empty()
                    ? resources::pellor::MergedEntryName(context.AccountID(), cluster->Name)
                    : contextFlag;
    if (!toOutput) {
      // A relative path made absolute, so that the record finds it again
      // from any folder. One from the root stays as written: on Windows it
      // names no drive, and means the current one.
      std::error_code ec;
      const std::string named =
          kubeconfigFlag.empty() ? resources::pellor::UserKubeConfigPath() : kubeconfigFlag;
      const std::filesystem::path given = nbsdk::file_helpers::PathFromUTF8(named);
      target = named;
      if (!given.has_root_directory()) {
        const std::filesystem::path absolute = std::filesystem::absolute(given, ec);
        if (!ec) target = nbsdk::file_helpers::UTF8FromPath(absolute);
      }
      // Refused before the download, so that a wrong name costs nothing.
      if (!record.Wrote(target, entryName))
        SucceedOrFail(resources::pellor::CheckEntryNameFree(target, entryName), ui);
    }
  }
  const std::string scratch = toOutput ? scratchFolder(context) : "";
  const RemoveFolderOnExit dropScratch(scratch);
  const std::string base = toOutput ? scratch + "/clusters" : clustersFolder(context);
  const std::string path = ValueOrFail(endpoint.StoreKubeConfig(id, base), ui);
  if (!quiet) ui.Ok();
  // The file lies directly in the cluster's folder.
  const auto document = [&](const std::string& mergedInto, const std::string& mergedContext) {
    nlohmann::ordered_json shown = {
        {"folder", SystemPath(path.substr(0, path.rfind('/')))},
        {"kubeconfig", SystemPath(path)},
        {"mergedInto", mergedInto},
        {"context", mergedContext},
    };
    if (merge) {
      shown["entries"] = entryName;
      shown["switched"] = switchContext;
    }
    PrintJSON(ui, JSONText(shown));
  };
  if (merge) {
    // By default kubectl asks the host CLI for a fresh token on every call,
    // so the entry outlives the bundle's credentials; the host CLI must then
    // be on kubectl's PATH. Its argument is the cluster's name whichever way
    // it was named here, so both merges write the same entry, and the name
    // is what the command's messages show.
    std::optional<resources::pellor::ExecUser> exec;
    if (!GetFlag("static-credentials", c)) {
      exec = resources::pellor::ExecUser{
          kExecCredentialV1,
          "nb",
          {"kl", kClusterTokenCommand, cluster->Name},
          i18n::T("kubectl asks the Nimbara CLI for this cluster's credentials: install nb with "
                  "its kl plug-in, put nb on your PATH and log in with 'nb login'.")};
      // kubectl would only say so at its first call, in its own words.
      if (!onPath(HostCommandFile())) {
        std::cerr << i18n::T(
                         "Warning: {{.Command}} is not on your PATH, so kubectl will not "
                         "find the command that gives it this cluster's credentials; put it "
                         "there, or merge with --static-credentials.",
                         {{"Command", HostCommandFile()}})
                  << '\n';
        std::cerr.flush();
      }
    }
    if (toOutput) {
      const std::string text =
          ValueOrFail(resources::pellor::StandaloneKubeConfig(path, entryName, exec), ui);
      ui.Writer() << text;
      return;
    }
    const MergedCluster* before = record.Find(cluster->ID);
    std::optional<resources::pellor::MergedEntries> replaced;
    if (before) {
      for (const auto& entries : before->merges)
        if (entries.file == target && entries.name != entryName) replaced = entries;
    }
    const auto merged = ValueOrFail(
        resources::pellor::MergeKubeConfig(path, target, entryName, exec,
                                           record.Wrote(target, entryName), switchContext),
        ui);
    // An earlier merge under another name (the cluster was renamed, or
    // merged with another --context) would leave a second context for it.
    if (replaced)
      (void)resources::pellor::RemoveMergedEntries(target, replaced->name, replaced->server);
    record.Add(cluster->ID, cluster->Name, {merged.file, entryName, merged.server});
    saveRecord(record, context, ui);
    if (JSONOutput()) return document(merged.file, merged.context);
    if (!switchContext) {
      ui.Say("%s", i18n::T("Cluster {{.Cluster}} merged into {{.File}} as the context "
                           "{{.Context}}. The current context is unchanged.",
                           {{"Cluster", EntityNameColor(id)},
                            {"File", merged.file},
                            {"Context", EntityNameColor(entryName)}}));
      return;
    }
    ui.Say(
        "%s",
        i18n::T(
            "Cluster {{.Cluster}} merged into {{.File}}. The current context is now {{.Context}}.",
            {{"Cluster", EntityNameColor(id)},
             {"File", merged.file},
             {"Context", EntityNameColor(merged.context)}}));
    return;
  }
  // JSON carries any path intact, so only the export line can refuse one.
  if (JSONOutput()) return document("", "");
  const std::string line = ValueOrFail(KubeConfigLine(path), ui);
  ui.Say("%s", i18n::T("Cluster {{.Cluster}} configured successfully. Export environment "
                       "variables to start using Kubernetes.",
                       {{"Cluster", EntityNameColor(id)}}));
  ui.Say("%s", "");
  nbsdk::trace::Logger().Printf("Current OS version detected: %s", OperatingSystemName());
  ui.Say("%s", nbsdk::terminal::CommandColor(line));
}

void createCluster(const Context& c, PellorEndpoint& endpoint, UI& ui,
                   const std::string& machineType, bool paid) {
  SayProgress(ui, "Creating cluster...");
  const auto wait = RequestedWait(c, ui);
  lib::ClusterConfig config;
  if (paid) {
    nbsdk::trace::Logger().Println("Account is paid, VLAN and data center will be sent in request");
    config.PublicVlan = GetRequiredString("public-vlan", "", c, ui);
    config.PrivateVlan = GetRequiredString("private-vlan", "", c, ui);
    config.DataCenter = GetRequiredString("datacenter", std::nullopt, c, ui);
  }
  config.Name = GetRequiredString("name", std::nullopt, c, ui);
  config.WorkerNum = GetRequiredInt("workers", cfg::DefaultWorkerNum, c, ui);
  config.Isolation = GetRequiredString("isolation", cfg::DefaultIsolation, c, ui);
  config.MachineType = machineType;
  config.Billing = cfg::DefaultBilling;
  SucceedOrFail(endpoint.CreateCluster(config), ui);
  OkUnlessJSON(ui);
  if (wait) {
    WaitUntil(ui, "cluster " + config.Name, *wait,
              [&] { return clusterDeployed(endpoint, config.Name); });
  }
  // The reply to a create holds nothing: the new cluster's id and the rest
  // are in its record.
  if (JSONOutput())
    PrintJSON(ui, JSONText(RecordJSON(ValueOrFail(endpoint.GetCluster(config.Name), ui))));
}

void addSubnet(const Context& c, PellorEndpoint& endpoint, UI& ui) {
  if (c.Args().size() != 2) FailWithUsage(c, ui);
  SayProgress(ui, "Adding subnet to cluster...");
  SucceedOrFail(endpoint.AddClusterSubnet(c.Args()[0], c.Args()[1]), ui);
  OkUnlessJSON(ui);
  if (!JSONOutput()) return;
  // The cluster may have been named by its name: the document gives its id too.
  const auto cluster = ValueOrFail(endpoint.GetCluster(c.Args()[0]), ui);
  PrintJSON(ui, JSONText({{"clusterID", cluster.ID},
                          {"clusterName", cluster.Name},
                          {"subnetID", c.Args()[1]}}));
}

}  // namespace

void Cluster::Run(const nbsdk::cli::Context& c) {
  AssertConfigured(context_, ui_);
  const std::string machineType =
      GetRequiredString("machine-type", cfg::DefaultMachineType, c, ui_);
  const bool paid = !machineType.empty() && machineType != cfg::DefaultMachineType;
  PellorEndpoint endpoint = resources::pellor::GetPellorEndpoint(context_, "", "");

  const std::string& name = c.command().Name;
  if (name == "clusters") {
    listClusters(endpoint, ui_);
  } else if (name == "cluster-get") {
    getCluster(c, endpoint, ui_);
  } else if (name == "cluster-rm") {
    removeCluster(c, endpoint, ui_, context_);
  } else if (name == "cluster-config-rm") {
    removeMergedConfig(c, ui_, context_);
  } else if (name == "cluster-config") {
    configureCluster(c, endpoint, ui_, context_);
  } else if (name == "cluster-create") {
    createCluster(c, endpoint, ui_, machineType, paid);
  } else if (name == "cluster-subnet-add") {
    addSubnet(c, endpoint, ui_);
  }
}

}  // namespace kelvane::commands
