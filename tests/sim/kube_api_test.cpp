// The clusters' masters: the Kubernetes API the simulator serves for each
// cluster at its serverURL, over TLS, to the holders of its bundle and to
// the users of its account.

#include "sim/kube_api.h"

#include <gtest/gtest.h>

#include <fstream>

#include "sim/certificate.h"
#include "sim_fixture.h"
#include "support/process.h"

namespace kelvane::sim {
namespace {

using nlohmann::json;

// Asks for a Table in v1 first, then in v1beta1, and accepts plain JSON as the last resort.
constexpr const char* kTableAccept =
    "application/json;as=Table;v=v1;g=meta.k8s.io,application/json;as=Table;v=v1beta1;"
    "g=meta.k8s.io,application/json";

// alpha has one ready and one failed worker; beta, in the same account, one
// ready worker.
constexpr const char* kSeed = R"json({"clusters": [
  {"account": "acc-0001", "name": "alpha", "id": "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1",
   "workers": [{"state": "normal"},
               {"state": "provision_failed", "status": "Failed"}]},
  {"account": "acc-0001", "name": "beta", "id": "b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2",
   "workerCount": 1}
]})json";
// These ids must match those in kSeed. The masters' paths name a cluster by its id, while the
// service's paths in these tests use its name.
constexpr const char* kAlpha = "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1";
constexpr const char* kBeta = "b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2";

// What a configuration bundle gives the Kubernetes CLI.
struct Bundle {
  // The ca field holds the PEM text itself, not a path; Master writes it to a file when a client
  // needs it.
  std::string server, token, ca;
};

// Fixture for the masters' tests. Download obtains a cluster's credentials through the service,
// KubeGet uses them for one request to that cluster's master, and Body or ExpectStatus checks the
// reply. Tests that need other credentials build a client with Master and set the headers
// themselves.
class KubeAPITest : public testing::SimTest {
 protected:
  // The login follows the restart so that the session belongs to the simulator that holds kSeed.
  void SetUp() override {
    Restart(Options{}, kSeed);
    session_ = Login();
  }

  // Fetches the cluster's configuration archive and picks the fields out of its files by their
  // extension, so the order and the full names of the entries do not matter. On failure it records
  // a test failure and returns an empty Bundle, because the fatal ASSERT macros cannot be used in
  // a function that returns a value.
  Bundle Download(const std::string& cluster) {
    auto r = Get(session_, "/v1/clusters/" + cluster + "/config");
    Bundle b;
    if (!r || r->status != 200) {
      ADD_FAILURE() << "no bundle for " << cluster;
      return b;
    }
    for (const auto& [name, entry] : testing::ReadZip(r->body)) {
      if (name.ends_with(".pem")) b.ca = entry.content;
      if (!name.ends_with(".yml")) continue;
      auto field = [&](const std::string& key) {
        // A plain text search instead of a YAML parser: it depends on the key being indented by at
        // least four blanks and followed by a colon and one blank. The 6 added below counts those
        // four blanks and the two characters after the key, so for "server" the value starts 12
        // characters after the match. A value that ends the file without a newline is still read
        // whole, as substr stops at the end of the text.
        const std::size_t at = entry.content.find("    " + key + ": ");
        if (at == std::string::npos) return std::string();
        const std::size_t start = at + key.size() + 6;
        return entry.content.substr(start, entry.content.find('\n', start) - start);
      };
      b.server = field("server");
      b.token = field("token");
    }
    // Not fatal: the caller still gets the bundle, but the test is marked as failed here, near the
    // cause.
    EXPECT_FALSE(b.token.empty());
    return b;
  }

  // A client of the masters' listener that trusts only `ca` and checks the
  // certificate's name against 127.0.0.1.
  std::unique_ptr<httplib::Client> Master(const std::string& ca) {
    // Each client gets a file of its own, ca1.pem, ca2.pem and so on, so a later call with another
    // authority does not overwrite the file of an earlier client.
    const std::string caFile = dir_.path() + "/ca" + std::to_string(++files_) + ".pem";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the client is given its path.
    std::ofstream(caFile) << ca;
    auto c = std::make_unique<httplib::Client>(sim_->MasterBaseURL());
    c->set_ca_cert_path(caFile);
    c->enable_server_certificate_verification(true);
    return c;
  }

  httplib::Result KubeGet(const Bundle& b, const std::string& path,
                          const std::string& accept = "application/json") {
    auto client = Master(b.ca);
    // The client already holds the scheme, host and port, so they are cut off the bundle's server
    // and the cluster's part, "/clusters/" and the id, remains. The server must begin with
    // MasterBaseURL; the empty one of a failed Download would make substr throw std::out_of_range.
    const std::string prefix = b.server.substr(sim_->MasterBaseURL().size());
    return client->Get(prefix + path, {{"Authorization", "Bearer " + b.token}, {"Accept", accept}});
  }

  // Checks the status and content type, then returns the parsed body. Without a reply it returns
  // an empty object, so value() calls in the test still give their defaults, whereas at() throws.
  // A body that is not JSON makes parse throw, which ends the test as a failure.
  static json Body(const httplib::Result& r, int status) {
    if (!r) {
      ADD_FAILURE() << "no reply: " << httplib::to_string(r.error());
      return json::object();
    }
    EXPECT_EQ(r->status, status) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    return json::parse(r->body);
  }

  // A Status object of the API with this code and reason.
  static void ExpectStatus(const httplib::Result& r, int status, const std::string& reason) {
    const json j = Body(r, status);
    EXPECT_EQ(j.value("kind", ""), "Status") << j;
    EXPECT_EQ(j.value("apiVersion", ""), "v1");
    EXPECT_EQ(j.value("status", ""), "Failure");
    EXPECT_EQ(j.value("reason", ""), reason);
    EXPECT_EQ(j.value("code", 0), status);
  }

  testing::Session session_;
  testsupport::TempDir dir_;
  // Number of authority files written so far; it makes their names unique.
  int files_ = 0;
};

TEST_F(KubeAPITest, TheBundlePointsAtTheClustersMasterOverVerifiedTLS) {
  const Bundle b = Download("alpha");
  EXPECT_EQ(b.server, sim_->MasterBaseURL() + "/clusters/" + kAlpha);
  // rfind with position 0 only tries a match at the start, so this is a test for the prefix; the
  // port varies from run to run.
  EXPECT_EQ(b.server.rfind("https://127.0.0.1:", 0), 0u);
  // Later downloads carry the same credentials, so earlier bundles keep working.
  const Bundle again = Download("alpha");
  EXPECT_EQ(again.token, b.token);
  EXPECT_EQ(again.ca, b.ca);
  EXPECT_EQ(Body(KubeGet(b, "/version"), 200).value("gitVersion", ""), "v1.29.4");

  // The certificate must be the bundle's: an unrelated authority is not enough.
  const auto other = MakeSelfSignedCertificate("other", {"localhost"}, {"127.0.0.1"});
  ASSERT_TRUE(other);
  // Server and token stay valid and only the authority differs, so the failure has to come from
  // verifying the certificate. There is no HTTP status to check, as the connection is given up
  // before a request is sent.
  auto r = KubeGet(Bundle{b.server, b.token, other->certificate}, "/version");
  EXPECT_FALSE(r) << "a certificate that the bundle's authority did not sign was accepted";
}

TEST_F(KubeAPITest, VersionAndDiscoveryAnswerWhatTheCLIReads) {
  const Bundle b = Download("alpha");
  const json version = Body(KubeGet(b, "/version"), 200);
  EXPECT_EQ(version.value("major", ""), "1");
  EXPECT_EQ(version.value("minor", ""), "29");
  EXPECT_EQ(version.value("platform", ""), "linux/amd64");

  const json api = Body(KubeGet(b, "/api"), 200);
  EXPECT_EQ(api.value("kind", ""), "APIVersions");
  EXPECT_EQ(api.at("versions"), json::array({"v1"}));

  const json groups = Body(KubeGet(b, "/apis"), 200);
  EXPECT_EQ(groups.value("kind", ""), "APIGroupList");
  // The list must be present and empty: nodes, the only resource served, belong to the core group
  // read below.
  EXPECT_EQ(groups.at("groups"), json::array());

  const json core = Body(KubeGet(b, "/api/v1"), 200);
  EXPECT_EQ(core.value("kind", ""), "APIResourceList");
  EXPECT_EQ(core.value("groupVersion", ""), "v1");
  ASSERT_EQ(core.at("resources").size(), 1u);
  const json& nodes = core.at("resources")[0];
  EXPECT_EQ(nodes.value("name", ""), "nodes");
  EXPECT_EQ(nodes.value("kind", ""), "Node");
  // The default is true so that a missing field fails the check instead of passing as false.
  EXPECT_EQ(nodes.value("namespaced", true), false);
  EXPECT_EQ(nodes.at("verbs"), json::array({"get", "list"}));

  // These requests carry a valid token, so the 404 is about the path and not about the
  // credentials.
  for (const char* path : {"/api/v1/pods", "/api/v1/namespaces/default/pods", "/apis/apps/v1",
                           "/openapi/v2", "/api/v2", "/healthz"}) {
    SCOPED_TRACE(path);
    ExpectStatus(KubeGet(b, path), 404, "NotFound");
  }
  auto client = Master(b.ca);
  // Sent by hand because KubeGet only does GET. The path exists and the token is valid, which
  // leaves the method as the reason for the refusal.
  auto post = client->Post("/clusters/" + std::string(kAlpha) + "/api/v1/nodes",
                           {{"Authorization", "Bearer " + b.token}}, "{}", "application/json");
  ExpectStatus(post, 405, "MethodNotAllowed");
}

TEST_F(KubeAPITest, NodesAreTheWorkersAsANodeListOrATable) {
  const Bundle b = Download("alpha");
  // The names contain the first eight characters of alpha's id, followed by the worker's number.
  const std::string w1 = "kube-ams01-a1a1a1a1-w1", w2 = "kube-ams01-a1a1a1a1-w2";
  const std::string created = "2026-01-01T00:00:00Z";  // the fixture's clock

  // The limit in the query must neither hide the path nor change the reply for two nodes.
  const json list = Body(KubeGet(b, "/api/v1/nodes?limit=500"), 200);
  EXPECT_EQ(list.value("kind", ""), "NodeList");
  EXPECT_EQ(list.value("apiVersion", ""), "v1");
  ASSERT_EQ(list.at("items").size(), 2u);
  // The order follows the workers in kSeed: w1 is normal and therefore ready, w2 failed to
  // provision and is still listed, but not ready. The addresses count up with the workers.
  struct Want {
    std::string name, ready, internalIP, externalIP;
  } want[] = {{w1, "True", "10.128.0.2", "198.18.0.2"}, {w2, "False", "10.128.0.3", "198.18.0.3"}};
  for (std::size_t i = 0; i < 2; ++i) {
    const json& node = list.at("items")[i];
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(node.value("kind", ""), "Node");
    EXPECT_EQ(node.at("metadata").value("name", ""), want[i].name);
    EXPECT_EQ(node.at("metadata").value("creationTimestamp", ""), created);
    const json& conditions = node.at("status").at("conditions");
    ASSERT_EQ(conditions.size(), 1u);
    EXPECT_EQ(conditions[0].value("type", ""), "Ready");
    EXPECT_EQ(conditions[0].value("status", ""), want[i].ready);
    const json& addresses = node.at("status").at("addresses");
    // Whole objects are compared at fixed positions, so the order of the addresses is part of the
    // check too.
    EXPECT_EQ(addresses[0], json({{"type", "InternalIP"}, {"address", want[i].internalIP}}));
    EXPECT_EQ(addresses[1], json({{"type", "ExternalIP"}, {"address", want[i].externalIP}}));
    EXPECT_EQ(node.at("status").at("nodeInfo").value("kubeletVersion", ""), "v1.29.4");
  }

  // Makes the nodes 425 seconds old, which the Age cell has to show as 7m5s.
  clock_.Advance(std::chrono::minutes(7) + std::chrono::seconds(5));
  const json table = Body(KubeGet(b, "/api/v1/nodes?limit=500", kTableAccept), 200);
  EXPECT_EQ(table.value("kind", ""), "Table");
  EXPECT_EQ(table.value("apiVersion", ""), "meta.k8s.io/v1");
  std::vector<std::string> columns;
  for (const json& c : table.at("columnDefinitions")) {
    // Columns of priority 0 are those the CLI shows without its wide output. The default of 1
    // leaves out a column that gives no priority.
    if (c.value("priority", 1) == 0) columns.push_back(c.value("name", ""));
  }
  EXPECT_EQ(columns, (std::vector<std::string>{"Name", "Status", "Roles", "Age", "Version"}));
  ASSERT_EQ(table.at("rows").size(), 2u);
  const json& row1 = table.at("rows")[0].at("cells");
  const json& row2 = table.at("rows")[1].at("cells");
  // Compares just the first five cells, which belong to the five columns checked above. The detour
  // through a vector turns the range into a JSON array. A row needs at least five cells for the
  // iterator arithmetic to be valid.
  EXPECT_EQ(json(std::vector<json>(row1.begin(), row1.begin() + 5)),
            json::array({w1, "Ready", "<none>", "7m5s", "v1.29.4"}));
  EXPECT_EQ(row2[0], w2);
  EXPECT_EQ(row2[1], "NotReady");
  EXPECT_EQ(table.at("rows")[0].at("object").at("metadata").value("name", ""), w1);

  // One node, in either form; an unknown one is the API's NotFound.
  const json one = Body(KubeGet(b, "/api/v1/nodes/" + w2), 200);
  EXPECT_EQ(one.value("kind", ""), "Node");
  EXPECT_EQ(one.at("metadata").value("name", ""), w2);
  const json oneRow = Body(KubeGet(b, "/api/v1/nodes/" + w1, kTableAccept), 200);
  ASSERT_EQ(oneRow.at("rows").size(), 1u);
  EXPECT_EQ(oneRow.at("rows")[0].at("cells")[0], w1);
  ExpectStatus(KubeGet(b, "/api/v1/nodes/kube-ams01-a1a1a1a1-w9"), 404, "NotFound");
}

// Follows one worker through creation, reboot and removal. The node list is read again after each
// step, with the clock moved in between, so the steps depend on each other and cannot be
// reordered.
TEST_F(KubeAPITest, ANodeIsReadyWhileItsWorkerIsNormal) {
  auto created = Post(session_, "/v1/clusters",
                      R"({"name":"gamma","machineType":"free","dataCenter":"","privateVlan":"",)"
                      R"("publicVlan":"","workerNum":1,"billing":"hourly","isolation":"public"})");
  ASSERT_EQ(created->status, 201) << created->body;
  const Bundle b = Download("gamma");
  // Asks the master anew on each call, so the result reflects the clock and the worker's state at
  // that moment. A missing field makes at() throw and fails the test.
  auto nodes = [&] {
    std::map<std::string, std::string> out;  // name -> Ready status
    const json list = Body(KubeGet(b, "/api/v1/nodes"), 200);
    for (const json& n : list.at("items")) {
      out[n.at("metadata").at("name")] = n.at("status").at("conditions")[0].at("status");
    }
    return out;
  };
  const auto first = nodes();
  ASSERT_EQ(first.size(), 1u);
  // The name is generated by the service, so it is taken from the list and reused in the paths
  // below.
  const std::string worker = first.begin()->first;
  EXPECT_EQ(first.at(worker), "False") << "provisioning";

  // One second more than the default deploy delay of 5 seconds.
  clock_.Advance(std::chrono::seconds(6));
  EXPECT_EQ(nodes().at(worker), "True") << "provisioned";

  auto reboot = Put(session_, "/v1/clusters/gamma/workers/" + worker, R"({"action":"os_reboot"})");
  ASSERT_EQ(reboot->status, 204) << reboot->body;
  EXPECT_EQ(nodes().at(worker), "False") << "rebooting";
  clock_.Advance(std::chrono::seconds(6));
  EXPECT_EQ(nodes().at(worker), "True") << "rebooted";

  ASSERT_EQ(Delete(session_, "/v1/clusters/gamma/workers/" + worker)->status, 204);
  // A worker being deleted must still be listed: at() would throw if its node had already
  // vanished. Only after the next advance is the list empty.
  EXPECT_EQ(nodes().at(worker), "False") << "deleting";
  clock_.Advance(std::chrono::seconds(6));
  EXPECT_TRUE(nodes().empty()) << "gone";
}

TEST_F(KubeAPITest, OnlyTheClustersOwnTokenIsAccepted) {
  const Bundle alpha = Download("alpha");
  // Downloading beta's bundle as well gives a token that is valid somewhere, so its refusal at
  // alpha shows that tokens are tied to their cluster.
  const Bundle beta = Download("beta");
  auto client = Master(alpha.ca);
  const std::string nodes = "/clusters/" + std::string(kAlpha) + "/api/v1/nodes";
  // Each case spoils one thing about the header. The wrong token has the right length and the
  // shortened one lacks its first character, so neither a comparison of lengths nor one of a part
  // of the token would pass.
  const struct Case {
    const char* what;
    httplib::Headers headers;
  } cases[] = {
      {"no credentials", {}},
      {"another cluster's token", {{"Authorization", "Bearer " + beta.token}}},
      {"a wrong token", {{"Authorization", "Bearer " + std::string(alpha.token.size(), '0')}}},
      {"a prefix of the token", {{"Authorization", "Bearer " + alpha.token.substr(1)}}},
      {"the token without its scheme", {{"Authorization", alpha.token}}},
      {"the token as a password", {{"Authorization", "Basic " + alpha.token}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both a resource and the version are tried, so the version is not open to strangers either.
    ExpectStatus(client->Get(nodes, c.headers), 401, "Unauthorized");
    ExpectStatus(client->Get("/clusters/" + std::string(kAlpha) + "/version", c.headers), 401,
                 "Unauthorized");
  }
  // Each token works at its own cluster.
  EXPECT_EQ(Body(KubeGet(beta, "/api/v1/nodes"), 200).at("items").size(), 1u);
  EXPECT_EQ(Body(KubeGet(alpha, "/api/v1/nodes"), 200).at("items").size(), 2u);
}

// The Kubernetes CLI's exec credential is the user's own IAM access token:
// a master takes a current one of its cluster's account, bundle or not.
TEST_F(KubeAPITest, ACurrentIAMTokenOfTheClustersAccountIsAccepted) {
  // Cuts kSeed at its last closing brace, the one that ends the outermost object, and continues
  // that object with accounts and users. The added text supplies the closing brace again.
  const std::string seed = std::string(kSeed).substr(0, std::string(kSeed).rfind('}')) +
                           R"json(, "accounts": [
    {"id": "acc-0001", "ims": "1000001", "name": "Demo account"},
    {"id": "acc-0002", "ims": "1000002", "name": "Other account"}],
  "users": [
    {"id": "user-0001", "email": "user@example.com", "password": "password", "accounts": ["acc-0001"]},
    {"id": "user-0002", "email": "other@example.com", "password": "password", "accounts": ["acc-0002"]}]
})json";
  Restart(Options{}, seed);
  // The session from SetUp belongs to the simulator before this restart, so a new one is needed.
  session_ = Login();
  const testing::Session other = Login("other@example.com");
  // Needed for its authority, without which the client could not connect, and for the check of the
  // bundle's token at the end.
  const Bundle alpha = Download("alpha");
  auto client = Master(alpha.ca);
  // Passes the header value as given. The session's iamToken and uaaToken already begin with
  // "Bearer ", as the substr(7) below relies on.
  const auto get = [&](const std::string& cluster, const std::string& authorization) {
    return client->Get("/clusters/" + cluster + "/api/v1/nodes",
                       {{"Authorization", authorization}});
  };

  // Beta's bundle was never downloaded: the token alone opens its master.
  EXPECT_EQ(Body(get(kBeta, session_.iamToken), 200).at("items").size(), 1u);
  EXPECT_EQ(Body(get(kAlpha, session_.iamToken), 200).at("items").size(), 2u);
  // Each value is sent to alpha's master, which has just accepted the user's IAM token. The
  // refresh token gets a scheme added, so that it is not refused merely for lacking one.
  const struct Case {
    const char* what;
    std::string authorization;
  } refused[] = {
      {"another account's IAM token", other.iamToken},
      {"the UAA token of the cluster's account", session_.uaaToken},
      {"the IAM token without its scheme", session_.iamToken.substr(7)},
      {"the IAM token with its signature cut",
       session_.iamToken.substr(0, session_.iamToken.size() - 2)},
      {"the IAM refresh token", "Bearer " + session_.iamRefresh},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    ExpectStatus(get(kAlpha, c.authorization), 401, "Unauthorized");
  }

  // Through the second of its "exp", then refused, as the service refuses it.
  clock_.Advance(std::chrono::seconds(3600));
  EXPECT_EQ(Body(get(kAlpha, session_.iamToken), 200).at("items").size(), 2u);
  // Now 3601 seconds after the login, past the default token lifetime of 3600.
  clock_.Advance(std::chrono::seconds(1));
  ExpectStatus(get(kAlpha, session_.iamToken), 401, "Unauthorized");
  ExpectStatus(get(kBeta, session_.iamToken), 401, "Unauthorized");
  // The bundle's own token does not expire with it.
  EXPECT_EQ(Body(KubeGet(alpha, "/api/v1/nodes"), 200).at("items").size(), 2u);
}

TEST_F(KubeAPITest, AClusterWithoutADownloadedBundleAcceptsNoBundleToken) {
  const Bundle alpha = Download("alpha");
  auto client = Master(alpha.ca);
  // The empty token comes first because a cluster whose token has not been handed out yet must not
  // treat "nothing" as a match. Alpha's authority serves for beta's path too, as both masters
  // share one listener.
  ExpectStatus(client->Get("/clusters/" + std::string(kBeta) + "/api/v1/nodes",
                           {{"Authorization", "Bearer "}}),
               401, "Unauthorized");
  ExpectStatus(client->Get("/clusters/" + std::string(kBeta) + "/api/v1/nodes",
                           {{"Authorization", "Bearer " + alpha.token}}),
               401, "Unauthorized");
}

TEST_F(KubeAPITest, PathsOutsideAKnownClusterAreNotFound) {
  const Bundle alpha = Download("alpha");
  auto client = Master(alpha.ca);
  const httplib::Headers auth = {{"Authorization", "Bearer " + alpha.token}};
  // The token is valid at alpha, yet these paths give 404 and not 401. They include the cluster's
  // name in place of its id, and its id without the first character, so only the complete id leads
  // to a master.
  const std::string paths[] = {"/clusters/nosuch/api/v1/nodes",
                               "/clusters/alpha/api/v1/nodes",
                               "/api/v1/nodes",
                               "/version",
                               "/clusters",
                               "/",
                               "/clusters/" + std::string(kAlpha).substr(1) + "/api"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ExpectStatus(client->Get(path, auth), 404, "NotFound");
  }
  // A removed cluster's master is gone with it.
  ASSERT_EQ(Delete(session_, "/v1/clusters/alpha")->status, 204);
  // Removal takes simulated time, so the clock has to move before the master is gone. The listener
  // itself keeps running: the reply is a 404 over TLS, not a failed connection.
  clock_.Advance(std::chrono::seconds(6));
  ExpectStatus(KubeGet(alpha, "/api/v1/nodes"), 404, "NotFound");
}

// Small ages keep the finer unit: 119 seconds stay seconds, while 120 become 2m. Minutes show
// leftover seconds at 7m5s but 95 minutes read as plain 95m, and 47 hours are not yet days. A
// negative age, from a creation time after now, reads as 0s.
TEST(KubeAgeTest, AgesReadAsTheCLIShowsThem) {
  const TimePoint t0 = std::chrono::system_clock::from_time_t(1767225600);
  const struct {
    std::chrono::seconds age;
    const char* shown;
  } cases[] = {
      {std::chrono::seconds(-5), "0s"},
      {std::chrono::seconds(0), "0s"},
      {std::chrono::seconds(119), "119s"},
      {std::chrono::seconds(120), "2m"},
      {std::chrono::seconds(7 * 60 + 5), "7m5s"},
      {std::chrono::seconds(95 * 60), "95m"},
      {std::chrono::hours(3), "3h"},
      {std::chrono::hours(47), "47h"},
      {std::chrono::hours(24 * 9), "9d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KubeAge(t0, t0 + c.age), c.shown) << c.age.count() << "s";
  }
}

// Calls KubeAPI directly with a lookup filled in by hand, so no server, TLS or login takes part.
TEST(KubeTableTest, ATableIsSentOnlyToClientsThatAskForOne) {
  MasterLookup master;
  master.access = MasterAccess::kGranted;
  master.view.kubeVersion = "1.29.4";
  const TimePoint now = std::chrono::system_clock::from_time_t(1767225600);
  // The empty string is the public address, which the last check of this test relies on.
  master.view.nodes.push_back({"w1", true, "10.0.0.1", "", "1.29.4", now});
  // The parameters may come in any order and with blanks, as the second case shows. A Table of
  // v1beta1 alone, another "as" type, a wildcard or no header at all falls back to the plain list.
  const struct {
    const char* accept;
    const char* kind;
  } cases[] = {
      {kTableAccept, "Table"},
      {"application/json; as=Table; g=meta.k8s.io; v=v1", "Table"},
      {"application/json", "NodeList"},
      {"", "NodeList"},
      {"*/*", "NodeList"},
      {"application/json;as=Table;v=v1beta1;g=meta.k8s.io,application/json", "NodeList"},
      {"application/json;as=PartialObjectMetadataList;v=v1;g=meta.k8s.io,application/json",
       "NodeList"},
  };
  for (const auto& c : cases) {
    const KubeReply r = KubeAPI({"GET", {"api", "v1", "nodes"}, c.accept}, master, now);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(json::parse(r.body).value("kind", ""), c.kind) << c.accept;
  }
  // A worker without a public address lists only the addresses it has.
  const json node =
      json::parse(KubeAPI({"GET", {"api", "v1", "nodes", "w1"}, ""}, master, now).body);
  // Comparing the whole array also catches an ExternalIP entry with an empty address, which a
  // lookup of single entries would miss.
  EXPECT_EQ(node.at("status").at("addresses"),
            json::parse(R"([{"type":"InternalIP","address":"10.0.0.1"},
                            {"type":"Hostname","address":"w1"}])"));
}

}  // namespace
}  // namespace kelvane::sim
