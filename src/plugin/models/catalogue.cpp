/*
 * Holds the plug-in's command list, its namespace and the help template in one process-wide object
 * that is filled on first use. BuildCatalogue writes that object, and the accessors go through a
 * check that builds it when nobody has yet. Texts are translated while building, so the
 * translation function has to be in place before the first access. GetPluginCommandDefinition
 * sorts the shared list in place and then copies it into the form the plug-in metadata uses.
 */
#include "plugin/models/catalogue.h"

#include <algorithm>

#include "plugin/i18n/i18n.h"

namespace kelvane::models {
namespace {

using nbsdk::cli::Command;
using nbsdk::cli::Flag;

// The English text itself is the argument to T, and the result is stored. A change of language
// therefore shows only after BuildCatalogue has run again.
Flag BoolFlag(const char* name, const char* usage) {
  return Flag{Flag::Kind::Bool, name, i18n::T(usage)};
}
// Numbers and durations are declared with this kind too, so --workers and --timeout are described
// as texts here and nothing checks their format.
Flag StringFlag(const char* name, const char* usage) {
  return Flag{Flag::Kind::String, name, i18n::T(usage)};
}

Flag JSONFlag() {
  return BoolFlag("json", "Print the result as JSON");
}

// The two flags of every command that starts work at the service.
Flag WaitFlag() {
  return BoolFlag("wait", "Wait until the service has finished the operation");
}
Flag TimeoutFlag() {
  // Help text only: neither the 30m default nor the implied --wait is set by this declaration, so
  // a change to either behaviour needs this sentence changed with it.
  return StringFlag("timeout",
                    "How long to wait at most, such as 90s, 10m or 1h30m; implies --wait "
                    "(default 30m)");
}

// Makes one catalogue entry from any number of flags, including none. The flags keep the order in
// which they are passed, which is also the order they have in the metadata.
template <class... FlagArgs>
Command Entry(const char* name, const char* usage, const char* description, FlagArgs&&... flags) {
  Command c;
  c.Name = name;
  // Usage is stored as written, while the description goes through T. Words inside a usage line
  // therefore stay English in every language.
  c.Usage = usage;
  c.Description = i18n::T(description);
  c.Category = "kl";
  // The count is known from the argument pack, so the vector allocates at most once and the
  // temporaries are then moved in rather than copied.
  c.Flags.reserve(sizeof...(flags));
  (c.Flags.push_back(std::forward<FlagArgs>(flags)), ...);
  return c;
}

struct Catalogue {
  std::vector<Command> commands;
  std::vector<nbsdk::plugin::Namespace> namespaces;
  std::string help_template;
  bool built = false;
};

// A function-local static is constructed on the first call, so it does not depend on the
// initialisation order of globals in other source files.
Catalogue& State() {
  static Catalogue catalogue;
  return catalogue;
}

// The read path for the accessors. BuildCatalogue itself must use State instead: built is still
// false while it runs, so calling this from there would recurse without end.
Catalogue& Built() {
  auto& c = State();
  if (!c.built) BuildCatalogue();
  return c;
}

}  // namespace

// A second call replaces the contents but not the vector objects. References from CLICommands stay
// valid, while references to single commands do not, and the order is the declared one again until
// the next sort.
void BuildCatalogue() {
  auto& c = State();
  // Go template syntax, with the headings translated now and embedded as plain text. Each "with"
  // block is left out when its value is empty, so a command without a short name shows no ALIAS
  // section and one without flags no OPTIONS. Inside a block the dot is that value, and inside
  // "range" it is a single flag.
  c.help_template = i18n::T("NAME:") +
                    "\n\t\t{{.Name}} - {{.Description}}{{with .ShortName}}\n\t\t" +
                    i18n::T("ALIAS:") + "\n\t\t   {{.}}{{end}}\n\n\t\t" + i18n::T("USAGE:") +
                    "\n\t\t   {{.Usage}}\n\t\t{{with .Flags}}\n\t\t" + i18n::T("OPTIONS:") +
                    "\n\t\t{{range .}}   {{.}}\n\t\t{{end}}{{end}}\n";

  // Each entry is moved in: a braced list would copy every command, its
  // texts and its flags once more at every start.
  c.commands.clear();
  c.commands.reserve(23);
  const auto add = [&](Command command) { c.commands.push_back(std::move(command)); };
  add(Entry("api", "nb kl api [HOST]", "View or set the service API endpoint",
            BoolFlag("skip-ssl-validation", "Allow insecure SSL certificate"),
            StringFlag("api-version", "Set API version"), JSONFlag()));
  add(Entry("init", "nb kl init", "Initialize authentication tokens",
            StringFlag("host", "View or set the service API endpoint"),
            StringFlag("cluster", "Specify the cluster ID to initialize"),
            StringFlag("u", "Specify the Nimbara user"),
            StringFlag("p", "Specify the Nimbara password"), JSONFlag()));
  add(Entry("cluster-create", "nb kl cluster-create --datacenter <dc> --name <name>",
            "Create a cluster", StringFlag("name", "Cluster name"),
            StringFlag("datacenter", "Data center name"),
            StringFlag("public-vlan", "Public VLAN ID or number"),
            StringFlag("private-vlan", "Private VLAN ID or number"),
            StringFlag("workers", "Number of cluster worker nodes"),
            StringFlag("machine-type", "Machine type of the workers"),
            StringFlag("isolation", "Isolation type: private or public"), WaitFlag(), TimeoutFlag(),
            JSONFlag()));
  // The dependence of several flags on --merge is expressed in their help texts alone; the
  // catalogue accepts them in any combination.
  add(Entry(
      "cluster-config", "nb kl cluster-config <name or id>",
      "Download configuration files for a cluster",
      BoolFlag("merge", "Merge the configuration into your kubeconfig and switch to its context"),
      BoolFlag("static-credentials",
               "With --merge, write the bundle's fixed credentials instead of a command that "
               "renews them, for machines without nb"),
      StringFlag("context", "With --merge, the name of the merged cluster, user and context"),
      BoolFlag("no-switch", "With --merge, leave the current context as it is"),
      StringFlag("kubeconfig",
                 "With --merge, the kubeconfig to merge into, created when missing; - prints a "
                 "kubeconfig of this cluster alone instead"),
      JSONFlag()));
  // According to its description, merged kubeconfigs run this command, so files already written
  // would still ask for the old name after a rename. It declares no flags, which leaves Flags
  // empty.
  add(Entry("cluster-token", "nb kl cluster-token <name or id>",
            "Print a credential for kubectl to reach a cluster (run by the kubeconfig that "
            "--merge writes)"));
  add(Entry("cluster-get", "nb kl cluster-get <name or id>", "View details for a cluster",
            JSONFlag()));
  add(Entry("clusters", "nb kl clusters", "View details for all clusters", JSONFlag()));
  add(Entry("cluster-config-rm", "nb kl cluster-config-rm <name or id>",
            "Remove a cluster's merged entries from your kubeconfig", JSONFlag()));
  add(Entry("cluster-rm", "nb kl cluster-rm <name or id>", "Delete a cluster",
            BoolFlag("f", "Force cluster removal, no user prompt"), WaitFlag(), TimeoutFlag(),
            BoolFlag("keep-kubeconfig", "Keep the cluster's merged entries in your kubeconfig"),
            JSONFlag()));
  add(Entry("cluster-service-bind",
            "nb kl cluster-service-bind <cluster ID> <namespace> <service instance name or ID>",
            "Bind a Nimbara service to a Kubernetes namespace", JSONFlag()));
  add(Entry("worker-add", "nb kl worker-add <cluster name or id> <number to add>",
            "Add a worker node to a cluster", WaitFlag(), TimeoutFlag(), JSONFlag()));
  add(Entry("workers", "nb kl workers <cluster name or id>", "List worker nodes for a cluster",
            JSONFlag()));
  add(Entry("worker-get", "nb kl worker <id of worker>", "Get a worker node", JSONFlag()));
  add(Entry("worker-reboot", "nb kl worker-reboot <cluster name or id> [worker1 worker2 ..]",
            "Reboot worker node for a cluster",
            BoolFlag("f", "Force worker reboot, no user prompt"),
            BoolFlag("hard", "Perform a hard reboot"), WaitFlag(), TimeoutFlag(), JSONFlag()));
  add(Entry("worker-reload", "nb kl worker-reload <cluster name or id> [worker1 worker2 ..]",
            "Reload worker node for a cluster",
            BoolFlag("f", "Force worker reload, no user prompt"), WaitFlag(), TimeoutFlag(),
            JSONFlag()));
  add(Entry("worker-rm",
            "nb kl worker-rm <cluster name or id> [worker1 worker2 ..].  If you don't type in a "
            "list of worker ids all the workers will be deleted.",
            "Remove worker for a given cluster",
            BoolFlag("f", "Force worker removal, no user prompt"), WaitFlag(), TimeoutFlag(),
            JSONFlag()));
  add(Entry("datacenters", "nb kl datacenters", "List data centers", JSONFlag()));
  add(Entry("machine-types", "nb kl machine-types <datacenter>", "List data center machine types",
            JSONFlag()));
  add(Entry("vlans", "nimbara kl vlans <datacenter>", "List of valid VLANs for given datacenter",
            JSONFlag()));
  add(Entry("subnets", "nimbara kl subnets",
            "List of existing subnets in a provided Ferrane account", JSONFlag()));
  add(Entry("cluster-subnet-add", "nimbara kl cluster-subnet-add <cluster name or id> <subnet id>",
            "Make an existing subnets in a provided Ferrane account available to a cluster",
            JSONFlag()));
  // The default level named in the help repeats DefaultWebhookLevel in configuration.h; the two
  // have to be changed together.
  add(Entry(
      "webhook-create",
      "nb kl webhook-create --cluster <cluster> --type <type> --url <url> --level <level>",
      "Register a webhook", StringFlag("cluster", "Cluster name or id"),
      StringFlag("type", "Webhook type, only 'slack' is supported for now"),
      StringFlag("url", "Webhook URL"),
      StringFlag("level", "Notification level, 'Normal' or 'Warning', 'Warning' as the default"),
      JSONFlag()));
  // Both flag names are spelled like ConfigFerraneUserFlag and ConfigFerraneAPIFlag in
  // configuration.h, and should stay equal to them.
  add(Entry("credentials-set", "nimbara kl credentials-set",
            "Store account credentials for commands that interact with Ferrane",
            StringFlag("ferrane-username", "Required, ferrane acount username"),
            StringFlag("ferrane-api-key", "Required, Ferrane account API key"), JSONFlag()));
  add(Entry("credentials-unset", "nimbara kl credentials-unset",
            "Remove previously stored account credentials", JSONFlag()));

  // The same "kl" that Entry puts into Category, which becomes each metadata command's Namespace;
  // a rename has to cover both places.
  c.namespaces = {{"kl", i18n::T("Plug-in for the Veltrix Nimbara Kelvane")}};
  // Set last, so that if building throws, the next access starts over instead of returning a
  // half-filled list.
  c.built = true;
}

std::vector<Command>& CLICommands() {
  return Built().commands;
}
const std::vector<nbsdk::plugin::Namespace>& Namespaces() {
  return Built().namespaces;
}
const std::string& HelpTemplate() {
  return Built().help_template;
}

// Names compare byte by byte, and a hyphen comes before any letter: "cluster-token" sorts ahead of
// "clusters", and "worker-rm" ahead of "workers". Entries move within the caller's vector, so a
// reference or index taken before may denote another command afterwards.
void NameSorter::Sort() {
  const auto byName = [](const Command& a, const Command& b) { return a.Name < b.Name; };
  // The metadata sorts the catalogue on every call; after the first there is
  // nothing to move.
  if (!std::is_sorted(commands_.begin(), commands_.end(), byName))
    std::sort(commands_.begin(), commands_.end(), byName);
}

std::vector<nbsdk::plugin::Command> GetPluginCommandDefinition() {
  auto& commands = CLICommands();
  NameSorter(commands).Sort();
  std::vector<nbsdk::plugin::Command> out;
  out.reserve(commands.size());
  // Copies the texts out, since the catalogue has to stay intact for later calls and for the
  // command application.
  for (const auto& c : commands) {
    nbsdk::plugin::Command m;
    m.Namespace = c.Category;
    m.Name = c.Name;
    m.Description = c.Description;
    m.Usage = c.Usage;
    // The last value tells whether the flag is other than a Bool: false for json, true for
    // timeout.
    for (const auto& f : c.Flags) m.Flags.push_back({f.Name, f.Usage, !f.IsBool()});
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace kelvane::models
