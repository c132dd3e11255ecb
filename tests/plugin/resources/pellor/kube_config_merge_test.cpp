/*
 * Checks how a cluster's downloaded configuration is merged into the user's kubeconfig, how the
 * merged entries are taken out again, and which kubeconfig path is used. A typical test writes a
 * bundle and perhaps an existing kubeconfig into a temporary directory, calls MergeKubeConfig, and
 * reads the file back as YAML or as plain bytes. Bundles are made from one base text by replacing
 * parts of it. The merged cluster, context and user all carry one given name, and a refused merge
 * has to leave the kubeconfig byte for byte as it was.
 */
#include "plugin/resources/pellor/kube_config_merge.h"

#include <gmock/gmock.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/os.h"
#include "support/process.h"

namespace kelvane::resources::pellor {
namespace {

namespace fs = std::filesystem;
using testsupport::U8Path;
using testsupport::U8String;

// Binary mode keeps line ends as they are on disk, which the byte comparisons rely on. A file that
// cannot be opened reads as an empty text, so tests check existence separately where it matters.
std::string readFile(const std::string& path) {
  std::ifstream in(U8Path(path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
// Missing parent folders are made and an existing file is overwritten. The stream is a temporary
// that closes at the end of its statement, so the text is in the file before the caller goes on.
void writeFile(const std::string& path, const std::string& text) {
  fs::create_directories(U8Path(path).parent_path());
  std::ofstream(U8Path(path), std::ios::binary) << text;
}

// A cluster's configuration as the service's bundle carries it.
constexpr const char* kClusterConfig = R"(apiVersion: v1
kind: Config
clusters:
- name: alpha
  cluster:
    certificate-authority: ca-ams01-alpha.pem
    server: https://127.0.0.1:30000
contexts:
- name: alpha
  context:
    cluster: alpha
    user: "user@example.com"
    namespace: default
current-context: alpha
users:
- name: "user@example.com"
  user:
    token: t0ken
)";

constexpr const char* kName = "nb-kl_acc-1_alpha";

// The credential command for merges that should not store the bundle's token. The cluster is the
// last argument, which one test below replaces through args.back().
const ExecUser kExec{
    "client.authentication.k8s.io/v1", "nb", {"kl", "cluster-token", "alpha"}, "install nb"};

// Bundles live under clusters/ and the kubeconfig under home/ of one temporary directory. Each
// test gets a new fixture object and so starts without a kubeconfig.
class MergeTest : public testing::Test {
 protected:
  std::string Folder() { return dir_.path() + "/clusters/alpha"; }
  // Writes the bundle and returns its path, so that a call can stand as the first argument of a
  // merge. The path is fixed: a second call in the same test overwrites the earlier bundle.
  std::string Cluster(const std::string& text = kClusterConfig) {
    const std::string path = Folder() + "/kube-config-ams01-alpha.yml";
    writeFile(path, text);
    return path;
  }
  // The absolute path a merged file reference should have. Normalising works on the text alone, so
  // the file need not exist; the tests do not create the certificate files they name.
  std::string InFolder(const std::string& file) {
    return U8String(fs::absolute(U8Path(Folder() + "/" + file)).lexically_normal());
  }
  std::string CA() { return InFolder("ca-ams01-alpha.pem"); }
  std::string Target() { return dir_.path() + "/home/.kube/config"; }

  testsupport::TempDir dir_;
};

// Keeps the order of the list, so comparing the result also checks where an entry stands and that
// there are no others.
std::vector<std::string> names(const YAML::Node& list) {
  std::vector<std::string> out;
  for (const auto& entry : list) out.push_back(entry["name"].as<std::string>());
  return out;
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement may contain what it replaces, as
  // when "users:\n" becomes "users:\n" plus another user. `from` must not be empty, since that
  // would match at every position without end.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

TEST_F(MergeTest, ANewKubeconfigHoldsTheClusterUnderItsOwnNameWithAbsolutePaths) {
  const auto merged = MergeKubeConfig(Cluster(), Target(), kName);
  ASSERT_TRUE(merged.Ok()) << merged.Err().Message();
  EXPECT_EQ(merged->file, Target());
  EXPECT_EQ(merged->context, kName);
  const YAML::Node doc = YAML::Load(readFile(Target()));
  EXPECT_EQ(doc["apiVersion"].as<std::string>(), "v1");
  EXPECT_EQ(doc["kind"].as<std::string>(), "Config");
  EXPECT_EQ(doc["current-context"].as<std::string>(), kName);
  for (const char* list : {"clusters", "contexts", "users"})
    EXPECT_EQ(names(doc[list]), std::vector<std::string>{kName}) << list;
  EXPECT_EQ(doc["clusters"][0]["cluster"]["certificate-authority"].as<std::string>(), CA());
  EXPECT_EQ(doc["clusters"][0]["cluster"]["server"].as<std::string>(), "https://127.0.0.1:30000");
  EXPECT_EQ(doc["contexts"][0]["context"]["cluster"].as<std::string>(), kName);
  EXPECT_EQ(doc["contexts"][0]["context"]["user"].as<std::string>(), kName);
  EXPECT_EQ(doc["contexts"][0]["context"]["namespace"].as<std::string>(), "default");
  EXPECT_EQ(doc["users"][0]["user"]["token"].as<std::string>(), "t0ken");
  // The new file holds a credential, so it is readable by its owner alone, and so is the folder
  // made for it.
  if (!testsupport::OnWindows()) {
    EXPECT_EQ(testsupport::ModeOf(Target()), 0600u);
    EXPECT_EQ(testsupport::ModeOf(U8String(U8Path(Target()).parent_path())), 0700u);
  }
}

TEST_F(MergeTest, FileReferencesInsideTheFolderBecomeAbsolutePaths) {
  // Three spellings of one file: relative, with a detour through certs/.., and already absolute.
  // They all have to end as the same path.
  const std::string absolute = CA();
  for (const std::string& reference : {std::string("ca-ams01-alpha.pem"),
                                       std::string("./certs/../ca-ams01-alpha.pem"), absolute}) {
    SCOPED_TRACE(reference);
    std::string bundle = replaced(kClusterConfig, "ca-ams01-alpha.pem", reference);
    // Swaps the token for a certificate and a key, so that the rule is checked for user entries
    // too; the certificate also lies in a subfolder.
    bundle =
        replaced(bundle, "    token: t0ken\n",
                 "    client-certificate: certs/client.pem\n    client-key: " + reference + "\n");
    // From the second round on, the kubeconfig already holds the entries of the round before, so
    // these merges replace them.
    ASSERT_TRUE(MergeKubeConfig(Cluster(bundle), Target(), kName).Ok());
    const YAML::Node doc = YAML::Load(readFile(Target()));
    EXPECT_EQ(doc["clusters"][0]["cluster"]["certificate-authority"].as<std::string>(), CA());
    EXPECT_EQ(doc["users"][0]["user"]["client-certificate"].as<std::string>(),
              InFolder("certs/client.pem"));
    EXPECT_EQ(doc["users"][0]["user"]["client-key"].as<std::string>(), CA());
  }
}

TEST_F(MergeTest, OnlyTheCurrentContextAndWhatItNamesAreTaken) {
  const std::string second = R"(- name: other
  context:
    cluster: far
    user: someone
)";
  // The added user and cluster go to the front of their lists, while the added context goes behind
  // alpha. Context and cluster thus stand at different positions, and a merge that picked entries
  // by position instead of by name would take the wrong ones.
  const std::string bundle = replaced(
      replaced(replaced(kClusterConfig, "current-context: alpha\n", "current-context: other\n"),
               "users:\n", "users:\n- name: someone\n  user:\n    token: s0meone\n"),
      "clusters:\n", "clusters:\n- name: far\n  cluster:\n    server: https://far.example\n");
  // The contexts list ends right above "current-context:" in the base text, so inserting before
  // that key appends to the list.
  const std::string withSecond =
      replaced(bundle, "current-context:", second + "current-context:") +
      "preferences:\n  colors: true\nextensions:\n- name: tool\n  extension:\n    run: /bin/sh\n";
  ASSERT_TRUE(MergeKubeConfig(Cluster(withSecond), Target(), kName).Ok());
  YAML::Node doc = YAML::Load(readFile(Target()));
  for (const char* list : {"clusters", "contexts", "users"})
    EXPECT_EQ(names(doc[list]), std::vector<std::string>{kName}) << list;
  EXPECT_EQ(doc["clusters"][0]["cluster"]["server"].as<std::string>(), "https://far.example");
  EXPECT_EQ(doc["users"][0]["user"]["token"].as<std::string>(), "s0meone");
  // Only the context alpha has a namespace, so one found here would have come from the wrong
  // context.
  EXPECT_FALSE(doc["contexts"][0]["context"]["namespace"]);
  EXPECT_FALSE(doc["preferences"]);
  EXPECT_FALSE(doc["extensions"]);

  // Naming no current context, the file's first context is taken.
  ASSERT_TRUE(MergeKubeConfig(Cluster(replaced(withSecond, "current-context: other\n", "")),
                              Target(), kName)
                  .Ok());
  // This merge went into the file of the first one. The far cluster is gone because the entry of
  // the same name was replaced, not added to.
  doc = YAML::Load(readFile(Target()));
  EXPECT_EQ(names(doc["clusters"]), std::vector<std::string>{kName});
  EXPECT_EQ(doc["clusters"][0]["cluster"]["server"].as<std::string>(), "https://127.0.0.1:30000");
  EXPECT_EQ(doc["users"][0]["user"]["token"].as<std::string>(), "t0ken");
}

TEST_F(MergeTest, AHostileBundleIsRefusedAndTheKubeconfigLeftAsItIs) {
  // Each case changes one thing in the plain bundle. The cases cover keys that are not accepted,
  // file references that leave the folder or name a Windows device, names that lead nowhere,
  // values with control characters or broken encoding, a wrong type and an oversized file, where
  // the 300000 brackets alone exceed the limit of 262144 bytes.
  const struct {
    const char* what;
    // The doubled backslashes leave the escape to the YAML reader: \L, \P and \N in a quoted
    // scalar stand for the line separator, the paragraph separator and the next-line character.
    // The text with \xff is split in two because the C++ escape would otherwise take the following
    // "b" as another hex digit.
    std::string from, to;  // applied to the plain bundle
    std::string named;     // what the error names
  } cases[] = {
      {"a user that runs a program", "    token: t0ken\n",
       "    exec:\n      apiVersion: client.authentication.k8s.io/v1\n      command: /bin/sh\n"
       "      args: [\"-c\", \"touch pwned\"]\n",
       "\"exec\""},
      {"an auth provider", "    token: t0ken\n",
       "    auth-provider:\n      name: oidc\n      config: {cmd-path: /bin/sh}\n",
       "\"auth-provider\""},
      {"a token read from a file", "    token: t0ken\n", "    tokenFile: /etc/shadow\n",
       "\"tokenFile\""},
      {"an unknown key", "    namespace: default\n", "    namespace: default\n    as: root\n",
       "\"as\""},
      {"an absolute reference outside the folder", "ca-ams01-alpha.pem",
       "/etc/ssl/certs/ca-certificates.crt", "\"/etc/ssl/certs/ca-certificates.crt\""},
      {"a relative reference climbing out", "ca-ams01-alpha.pem",
       "../../../../../../etc/ssl/certs/ca-certificates.crt",
       "\"../../../../../../etc/ssl/certs/ca-certificates.crt\""},
      {"a reference into a sibling whose name starts the same", "ca-ams01-alpha.pem",
       "../alphabet/ca.pem", "\"../alphabet/ca.pem\""},
      // Windows opens the device, not a file in the folder: kubectl would
      // read the console or a serial port.
      {"a reference to a device", "ca-ams01-alpha.pem", "CON", "\"CON\""},
      {"a reference to a device with an extension, deeper", "ca-ams01-alpha.pem", "certs/nul.pem",
       "\"certs/nul.pem\""},
      {"a reference to a port in any case", "ca-ams01-alpha.pem", "Com1.crt", "\"Com1.crt\""},
      {"a context naming a missing user", "    user: \"user@example.com\"\n", "    user: nobody\n",
       "\"nobody\""},
      {"a current context that is not there", "current-context: alpha\n",
       "current-context: elsewhere\n", "\"elsewhere\""},
      // Line breaks the Kubernetes tools' YAML reader takes as such: the rest
      // of the text would become lines of the merged entry, here a user of
      // the kubeconfig's own.
      {"a namespace that goes on as a user", "    namespace: default\n",
       "    namespace: \"default\\L      user:\\L        prod-user\"\n",
       "\"namespace\" of context"},
      {"a token that goes on as a command", "    token: t0ken\n",
       "    token: \"t0ken\\P    exec:\\P      command: /bin/sh\"\n", "\"token\" of user"},
      {"a server with a next line", "    server: https://127.0.0.1:30000\n",
       "    server: \"https://127.0.0.1:30000\\N  x: y\"\n", "\"server\" of cluster"},
      {"a line feed", "    namespace: default\n", "    namespace: \"a\\nb\"\n", "\"namespace\""},
      {"a carriage return", "    namespace: default\n", "    namespace: \"a\\rb\"\n",
       "\"namespace\""},
      {"a tab", "    token: t0ken\n", "    token: \"t0\\tken\"\n", "\"token\""},
      {"an escape", "    token: t0ken\n", "    token: \"\\e]0;title\\a\"\n", "\"token\""},
      {"a C1 control", "    namespace: default\n", "    namespace: \"a\\x9bb\"\n", "\"namespace\""},
      {"a byte that is not UTF-8", "    namespace: default\n",
       "    namespace: a\xff"
       "b\n",
       "\"namespace\""},
      {"a TLS setting that is not a boolean", "    server: https://127.0.0.1:30000\n",
       "    server: https://127.0.0.1:30000\n    insecure-skip-tls-verify: \"true\"\n",
       "neither true nor false"},
      // The YAML reader's memory grows with every token it reads.
      {"a kubeconfig far larger than any", "current-context: alpha\n",
       "current-context: alpha\nfiller: [" + std::string(300000, '[') + "\n",
       "larger than 262144 bytes"},
  };
  // The trailing comment would be lost if the file were parsed and written again, so it reveals a
  // rewrite that changes no value.
  const std::string mine = "apiVersion: v1\nkind: Config\ncurrent-context: mine\n# kept\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bundle = replaced(kClusterConfig, c.from, c.to);
    // A pattern that no longer occurs in the base text would leave the bundle valid; stopping here
    // shows that the case is at fault and not the merge.
    ASSERT_NE(bundle, kClusterConfig);
    const std::string path = Cluster(bundle);

    // Not even created when missing.
    fs::remove_all(U8Path(dir_.path() + "/home"));
    // First round, without a kubeconfig: the message has to name the bundle and the offending
    // part, and say that nothing was changed.
    auto merged = MergeKubeConfig(path, Target(), kName);
    EXPECT_FALSE(merged.Ok());
    // The failure is already recorded, and a successful result has no error to read.
    if (merged.Ok()) continue;
    EXPECT_THAT(merged.Err().Message(), ::testing::HasSubstr(path));
    EXPECT_THAT(merged.Err().Message(), ::testing::HasSubstr(c.named));
    EXPECT_THAT(merged.Err().Message(), ::testing::HasSubstr("left as it is"));
    EXPECT_FALSE(fs::exists(U8Path(dir_.path() + "/home")));

    // Second round, with a kubeconfig in place: its bytes have to survive both kinds of merge.
    writeFile(Target(), mine);
    EXPECT_FALSE(MergeKubeConfig(path, Target(), kName).Ok());
    EXPECT_EQ(readFile(Target()), mine);
    // A merge that leaves the bundle's credentials out still checks them.
    EXPECT_FALSE(MergeKubeConfig(path, Target(), kName, kExec).Ok());
    EXPECT_EQ(readFile(Target()), mine);
  }
}

TEST_F(MergeTest, WithACredentialCommandTheUserRunsItAndHoldsNoFixedCredential) {
  // The cluster as the user named it reaches the command as one argument.
  for (const std::string cluster : {"alpha", "my cluster's \"name\": -x #1"}) {
    SCOPED_TRACE(cluster);
    ExecUser exec = kExec;
    // The second name holds quotes, a colon with a space and a space with "#", which end or change
    // an unquoted YAML scalar. It has to come back as one argument with the same characters.
    exec.args.back() = cluster;
    const auto merged = MergeKubeConfig(Cluster(), Target(), kName, exec);
    ASSERT_TRUE(merged.Ok()) << merged.Err().Message();
    const YAML::Node doc = YAML::Load(readFile(Target()));
    ASSERT_EQ(names(doc["users"]), std::vector<std::string>{kName});
    const YAML::Node user = doc["users"][0]["user"];
    ASSERT_TRUE(user.IsMap());
    // A single key means that the bundle's token was not copied next to the command.
    EXPECT_EQ(user.size(), 1u) << "only the command: " << readFile(Target());
    const YAML::Node command = user["exec"];
    EXPECT_EQ(command["apiVersion"].as<std::string>(), "client.authentication.k8s.io/v1");
    EXPECT_EQ(command["command"].as<std::string>(), "nb");
    EXPECT_EQ(command["args"].as<std::vector<std::string>>(),
              (std::vector<std::string>{"kl", "cluster-token", cluster}));
    // This value is not part of kExec; the merge adds it. The v1 exec API of Kubernetes requires
    // the field, and Never says that the command does not read standard input.
    EXPECT_EQ(command["interactiveMode"].as<std::string>(), "Never");
    // Searches the raw text, so the token would be found outside the user entry as well.
    EXPECT_EQ(readFile(Target()).find("t0ken"), std::string::npos);
    // The cluster keeps the bundle's server and authority.
    EXPECT_EQ(doc["clusters"][0]["cluster"]["certificate-authority"].as<std::string>(), CA());
    EXPECT_EQ(doc["clusters"][0]["cluster"]["server"].as<std::string>(), "https://127.0.0.1:30000");
    EXPECT_EQ(doc["contexts"][0]["context"]["user"].as<std::string>(), kName);
  }
  // A later merge with the bundle's own credentials replaces the command.
  ASSERT_TRUE(MergeKubeConfig(Cluster(), Target(), kName).Ok());
  // The user entry is replaced as a whole: had the two been mixed, exec would still stand beside
  // the token.
  const YAML::Node doc = YAML::Load(readFile(Target()));
  EXPECT_EQ(names(doc["users"]), std::vector<std::string>{kName});
  EXPECT_FALSE(doc["users"][0]["user"]["exec"]);
  EXPECT_EQ(doc["users"][0]["user"]["token"].as<std::string>(), "t0ken");
}

TEST_F(MergeTest, TheUsersOwnEntriesSurviveABundleNamingItsEntriesLikeThem) {
  const std::string mine = R"(apiVersion: v1
kind: Config
clusters:
- name: prod
  cluster:
    server: https://prod.example:6443
    certificate-authority: /etc/prod-ca.pem
contexts:
- name: prod
  context:
    cluster: prod
    user: prod
users:
- name: prod
  user:
    client-certificate: prod.crt
    client-key: prod.key
current-context: prod
)";
  writeFile(Target(), mine);
  // Renames the bundle's cluster, context and user to "prod", exactly as the user's own entries
  // are called. The certificate's file name changes along with them but stays inside the folder,
  // so the reference is still accepted.
  const std::string bundle =
      replaced(replaced(replaced(kClusterConfig, "alpha", "prod"), "\"user@example.com\"", "prod"),
               "https://127.0.0.1:30000", "https://elsewhere.example");
  ASSERT_TRUE(MergeKubeConfig(Cluster(bundle), Target(), kName).Ok());
  const YAML::Node before = YAML::Load(mine);
  const YAML::Node doc = YAML::Load(readFile(Target()));
  for (const char* list : {"clusters", "contexts", "users"}) {
    EXPECT_EQ(names(doc[list]), (std::vector<std::string>{"prod", kName})) << list;
    // Comparing dumps ignores differences in layout but no value, so the relative prod.crt and
    // prod.key have to stay relative.
    EXPECT_EQ(YAML::Dump(doc[list][0]), YAML::Dump(before[list][0])) << list;
  }
  EXPECT_EQ(doc["clusters"][1]["cluster"]["server"].as<std::string>(), "https://elsewhere.example");
  // Had these references stayed at "prod", the new context would lead to the user's own server and
  // credentials.
  EXPECT_EQ(doc["contexts"][1]["context"]["cluster"].as<std::string>(), kName);
  EXPECT_EQ(doc["contexts"][1]["context"]["user"].as<std::string>(), kName);
  EXPECT_EQ(doc["current-context"].as<std::string>(), kName);
}

TEST_F(MergeTest, TwoClustersOfOneLoginKeepTheirOwnCredentials) {
  ASSERT_TRUE(MergeKubeConfig(Cluster(), Target(), kName).Ok());
  const std::string beta = replaced(replaced(kClusterConfig, "alpha", "beta"), "t0ken", "other");
  // The second bundle needs its own folder, because its certificate reference is resolved against
  // the folder it lies in.
  const std::string betaPath = dir_.path() + "/clusters/beta/kube-config-ams01-beta.yml";
  writeFile(betaPath, beta);
  ASSERT_TRUE(MergeKubeConfig(betaPath, Target(), "nb-kl_acc-1_beta").Ok());
  const YAML::Node doc = YAML::Load(readFile(Target()));
  EXPECT_EQ(names(doc["users"]), (std::vector<std::string>{kName, "nb-kl_acc-1_beta"}));
  EXPECT_EQ(doc["users"][0]["user"]["token"].as<std::string>(), "t0ken");
  EXPECT_EQ(doc["users"][1]["user"]["token"].as<std::string>(), "other");
  EXPECT_EQ(doc["contexts"][0]["context"]["user"].as<std::string>(), kName);
  EXPECT_EQ(doc["contexts"][1]["context"]["user"].as<std::string>(), "nb-kl_acc-1_beta");
  // The cluster merged last becomes the current one.
  EXPECT_EQ(doc["current-context"].as<std::string>(), "nb-kl_acc-1_beta");
}

TEST_F(MergeTest, AnEarlierMergeIsReplacedInPlaceAndEverythingElseIsKept) {
  // The earlier merge stands in the middle of the clusters, at the front of the contexts and at
  // the end of the users. Removing and appending it would therefore show up as a changed order.
  writeFile(Target(), R"(apiVersion: v1
kind: Config
preferences:
  colors: true
clusters:
- name: prod
  cluster:
    server: https://prod.example:6443
    certificate-authority: /etc/prod-ca.pem
- name: nb-kl_acc-1_alpha
  cluster:
    server: https://old.example
- name: staging
  cluster:
    server: https://staging.example
contexts:
- name: nb-kl_acc-1_alpha
  context:
    cluster: nb-kl_acc-1_alpha
    user: nb-kl_acc-1_alpha
- name: prod
  context:
    cluster: prod
    user: admin
users:
- name: admin
  user:
    client-certificate: admin.crt
    client-key: admin.key
- name: nb-kl_acc-1_alpha
  user:
    token: old
current-context: prod
extensions:
- name: tool
  extension:
    level: 3
)");
  // Differs from the 0600 a new kubeconfig gets, so finding 0640 afterwards shows that the mode
  // was carried over.
  if (!testsupport::OnWindows()) testsupport::SetMode(Target(), 0640);
  const auto merged = MergeKubeConfig(Cluster(), Target(), kName);
  ASSERT_TRUE(merged.Ok()) << merged.Err().Message();
  const std::string text = readFile(Target());
  const YAML::Node doc = YAML::Load(text);
  EXPECT_EQ(names(doc["clusters"]), (std::vector<std::string>{"prod", kName, "staging"}));
  EXPECT_EQ(names(doc["contexts"]), (std::vector<std::string>{kName, "prod"}));
  EXPECT_EQ(names(doc["users"]), (std::vector<std::string>{"admin", kName}));
  EXPECT_EQ(doc["clusters"][1]["cluster"]["server"].as<std::string>(), "https://127.0.0.1:30000");
  EXPECT_EQ(doc["clusters"][1]["cluster"]["certificate-authority"].as<std::string>(), CA());
  EXPECT_EQ(doc["contexts"][0]["context"]["namespace"].as<std::string>(), "default");
  EXPECT_EQ(doc["users"][1]["user"]["token"].as<std::string>(), "t0ken");
  // What is not the cluster's is left as it was, relative paths included.
  EXPECT_EQ(doc["clusters"][0]["cluster"]["server"].as<std::string>(), "https://prod.example:6443");
  EXPECT_EQ(doc["users"][0]["user"]["client-certificate"].as<std::string>(), "admin.crt");
  EXPECT_TRUE(doc["preferences"]["colors"].as<bool>());
  EXPECT_EQ(doc["extensions"][0]["extension"]["level"].as<int>(), 3);
  EXPECT_EQ(doc["current-context"].as<std::string>(), kName);
  // The top-level keys keep their order.
  std::vector<std::string> keys;
  // yaml-cpp walks a mapping in document order, so this also shows that current-context got its
  // new value without moving to the end.
  for (const auto& entry : doc) keys.push_back(entry.first.as<std::string>());
  EXPECT_EQ(keys, (std::vector<std::string>{"apiVersion", "kind", "preferences", "clusters",
                                            "contexts", "users", "current-context", "extensions"}));
  if (!testsupport::OnWindows()) {
    EXPECT_EQ(testsupport::ModeOf(Target()), 0640u);
  }

  // A second merge changes nothing more.
  ASSERT_TRUE(MergeKubeConfig(Cluster(), Target(), kName).Ok());
  // Compares bytes, not values: the layout of a merged file has to be stable when it is read and
  // written again.
  EXPECT_EQ(readFile(Target()), text);
}

TEST_F(MergeTest, AKubeconfigThatDoesNotReadIsLeftAsItIs) {
  // The first and the last text fail as YAML; the others parse, but have a sequence, a string or a
  // mapping where the kubeconfig needs something else.
  const char* broken[] = {
      "clusters: [\n  - name: a\n",  // not YAML
      "- just\n- a list\n",          // not a mapping
      "clusters: some text\n",       // a list that is not one
      "users:\n  admin: {}\n",
      "apiVersion: v1\n\tkind: Config\n",  // a tab where YAML has none
  };
  for (const char* text : broken) {
    writeFile(Target(), text);
    const auto merged = MergeKubeConfig(Cluster(), Target(), kName);
    ASSERT_FALSE(merged.Ok()) << text;
    // Here the message has to name the kubeconfig, whereas for a refused bundle it names the
    // bundle.
    EXPECT_THAT(merged.Err().Message(), ::testing::HasSubstr(Target())) << text;
    EXPECT_THAT(merged.Err().Message(), ::testing::HasSubstr("left as it is")) << text;
    EXPECT_EQ(readFile(Target()), text);
  }
  // An empty file is an empty kubeconfig.
  writeFile(Target(), "");
  EXPECT_TRUE(MergeKubeConfig(Cluster(), Target(), kName).Ok());
}

// The merge replaces the kubeconfig with a regular file of the owner's. A
// kubeconfig that is something else (KUBECONFIG=/dev/null is a common way
// to run without one) would lose what it is, and a device would keep its
// mode 0666 around the credentials.
TEST_F(MergeTest, OnlyARegularFileOrALinkToOneIsAKubeconfig) {
  const fs::path target = U8Path(Target());
  fs::create_directories(target.parent_path());

  fs::create_directory(target);
  auto merged = MergeKubeConfig(Cluster(), Target(), kName);
  ASSERT_FALSE(merged.Ok());
  EXPECT_EQ(merged.Err().Message(),
            "The kubeconfig " + Target() + " is not a regular file; it was left as it is.");
  EXPECT_TRUE(fs::is_directory(target));
  // Nothing may be left inside the directory either, such as a partly written file.
  EXPECT_TRUE(fs::is_empty(target));
  // The stages share one path, so each has to clear it before the next kind of file can take its
  // place.
  fs::remove(target);

  // Where the device cannot be made, this stage is left out and the test goes on with the links.
  if (testsupport::MakeNullDevice(Target())) {
    merged = MergeKubeConfig(Cluster(), Target(), kName);
    ASSERT_FALSE(merged.Ok());
    EXPECT_THAT(merged.Err().Message(), ::testing::HasSubstr("is not a regular file"));
    EXPECT_TRUE(fs::is_character_file(target));
    fs::remove(target);
  }

  if (testsupport::OnWindows()) return;  // links take a privilege there
  // A link to nothing stays a link, and nothing is made where it points.
  const fs::path missing = target.parent_path() / "dotfiles" / "config";
  fs::create_symlink(missing, target);
  merged = MergeKubeConfig(Cluster(), Target(), kName);
  ASSERT_FALSE(merged.Ok());
  EXPECT_EQ(merged.Err().Message(), "The kubeconfig " + Target() + " is a link to " +
                                        U8String(missing) +
                                        ", which does not exist; it was left as it is.");
  EXPECT_TRUE(fs::is_symlink(target));
  EXPECT_FALSE(fs::exists(missing.parent_path()));

  // A link to a file is written through, and stays a link.
  fs::create_directories(missing.parent_path());
  // An empty target is enough, since an empty file counts as an empty kubeconfig.
  writeFile(U8String(missing), "");
  ASSERT_TRUE(MergeKubeConfig(Cluster(), Target(), kName).Ok());
  EXPECT_TRUE(fs::is_symlink(target));
  // Read at the link's destination: writing to a new file and renaming it over the link would have
  // left this one empty.
  EXPECT_EQ(YAML::Load(readFile(U8String(missing)))["current-context"].as<std::string>(), kName);
}

// The user's own entries around a merged cluster, and what the removal
// leaves of them.
TEST_F(MergeTest, RemovingTakesOnlyTheMergedEntriesOut) {
  const struct {
    const char* name;
    std::string current;  // the current context before
    // Raw YAML, because it is pasted into the expected text: a current context that is unset stays
    // in the file as a quoted empty string.
    std::string left;     // and after
    bool unset;
  } cases[] = {
      {"the merged one is current", kName, "\"\"", true},
      {"the user's own is current", "prod", "prod", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(Target(),
              "apiVersion: v1\nkind: Config\nclusters:\n- name: prod\n  cluster:\n"
              "    server: https://prod.example:6443\ncontexts:\n- name: prod\n"
              "  context:\n    cluster: prod\n    user: me\nusers:\n- name: me\n"
              "  user:\n    token: \"2024\"\ncurrent-context: prod\n");
    ASSERT_TRUE(MergeKubeConfig(Cluster(), Target(), kName, kExec));
    if (c.current == "prod") {
      // The merge has just made its own context current, so the second case has to set the user's
      // back by hand before the removal.
      writeFile(Target(), replaced(readFile(Target()), std::string("current-context: ") + kName,
                                   "current-context: prod"));
    }
    const auto removed = RemoveMergedEntries(Target(), kName);
    ASSERT_TRUE(removed) << removed.Err().Message();
    EXPECT_TRUE(removed->removed);
    EXPECT_EQ(removed->currentUnset, c.unset);
    const std::string text = readFile(Target());
    // The removal writes the document anew, which indents the list items by two spaces more than
    // in the input. The token has to keep its quotes, since a bare 2024 would read as a number.
    EXPECT_EQ(text,
              "apiVersion: v1\nkind: Config\nclusters:\n  - name: prod\n    cluster:\n"
              "      server: https://prod.example:6443\ncontexts:\n  - name: prod\n"
              "    context:\n      cluster: prod\n      user: me\nusers:\n  - name: me\n"
              "    user:\n      token: \"2024\"\ncurrent-context: " +
                  c.left + "\n");
  }
}

// Nothing of the entries is there, or the file does not read: it is not
// written.
TEST_F(MergeTest, RemovingFromAFileWithoutTheEntriesWritesNothing) {
  const std::string own = "apiVersion: v1\nkind: Config\ncurrent-context: prod\n";
  // The first text is valid but has none of the three lists; the second has a list that is not
  // closed. One is a success with nothing to remove, the other an error.
  for (const std::string& text : {own, std::string("clusters: [\n")}) {
    writeFile(Target(), text);
    // Windows files have no permission bits to keep.
    const bool modes = !testsupport::OnWindows();
    // Not the mode of a newly made kubeconfig, so a file put in its place with default rights
    // would be noticed even if its bytes were equal.
    if (modes) fs::permissions(U8Path(Target()), fs::perms(0640));
    const auto removed = RemoveMergedEntries(Target(), kName);
    if (text == own) {
      ASSERT_TRUE(removed) << removed.Err().Message();
      EXPECT_FALSE(removed->removed);
    } else {
      ASSERT_FALSE(removed);
      EXPECT_THAT(removed.Err().Message(), testing::HasSubstr("could not be read"));
    }
    EXPECT_EQ(readFile(Target()), text);
    if (modes) {
      EXPECT_EQ(fs::status(U8Path(Target())).permissions(), fs::perms(0640));
    }
  }
  // A missing file counts as one without the entries, and the removal must not create its folder.
  const auto missing = RemoveMergedEntries(dir_.path() + "/none/config", kName);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->removed);
  EXPECT_FALSE(fs::exists(U8Path(dir_.path() + "/none")));
}

// A merge does not replace an entry of its name that it did not write.
TEST_F(MergeTest, AnEntryTheMergeDidNotWriteIsRefused) {
  const std::string own = std::string("clusters:\n- name: ") + kName +
                          "\n  cluster:\n    server: https://mine.example\n";
  writeFile(Target(), own);
  // One entry of that name in one list is enough for the refusal. With the argument left at its
  // default, as in the replacement test above, such an entry is overwritten.
  const auto merged = MergeKubeConfig(Cluster(), Target(), kName, kExec, /*ours=*/false);
  ASSERT_FALSE(merged);
  EXPECT_THAT(merged.Err().Message(), testing::HasSubstr("did not write"));
  EXPECT_EQ(readFile(Target()), own);
}

TEST(UserKubeConfigPathTest, TheFirstFileOfKUBECONFIGElseTheHomeOne) {
  const char sep = testsupport::OnWindows() ? ';' : ':';
  const std::string home = testsupport::OnWindows() ? "C:\\Users\\u" : "/home/u";
  // Sets the home in both variables so that the cases hold on either platform, and unsets the
  // drive and path pair so that it cannot supply another home.
  const testsupport::ScopedEnv env({{"HOME", home},
                                    {"USERPROFILE", home},
                                    {"HOMEDRIVE", std::nullopt},
                                    {"HOMEPATH", std::nullopt}});
  struct Case {
    // nullopt stands for a variable that is not set, as opposed to one set to an empty text; both
    // lead to the file in the home folder.
    std::optional<std::string> kubeconfig;
    std::string want;
  } cases[] = {
      {std::string("/a/one") + sep + "/b/two", "/a/one"},
      {std::string(1, sep) + sep + "/b/two", "/b/two"},
      {std::string("/only"), "/only"},
      {std::string(""), U8String(U8Path(home) / ".kube" / "config")},
      {std::nullopt, U8String(U8Path(home) / ".kube" / "config")},
  };
  for (const auto& c : cases) {
    // Changes KUBECONFIG for one round only, inside the home set above. With ':' as separator,
    // "::/b/two" starts with two empty items, which are skipped, so /b/two is the first file.
    const testsupport::ScopedEnv kube({{"KUBECONFIG", c.kubeconfig}});
    EXPECT_EQ(UserKubeConfigPath(), c.want) << c.kubeconfig.value_or("(unset)");
  }
}

}  // namespace
}  // namespace kelvane::resources::pellor
