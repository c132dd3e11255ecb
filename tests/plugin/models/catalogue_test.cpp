/*
 * Checks the command catalogue in the three forms it is read in: the plug-in metadata, the command
 * list for the application, and the rendered help text. The fixture installs a translate function
 * and then builds the catalogue, and the tests read the result through free functions such as
 * CLICommands and GetPluginCommandDefinition. Both the translate function and the catalogue are
 * shared by the whole process, so a change of language takes effect in two steps, in that order,
 * and is undone after the test.
 */
#include "plugin/models/catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nimbara-cli-sdk/common/cli/help_template.h"
#include "plugin/i18n/i18n.h"

namespace kelvane::models {
namespace {

// Gives each test an English catalogue, whatever language the machine uses, so that the literal
// texts below hold. SetUp and TearDown both rebuild after changing the translate function; without
// the second rebuild, French texts from the last test could stay behind.
class CatalogueTest : public testing::Test {
 protected:
  void SetUp() override {
    auto en = i18n::initWithLocale("en_US");
    ASSERT_TRUE(en.Ok());
    i18n::SetTranslateFunc(*en);
    BuildCatalogue();
  }
  void TearDown() override {
    i18n::SetTranslateFunc(nullptr);
    BuildCatalogue();
  }

  // The result refers into the catalogue, so use it before the next BuildCatalogue. An unknown
  // name throws, which fails the calling test.
  static const nbsdk::cli::Command& Find(const std::string& name) {
    for (const auto& c : CLICommands())
      if (c.Name == name) return c;
    throw std::runtime_error("no command " + name);
  }

  // ASSERT macros need a function returning void, so a failed rendering is recorded with EXPECT
  // and yields an empty text instead of reading a result that is not there.
  static std::string Help(const std::string& name) {
    auto help = nbsdk::cli::RenderCommandHelp(HelpTemplate(), Find(name));
    EXPECT_TRUE(help.Ok());
    return help.Ok() ? *help : "";
  }
};

TEST_F(CatalogueTest, MetadataCommandsComeInByteOrderWithFlagsConverted) {
  auto commands = GetPluginCommandDefinition();
  std::vector<std::string> names;
  for (const auto& c : commands) names.push_back(c.Name);
  // In byte order '-' (0x2D) comes before 's' (0x73), which puts "cluster-token" ahead of
  // "clusters"; a name also comes before its own extensions, as with "cluster-config" and
  // "cluster-config-rm".
  const std::vector<std::string> want = {"api",
                                         "cluster-config",
                                         "cluster-config-rm",
                                         "cluster-create",
                                         "cluster-get",
                                         "cluster-rm",
                                         "cluster-service-bind",
                                         "cluster-subnet-add",
                                         "cluster-token",
                                         "clusters",
                                         "credentials-set",
                                         "credentials-unset",
                                         "datacenters",
                                         "init",
                                         "machine-types",
                                         "subnets",
                                         "vlans",
                                         "webhook-create",
                                         "worker-add",
                                         "worker-get",
                                         "worker-reboot",
                                         "worker-reload",
                                         "worker-rm",
                                         "workers"};
  EXPECT_EQ(names, want);

  int flags = 0;
  for (const auto& c : commands) {
    EXPECT_EQ(c.Namespace, "kl");
    EXPECT_EQ(c.Alias, "");
    for (const auto& f : c.Flags) {
      ++flags;
      // Flags are sorted into switches and valued ones by name alone, across the commands. A new
      // switch has to be added here, or it is expected to take a value.
      bool boolean = f.Name == "skip-ssl-validation" || f.Name == "f" || f.Name == "hard" ||
                     f.Name == "json" || f.Name == "wait" || f.Name == "merge" ||
                     f.Name == "static-credentials" || f.Name == "keep-kubeconfig" ||
                     f.Name == "no-switch";
      EXPECT_EQ(f.HasValue, !boolean) << c.Name << " " << f.Name;
    }
  }
  EXPECT_EQ(flags, 65);
  // Every command can print its result as JSON, last among its flags, but
  // the credential command, whose output is a document already.
  std::vector<std::string> json;
  // The check for empty comes first because back() on an empty list is undefined, and
  // cluster-token has no flags.
  for (const auto& c : commands)
    if (!c.Flags.empty() && c.Flags.back().Name == "json") json.push_back(c.Name);
  std::vector<std::string> allButToken = want;
  std::erase(allButToken, "cluster-token");
  EXPECT_EQ(json, allButToken);
  // The catalogue itself stays sorted for the command application.
  EXPECT_EQ(CLICommands().front().Name, "api");
  EXPECT_EQ(CLICommands().back().Name, "workers");
}

TEST_F(CatalogueTest, HelpOfClusterRmIsLaidOutByteForByte) {
  // The longest flag, "--keep-kubeconfig", has 17 characters and two spaces follow it, so each
  // usage starts 19 characters after its flag; "-f" is padded with 17 spaces. The lines after the
  // usage and after the options hold four spaces, while the one after the name is empty.
  EXPECT_EQ(Help("cluster-rm"),
            "NAME:\n"
            "    cluster-rm - Delete a cluster\n"
            "\n"
            "    USAGE:\n"
            "       nb kl cluster-rm <name or id>\n"
            "    \n"
            "    OPTIONS:\n"
            "       -f                 Force cluster removal, no user prompt\n"
            "       --wait             Wait until the service has finished the operation\n"
            "       --timeout value    How long to wait at most, such as 90s, 10m or 1h30m; "
            "implies --wait (default 30m)\n"
            "       --keep-kubeconfig  Keep the cluster's merged entries in your kubeconfig\n"
            "       --json             Print the result as JSON\n"
            "    \n");
}

TEST_F(CatalogueTest, FlagUsagesOfOneCommandStartInOneColumn) {
  // Here the longest entry is "--timeout value" with 15 characters, so the column moves to 17: the
  // width is worked out per command.
  EXPECT_EQ(Help("worker-reboot"),
            "NAME:\n"
            "    worker-reboot - Reboot worker node for a cluster\n"
            "\n"
            "    USAGE:\n"
            "       nb kl worker-reboot <cluster name or id> [worker1 worker2 ..]\n"
            "    \n"
            "    OPTIONS:\n"
            "       -f               Force worker reboot, no user prompt\n"
            "       --hard           Perform a hard reboot\n"
            "       --wait           Wait until the service has finished the operation\n"
            "       --timeout value  How long to wait at most, such as 90s, 10m or 1h30m; implies "
            "--wait (default 30m)\n"
            "       --json           Print the result as JSON\n"
            "    \n");
}

TEST_F(CatalogueTest, HelpWithoutFlagsEndsAfterTheUsage) {
  EXPECT_EQ(Help("cluster-token"),
            "NAME:\n"
            "    cluster-token - Print a credential for kubectl to reach a cluster (run by the "
            "kubeconfig that --merge writes)\n"
            "\n"
            "    USAGE:\n"
            "       nb kl cluster-token <name or id>\n"
            "    \n");
}

TEST_F(CatalogueTest, UsageTextsAreKeptExactly) {
  EXPECT_EQ(Find("worker-get").Usage, "nb kl worker <id of worker>");
  EXPECT_EQ(Find("vlans").Usage, "nimbara kl vlans <datacenter>");
  EXPECT_EQ(Find("worker-rm").Usage,
            "nb kl worker-rm <cluster name or id> [worker1 worker2 ..].  If you don't type in a "
            "list of worker ids all the workers will be deleted.");
}

TEST_F(CatalogueTest, TranslatedLocaleReachesHeadingsDescriptionsAndMetadata) {
  auto fr = i18n::initWithLocale("fr_FR");
  ASSERT_TRUE(fr.Ok());
  i18n::SetTranslateFunc(*fr);
  BuildCatalogue();
  const std::string help = Help("cluster-rm");
  // rfind with position 0 can only match at the very start, so this asks whether the help begins
  // with the heading.
  EXPECT_EQ(help.rfind(i18n::T("NAME:"), 0), 0u);
  // Without this, a heading left in English on both sides would pass the check above.
  EXPECT_NE(i18n::T("NAME:"), "NAME:");
  EXPECT_NE(Find("cluster-rm").Description, "Delete a cluster");
  EXPECT_NE(help.find(Find("cluster-rm").Description), std::string::npos);
  EXPECT_NE(Namespaces().front().Description, "Plug-in for the Veltrix Nimbara Kelvane");
}

}  // namespace
}  // namespace kelvane::models
