// Every command of the plug-in, run through nb against kelvane-sim as a user
// would, compared as whole outputs. Values the simulator makes up (dates,
// incident ids, new cluster ids) are replaced by placeholders first.

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Made-up values are replaced after the plug-in has laid out its output, so the text keeps the
// column widths of the real values. That is why the Created header in kClustersTable is followed
// by a wide gap while the rows, shrunk to "<date>", are not lined up with it. The replacements
// don't depend on each other: no pattern matches text that another one inserts.
std::string normalise(std::string text) {
  // An RFC 3339 time with or without a fraction, in UTC or with an offset: "2024-01-02T03:04:05Z"
  // and "2024-01-02T03:04:05.678+01:00" both become "<date>".
  static const std::regex date(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2}))");
  // Takes lower-case hex digits and hyphens, so an id of another form stays in the text and is
  // compared as it is. HostileRepliesTest relies on this: its "i\x1b[8m" starts with a letter
  // outside the set and is left alone.
  static const std::regex incident(R"(Incident ID: [0-9a-f-]+)");
  // The clusters' masters listen on a port the simulator picks at start.
  static const std::regex masters(R"(https://127\.0\.0\.1:\d+/clusters/)");
  text = std::regex_replace(text, date, "<date>");
  // The path behind the port is kept, so the cluster id in a master's URL is still compared. The
  // pattern needs "/clusters/" right after the port; the service's own address is not rewritten by
  // it, and expectations spell that with BaseURL().
  text = std::regex_replace(text, masters, "https://127.0.0.1:<port>/clusters/");
  return std::regex_replace(text, incident, "Incident ID: <incident>");
}

// Two clusters in the default account: alpha (free, one ready and one failed
// worker) and beta (paid, in nyc02).
constexpr const char* kSeed = R"json({"clusters": [
  {"account": "acc-0001", "name": "alpha", "id": "c0ffee00c0ffee00c0ffee00c0ffee00",
   "state": "normal",
   "workers": [{"state": "normal", "status": "Ready"},
               {"state": "provision_FAILED", "status": "Failed",
                "errorMessage": "No capacity in ams01"}]},
  {"account": "acc-0001", "name": "beta", "id": "beefbeefbeefbeefbeefbeefbeefbeef",
   "dataCenter": "nyc02", "machineType": "standard.2x4", "workerCount": 1}
]})json";

// The seed's clusters as the cluster list shows them.
constexpr const char* kClustersTable =
    "Name    ID                                 State    Created                Workers   \n"
    "alpha   c0ffee00c0ffee00c0ffee00c0ffee00   normal   <date>   2   \n"
    "beta    beefbeefbeefbeefbeefbeefbeefbeef   normal   <date>   1   \n";

// A worker's id is made of its data centre, the first eight characters of its cluster's id and a
// running number from 1. Alpha, in ams01 with the id c0ffee00..., therefore gets w1 and w2 in the
// order the seed lists its workers: w1 is the ready one.
constexpr const char* kW1 = "kube-ams01-c0ffee00-w1";
// The failed worker of the seed, the one that carries the "No capacity in ams01" message.
constexpr const char* kW2 = "kube-ams01-c0ffee00-w2";

// Tests build the expected output with failed, serviceError or UsageFailure, and hand it with the
// arguments to Expect, which runs the command and compares. The derived fixtures below add to the
// simulator's options or change the home, and keep the seed and these helpers.
class CommandsTest : public E2ETest {
 protected:
  // Writes the seed as a side effect, so Home() must exist when the fixture asks for the options,
  // and the simulator must be started after that. A derived fixture that adds options has to start
  // from this list, else its simulator has no alpha or beta.
  std::vector<std::string> SimOptions() const override {
    const std::string seed = Home() + "/seed.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before its path is handed on.
    std::ofstream(seed) << kSeed;
    return {"--deploy-delay", "0", "--seed", seed};
  }

  // The command's help, as the usage failure repeats it.
  std::string Help(const std::string& command) {
    // The help is taken from the plug-in itself at run time, so a change to a command's help text
    // needs no change in the expected usage failures.
    const ProcessResult r = RunPlugin({command, "--help"});
    // EXPECT rather than ASSERT, as a fatal assertion can't be used in a function that returns a
    // value. A failing help run is reported and its output still goes into the comparison.
    EXPECT_EQ(r.exit_code, 0) << Describe(r);
    return r.out;
  }
  // `progress` is what the command printed before it noticed the wrong usage. For "workers"
  // without a cluster the result is "Listing cluster workers...", "FAILED", "Incorrect Usage.", a
  // blank line, the help and one more line end. A call runs the plug-in once for that help.
  std::string UsageFailure(const std::string& command, const std::string& progress = "") {
    return progress + "FAILED\nIncorrect Usage.\n\n" + Help(command) + "\n";
  }

  // Runs `nb kl args` and compares the normalised output and exit code.
  void Expect(const std::vector<std::string>& args, const std::string& out, int exitCode = 0,
              const std::string& input = "") {
    // `input` is what the command reads as its answer to a question. With the default of no text a
    // question counts as answered with no.
    const ProcessResult r = RunKl(args, input);
    std::string shown;
    for (const auto& a : args) shown += " " + a;
    // Both checks are non-fatal, so a table of cases runs to its end and reports each case that
    // differs. Standard error is not compared here, but is printed with a mismatch to show why the
    // command went wrong.
    EXPECT_EQ(normalise(r.out), out) << "nb kl" << shown << "\n" << r.err;
    EXPECT_EQ(r.exit_code, exitCode) << "nb kl" << shown << "\n" << Describe(r);
    ExpectNoTokens(r);
  }

  // cluster-config of a cluster whose configuration the service names
  // `fileName`: the whole output, and the file it names on this machine,
  // pointing at `masterURL` (in the form normalise gives it).
  void ExpectClusterConfig(const std::string& cluster, const std::string& fileName,
                           const std::string& masterURL) {
    // The path as this machine opens it. The plug-in may print it in another form, so the expected
    // line below goes through KubeConfigLine while the checks on the file use this one.
    const std::string file =
        Home() + "/.nimbara/plugins/kelvane/clusters/" + cluster + "/" + fileName;
    // Comes before the checks on the file, as this is the run that downloads and unpacks it.
    Expect({"cluster-config", cluster},
           "Downloading cluster config for " + cluster + "\nOK\nCluster " + cluster +
               " configured successfully. Export environment variables to start using "
               "Kubernetes.\n\n" +
               KubeConfigLine(file) + "\n");
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
    // The file holds the port the simulator picked, so it is normalised like output before the
    // search. The four blanks and the line end are part of the text searched for: they pin the
    // key's indentation and rule out anything behind the URL.
    EXPECT_THAT(normalise(ReadFile(file)), ::testing::HasSubstr("    server: " + masterURL + "\n"))
        << file;
  }

  // Targets a space in the Cloud Foundry file. Tests that bind a service call this before
  // cluster-service-bind. The file is read, changed in two fields and written back whole, so that
  // what the login stored in it stays.
  void UseSpace(const std::string& guid) {
    nlohmann::json cf = CFFile();
    cf["SpaceFields"]["GUID"] = guid;
    cf["SpaceFields"]["Name"] = "dev";
    std::ofstream(fs::path(Home()) / ".nimbara" / ".cf" / "config.json") << cf.dump();
  }
};

// A failure the plug-in words itself: the message follows FAILED directly and two blank lines end
// the output. failed("", "Worker ID is required") gives "FAILED\nWorker ID is required\n\n\n".
std::string failed(const std::string& progress, const std::string& message) {
  return progress + "FAILED\n" + message + "\n\n\n";
}
// A failure the service described has another layout than `failed`: a blank line after FAILED, the
// description with its code in brackets, the incident line, then a single blank line. The
// placeholder is the one normalise puts in, so the result fits normalised output only.
std::string serviceError(const std::string& progress, const std::string& description) {
  return progress + "FAILED\n\n" + description + "\nIncident ID: <incident>\n\n";
}

// The cases share one simulator, which works as these commands change nothing. Surplus arguments
// are not treated alike: "cluster-get beta alpha" shows beta, the first, while "workers ignored
// alpha" lists alpha, the second. In the tables a row ends in three blanks, and its last cell is
// not padded to the header's width.
TEST_F(CommandsTest, ReadingCommandsPrintTheirTablesAndFields) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"clusters"}, std::string("Listing clusters...\nOK\n") + kClustersTable},
      // A second argument is ignored.
      {{"cluster-get", "beta", "alpha"},
       "Retrieving cluster beta...\nOK\n"
       "Name:\t\tbeta\nID:\t\tbeefbeefbeefbeefbeefbeefbeefbeef\nCreated:\t<date>\n"
       "State:\t\tnormal\nMaster "
       "URL:\thttps://127.0.0.1:<port>/clusters/beefbeefbeefbeefbeefbeefbeefbeef\n"
       "Ingress host:\tbeta.nyc02.apps.kelvane-sim.localhost\nIngress secret:\tbeta\n"
       "Workers:\t1\n"},
      // Empty fields show as "-"; a failed worker points at worker-get.
      {{"cluster-get", "alpha"},
       "Retrieving cluster alpha...\nOK\n"
       "Name:\t\talpha\nID:\t\tc0ffee00c0ffee00c0ffee00c0ffee00\nCreated:\t<date>\n"
       "State:\t\tnormal\nMaster "
       "URL:\thttps://127.0.0.1:<port>/clusters/c0ffee00c0ffee00c0ffee00c0ffee00\n"
       "Ingress host:\t-\nIngress secret:\t-\nWorkers:\t2\n"},
      {{"workers", "ignored", "alpha"},
       "Listing cluster workers...\nOK\n"
       "ID                       Public IP    Private IP   Machine Type   State              "
       "Status   \n"
       "kube-ams01-c0ffee00-w1   198.18.0.2   10.128.0.2   free           normal             "
       "Ready   \n"
       "kube-ams01-c0ffee00-w2   198.18.0.3   10.128.0.3   free           provision_FAILED   "
       "Failed, run `nb kl worker-get kube-ams01-c0ffee00-w2` for more info   \n"},
      {{"worker-get", kW2},
       "Retrieving worker kube-ams01-c0ffee00-w2...\nOK\n"
       "ID:\t\tkube-ams01-c0ffee00-w2\nState:\t\tprovision_FAILED\nStatus:\t\tFailed\n"
       "Private VLAN:\t-\nPublic VLAN:\t-\nPrivate IP:\t10.128.0.3\nPublic IP:\t198.18.0.3\n"
       "Details:\tNo capacity in ams01\n"},
      {{"worker-get", kW1},
       "Retrieving worker kube-ams01-c0ffee00-w1...\nOK\n"
       "ID:\t\tkube-ams01-c0ffee00-w1\nState:\t\tnormal\nStatus:\t\tReady\n"
       "Private VLAN:\t-\nPublic VLAN:\t-\nPrivate IP:\t10.128.0.2\nPublic IP:\t198.18.0.2\n"},
      {{"datacenters"},
       "Getting data center list...\nOK\nData Center   \nams01   \nnyc02   \nsgp03   \n"},
      {{"machine-types", "nyc02", "ams01"},
       "Getting machine types list...\nOK\nMachine Types\n"
       "Name            Cores   Memory   Network Speed   OS             Storage   Server Type   \n"
       "standard.2x4    2       4GB      1000Mbps        UBUNTU_22_64   100GB     virtual   \n"
       "standard.4x16   4       16GB     1000Mbps        UBUNTU_22_64   100GB     virtual   \n"},
      {{"vlans", "nyc02"},
       "Getting VLAN list...\nOK\n"
       "ID        Name       Number   Type      Router   \n"
       "3345601   backend    1201     private   pcr01a.nyc02   \n"
       "3345602   frontend   1202     public    fcr01a.nyc02   \n"},
      {{"subnets"},
       "Getting subnet list...\nOK\n"
       "ID        Network           Gateway        VLAN ID   Type   \n"
       "5567801   10.130.16.0/29    10.130.16.1    2234501   private   \n"
       "5567802   198.51.100.8/29   198.51.100.9   2234502   public   \n"},
      {{"api"},
       "                          \n"
       "API Endpoint:          " +
           BaseURL() +
           "   \nAPI Version:           v1   \n"
           "Skip SSL Validation:   false   \n"},
  };
  // Leaves the exit code at its default of 0, so a case that prints the right text but ends in
  // failure is caught too.
  for (const auto& c : cases) Expect(c.args, c.out);
}

// The progress text in a case shows how far the command got: worker-add prints its line before it
// looks at the arguments, worker-rm looks first. The twenty-digit worker count is larger than a
// 64-bit integer can hold and ends in the same usage failure as "x". The help texts are fetched
// while the table is built, before the first case runs.
TEST_F(CommandsTest, FailuresEndWithTheirOutputAndExitCodeOne) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"cluster-get"}, failed("", "Cluster ID is required")},
      {{"cluster-rm"}, failed("", "Cluster ID is required")},
      {{"cluster-config"}, failed("", "Cluster ID is required")},
      {{"worker-get"}, failed("", "Worker ID is required")},
      {{"cluster-subnet-add", "alpha"}, UsageFailure("cluster-subnet-add")},
      {{"cluster-subnet-add", "alpha", "1", "2"}, UsageFailure("cluster-subnet-add")},
      {{"workers"}, UsageFailure("workers", "Listing cluster workers...\n")},
      {{"worker-add", "alpha"}, UsageFailure("worker-add", "Adding cluster workers...\n")},
      {{"worker-add", "alpha", "x"}, UsageFailure("worker-add", "Adding cluster workers...\n")},
      {{"worker-add", "alpha", "99999999999999999999"},
       UsageFailure("worker-add", "Adding cluster workers...\n")},
      {{"worker-rm", "alpha"}, UsageFailure("worker-rm")},
      {{"machine-types"}, UsageFailure("machine-types", "Getting machine types list...\n")},
      {{"vlans"}, UsageFailure("vlans", "Getting VLAN list...\n")},
      {{"cluster-service-bind", "alpha", "default"},
       UsageFailure("cluster-service-bind", "Binding service instance to namespace...\n")},
      {{"api", "a", "b"}, UsageFailure("api")},
      {{"cluster-create"}, failed("Creating cluster...\n", "Parameter --name is required")},
      // A paid machine type needs a data centre, asked for before the name.
      {{"cluster-create", "--machine-type", "standard.2x4"},
       failed("Creating cluster...\n", "Parameter --datacenter is required")},
      {{"webhook-create", "--type", "slack", "--url", "https://hooks.example/x"},
       failed("Registering webhook...\n", "Parameter --cluster is required")},
      {{"webhook-create", "--cluster", "alpha", "--type=", "--url", "u"},
       failed("Registering webhook...\n", "Parameter --type is required")},
      {{"credentials-set", "--ferrane-username", "u"},
       failed("Setting account credentials...\n", "Parameter --ferrane-api-key is required")},
      // Refused confirmations: no input answers no.
      {{"cluster-rm", "alpha"},
       failed("Remove the cluster? [alpha] (Y/N)> ", "Operation cancelled")},
      {{"worker-reload", "alpha", kW1},
       failed("Update worker? [kube-ams01-c0ffee00-w1] (Y/N)> ", "Operation cancelled")},
      // Service error replies: description, code and incident id.
      {{"cluster-get", "nosuch"},
       serviceError("Retrieving cluster nosuch...\n",
                    "The cluster 'nosuch' could not be found. (E0101)")},
      {{"workers", "nosuch"},
       serviceError("Listing cluster workers...\n",
                    "The cluster 'nosuch' could not be found. (E0101)")},
      {{"machine-types", "xyz99"},
       serviceError("Getting machine types list...\n",
                    "The data center 'xyz99' could not be found. (E0103)")},
      // Path characters stay inside one segment, and a percent sign stays one.
      {{"cluster-get", "../x%41 y"},
       serviceError("Retrieving cluster ../x%41 y...\n",
                    "The cluster '../x%41 y' could not be found. (E0101)")},
      {{"worker-get", "a/b?c#d"},
       serviceError("Retrieving worker a/b?c#d...\n",
                    "The worker 'a/b?c#d' could not be found. (E0102)")},
  };
  for (const auto& c : cases) Expect(c.args, c.out, 1);

  // Nothing above changed the clusters.
  const ProcessResult list = RunKl({"clusters"});
  // The cancelled cluster-rm and worker-reload make this worthwhile: a question taken as answered
  // with yes would have acted on alpha.
  EXPECT_THAT(list.out, ::testing::HasSubstr("alpha"));
  EXPECT_THAT(list.out, ::testing::HasSubstr("beta"));
}

// The seed's records as the service sends them, dates aside.
constexpr const char* kAlphaJSON =
    R"({"id": "c0ffee00c0ffee00c0ffee00c0ffee00", "name": "alpha", "region": "sim-central",
        "dataCenter": "ams01", "location": "Amsterdam",
        "serverURL": "https://127.0.0.1:<port>/clusters/c0ffee00c0ffee00c0ffee00c0ffee00", "state": "normal",
        "createdDate": "<date>", "modifiedDate": "<date>", "workerCount": 2, "isPaid": false,
        "masterKubeVersion": "1.29.4", "ingressHostname": "", "ingressSecretName": ""})";
// Beta is the paid cluster, so isPaid is true and the ingress fields are filled, where alpha's are
// empty. The line breaks in these literals don't matter, as they are parsed before the comparison,
// but the order of the keys does.
constexpr const char* kBetaJSON =
    R"({"id": "beefbeefbeefbeefbeefbeefbeefbeef", "name": "beta", "region": "sim-central",
        "dataCenter": "nyc02", "location": "New York",
        "serverURL": "https://127.0.0.1:<port>/clusters/beefbeefbeefbeefbeefbeefbeefbeef", "state": "normal",
        "createdDate": "<date>", "modifiedDate": "<date>", "workerCount": 1, "isPaid": true,
        "masterKubeVersion": "1.29.4", "ingressHostname": "beta.nyc02.apps.kelvane-sim.localhost",
        "ingressSecretName": "beta"})";
// Empty fields stay empty strings in JSON; the "-" in their place belongs to the tables and detail
// lines.
constexpr const char* kW1JSON =
    R"({"id": "kube-ams01-c0ffee00-w1", "state": "normal", "status": "Ready", "privateVlan": "",
        "publicVlan": "", "privateIP": "10.128.0.2", "publicIP": "198.18.0.2",
        "machineType": "free", "errorMessage": "", "billing": "hourly", "isolation": "public",
        "kubeVersion": "1.29.4"})";
// Differs from the first worker in its id, state, status, addresses and error message. In JSON the
// status is the plain "Failed", without the hint to run worker-get that the table adds.
constexpr const char* kW2JSON =
    R"({"id": "kube-ams01-c0ffee00-w2", "state": "provision_FAILED", "status": "Failed",
        "privateVlan": "", "publicVlan": "", "privateIP": "10.128.0.3", "publicIP": "198.18.0.3",
        "machineType": "free", "errorMessage": "No capacity in ams01", "billing": "hourly",
        "isolation": "public", "kubeVersion": "1.29.4"})";

// The document of a --json run: the whole output must be exactly one JSON
// document laid out with two blanks, and a newline.
nlohmann::ordered_json jsonDocument(const ProcessResult& r) {
  // With exceptions off, text that doesn't parse gives a discarded value instead of a throw, so
  // the failure can be reported with the whole run. A progress line before or after the document
  // already fails here.
  const auto doc = nlohmann::ordered_json::parse(r.out, nullptr, false);
  EXPECT_FALSE(doc.is_discarded()) << Describe(r);
  // A fatal assertion isn't possible in a function with a result, so a JSON null is returned.
  // Callers then see a value that is neither an object nor a list, and their own checks fail.
  if (doc.is_discarded()) return nullptr;
  // The ordered type keeps the keys as they were read, so writing the document out again must give
  // the same bytes. This catches what parsing forgives, such as another indentation, blanks at the
  // end or a missing line end.
  EXPECT_EQ(r.out, doc.dump(2, ' ', false) + "\n");
  return doc;
}

// The flag is given before the argument, after it and as "-json=true", so the cases also show that
// its place and spelling don't matter. They leave the clusters and settings as they were; the one
// run that changes a setting is kept for the end.
TEST_F(CommandsTest, WithJSONEachReadingCommandPrintsOneDocumentAlone) {
  const std::string list = std::string("[") + kAlphaJSON + "," + kBetaJSON + "]";
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"clusters", "--json"}, list},
      {{"cluster-get", "--json", "alpha"}, kAlphaJSON},
      {{"cluster-get", "-json=true", "beta"}, kBetaJSON},
      {{"workers", "--json", "alpha"}, std::string("[") + kW1JSON + "," + kW2JSON + "]"},
      {{"worker-get", kW2, "--json"}, kW2JSON},
      {{"datacenters", "--json"}, R"(["ams01", "nyc02", "sgp03"])"},
      {{"machine-types", "nyc02", "--json"},
       R"([{"name": "standard.2x4", "memory": "4GB", "networkSpeed": "1000Mbps", "cores": "2",
            "os": "UBUNTU_22_64", "storage": "100GB", "serverType": "virtual"},
           {"name": "standard.4x16", "memory": "16GB", "networkSpeed": "1000Mbps", "cores": "4",
            "os": "UBUNTU_22_64", "storage": "100GB", "serverType": "virtual"}])"},
      {{"vlans", "nyc02", "--json"},
       R"([{"id": "3345601", "type": "private", "properties": {"name": "backend", "note": "",
            "primary_router": "pcr01a.nyc02", "vlan_number": "1201"}},
           {"id": "3345602", "type": "public", "properties": {"name": "frontend", "note": "",
            "primary_router": "fcr01a.nyc02", "vlan_number": "1202"}}])"},
      {{"subnets", "--json"},
       R"([{"id": "5567801", "type": "private", "vlan_id": "2234501",
            "ip_addresses": ["10.130.16.2", "10.130.16.3", "10.130.16.4", "10.130.16.5",
                             "10.130.16.6"],
            "properties": {"cidr": "29", "network_identifier": "10.130.16.0", "note": "",
                           "subnet_type": "PORTABLE", "display_label": "10.130.16.0/29",
                           "gateway": "10.130.16.1"}},
           {"id": "5567802", "type": "public", "vlan_id": "2234502",
            "ip_addresses": ["198.51.100.10", "198.51.100.11", "198.51.100.12",
                             "198.51.100.13", "198.51.100.14"],
            "properties": {"cidr": "29", "network_identifier": "198.51.100.8", "note": "",
                           "subnet_type": "PORTABLE", "display_label": "198.51.100.8/29",
                           "gateway": "198.51.100.9"}}])"},
      {{"api", "--json"},
       R"({"api-endpoint": ")" + BaseURL() +
           R"(", "api-version": "v1", "api-skip-ssl-validation": false})"},
  };
  for (const auto& c : cases) {
    // Not run through Expect: that compares text, while here the document is compared as parsed
    // JSON and its layout on its own.
    const ProcessResult r = RunKl(c.args);
    EXPECT_EQ(r.exit_code, 0) << c.args[0] << "\n" << Describe(r);
    // The progress lines, such as "Listing clusters...", must be gone with --json, not moved to
    // standard error.
    EXPECT_EQ(r.err, "") << c.args[0];
    // Key order counts, as scripts and people read it; dates are the
    // simulator's own.
    const auto got = nlohmann::ordered_json::parse(normalise(r.out), nullptr, false);
    // The placeholders stand inside JSON strings, so normalised output still parses. Output that
    // doesn't is a discarded value and unequal to the wanted document. The wanted text is parsed
    // with exceptions on, so a slip in the test's own literal shows as a throw rather than as a
    // mismatch.
    EXPECT_EQ(got, nlohmann::ordered_json::parse(c.want)) << c.args[0] << "\n" << r.out;
    // Called for its checks on the raw output; the document it returns isn't needed. The layout
    // can't be checked on `got`, as that was made from changed text.
    jsonDocument(r);
    ExpectNoTokens(r);
  }
  // Setting the endpoint with --json prints the settings now in force, and
  // nothing else.
  const ProcessResult set = RunKl({"api", BaseURL(), "--json", "--skip-ssl-validation"});
  EXPECT_EQ(set.exit_code, 0) << Describe(set);
  EXPECT_EQ(jsonDocument(set), nlohmann::ordered_json::parse(
                                   R"({"api-endpoint": ")" + BaseURL() +
                                   R"(", "api-version": "v1", "api-skip-ssl-validation": true})"));
}

// Two kinds of failure share the table. A case with a code comes from a reply of the service and
// must carry code, description and incident id; a case with an empty code was found by the plug-in
// itself and must have no incident id.
TEST_F(CommandsTest, WithJSONAFailureLeavesStandardOutputEmpty) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string code;  // for a service error reply
  } cases[] = {
      {{"cluster-get", "nosuch", "--json"},
       "The cluster 'nosuch' could not be found. (E0101)",
       "E0101"},
      {{"workers", "nosuch", "--json"},
       "The cluster 'nosuch' could not be found. (E0101)",
       "E0101"},
      {{"machine-types", "xyz99", "--json"},
       "The data center 'xyz99' could not be found. (E0103)",
       "E0103"},
      {{"worker-get", "--json"}, "Worker ID is required", ""},
      {{"workers", "--json"}, "Incorrect Usage.", ""},
      {{"vlans", "--json"}, "Incorrect Usage.", ""},
  };
  for (const auto& c : cases) {
    const ProcessResult r = RunKl(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[0] << "\n" << Describe(r);
    // A script that reads standard output gets either a whole document or nothing, so the error
    // document has to be on standard error.
    EXPECT_EQ(r.out, "") << c.args[0];
    const auto doc = nlohmann::ordered_json::parse(r.err, nullptr, false);
    // Fatal, because `doc` is const: looking up a missing key in a const JSON object is undefined,
    // so "error" must be known to exist before it is read below.
    ASSERT_TRUE(doc.is_object() && doc.contains("error")) << r.err;
    EXPECT_EQ(r.err, doc.dump(2) + "\n");
    const auto& error = doc["error"];
    EXPECT_EQ(error.value("message", ""), c.message) << r.err;
    if (c.code.empty()) {
      EXPECT_FALSE(error.contains("incidentID")) << r.err;
    } else {
      EXPECT_EQ(error.value("code", ""), c.code) << r.err;
      // The message is the description with the code added in brackets: "The cluster 'nosuch'
      // could not be found." and "E0101" give "The cluster 'nosuch' could not be found. (E0101)".
      // The two fields are checked against that sum, so neither can drift from the message.
      EXPECT_EQ(error.value("description", "") + " (" + c.code + ")", c.message) << r.err;
      // The id is new in each reply, so its form is checked instead of its value. The expression
      // has to match the whole string, and an empty id fails.
      EXPECT_THAT(error.value("incidentID", ""), ::testing::MatchesRegex("[0-9a-f-]+")) << r.err;
    }
  }
  // A usage failure names the usage instead of printing the help.
  const ProcessResult usage = RunKl({"workers", "--json"});
  EXPECT_EQ(nlohmann::json::parse(usage.err)["error"]["usage"],
            "nb kl workers <cluster name or id>");
}

// The keys of each document as the README lists them, in their order.
const std::vector<std::string> kClusterKeys = {"id",
                                               "name",
                                               "region",
                                               "dataCenter",
                                               "location",
                                               "serverURL",
                                               "state",
                                               "createdDate",
                                               "modifiedDate",
                                               "workerCount",
                                               "isPaid",
                                               "masterKubeVersion",
                                               "ingressHostname",
                                               "ingressSecretName"};
// Shared by the commands that answer with a list of workers: add, reboot, reload and remove.
// Elements are held to the same keys in the same order.
const std::vector<std::string> kWorkerKeys = {
    "id",       "state",       "status",       "privateVlan", "publicVlan", "privateIP",
    "publicIP", "machineType", "errorMessage", "billing",     "isolation",  "kubeVersion"};
const std::vector<std::string> kSettingsKeys = {"api-endpoint", "api-version",
                                                "api-skip-ssl-validation"};
// A plain cluster-config has these four keys, with mergedInto and context present but empty. With
// --merge the document gains "entries" and "switched", which that case spells out itself.
const std::vector<std::string> kConfigKeys = {"folder", "kubeconfig", "mergedInto", "context"};

// Anything but an object gives no keys. Without the check a list would yield its indexes "0", "1"
// and so on, which would make a confusing mismatch.
std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  if (object.is_object())
    for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Each command that changes something, with --json, in an order that keeps
// the next one meaningful: its one document, with the keys the README gives
// and a value or two that a script would go on with.
TEST_F(CommandsTest, WithJSONEachChangingCommandPrintsTheDocumentAScriptNeedsNext) {
  const std::string kube = Home() + "/kube/config";
  // Sends the merge to a file under the test's home, whose path is then known and can be compared
  // with mergedInto.
  Env()["KUBECONFIG"] = kube;
  // The merge finds nb where kubectl would, else it warns on standard error.
  Env()["PATH"] = std::string(KELVANE_BUILD_DIR) + ":" + Env()["PATH"];
  // cluster-service-bind works in the targeted space, so one has to be set before the table is
  // run.
  UseSpace("space-0001");
  // The documents hold paths as the plug-in prints them, which can differ from the paths this test
  // opens. The expected ones are built from the printed base with the plug-in's own separator.
  const std::string clusters = PrintedPath(Home() + "/.nimbara/plugins/kelvane/clusters");
  const char* const separator = PluginOnWindows() ? "\\" : "/";
  const std::string alphaFolder = clusters + separator + "alpha";
  const std::string alphaFile = alphaFolder + separator + "kube-config-ams01-alpha.yml";
  // Cases build on each other. worker-add answers with the cluster's whole worker list, so alpha's
  // two and the new one make 3 elements. worker-reboot names w2 before w1 and its list must start
  // with w2, so the reply follows the arguments. The reboot must also come before worker-rm, which
  // takes w2 away.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> keys;  // of the object, or of each element of a list
    int elements;                   // -1: the document is an object
    // Holds the fields whose values are known beforehand. The state is checked where --wait was
    // given, since the command then returns after the change has finished: "normal" for delta and
    // the reloaded worker, "removed" for the deleted one.
    nlohmann::ordered_json values;  // some values of the object, or of the first element
  } cases[] = {
      {{"init", "--host", BaseURL(), "--json"},
       kSettingsKeys,
       -1,
       {{"api-endpoint", BaseURL()}, {"api-skip-ssl-validation", false}}},
      {{"credentials-set", "--ferrane-username", "ferrane-user", "--ferrane-api-key", "k",
        "--json"},
       {"account", "ferrane-username"},
       -1,
       {{"account", "acc-0001"}, {"ferrane-username", "ferrane-user"}}},
      {{"cluster-create", "--name", "gamma", "--json"}, kClusterKeys, -1, {{"name", "gamma"}}},
      {{"cluster-create", "--name", "delta", "--wait", "--json"},
       kClusterKeys,
       -1,
       {{"name", "delta"}, {"state", "normal"}}},
      {{"cluster-config", "alpha", "--json"},
       kConfigKeys,
       -1,
       {{"folder", alphaFolder}, {"kubeconfig", alphaFile}, {"mergedInto", ""}, {"context", ""}}},
      {{"cluster-config", "--merge", "alpha", "--json"},
       {"folder", "kubeconfig", "mergedInto", "context", "entries", "switched"},
       -1,
       {{"folder", alphaFolder},
        {"kubeconfig", alphaFile},
        {"mergedInto", kube},
        {"context", "nb-kl_acc-0001_alpha"},
        {"entries", "nb-kl_acc-0001_alpha"}}},
      {{"cluster-subnet-add", "alpha", "5567801", "--json"},
       {"clusterID", "clusterName", "subnetID"},
       -1,
       {{"clusterID", "c0ffee00c0ffee00c0ffee00c0ffee00"},
        {"clusterName", "alpha"},
        {"subnetID", "5567801"}}},
      {{"cluster-service-bind", "alpha", "default", "my-db", "--json"},
       {"serviceInstanceGUID", "namespaceID", "secretName", "binding"},
       -1,
       {{"namespaceID", "default"}}},
      {{"webhook-create", "--cluster", "alpha", "--type", "slack", "--url", "https://h.example/x",
        "--json"},
       {"cluster", "type", "url", "level"},
       -1,
       {{"cluster", "alpha"}, {"url", "https://h.example/x"}, {"level", "Warning"}}},
      {{"worker-add", "alpha", "1", "--json"}, kWorkerKeys, 3, {{"id", kW1}}},
      {{"worker-reboot", "-f", "alpha", kW2, kW1, "--json"}, kWorkerKeys, 2, {{"id", kW2}}},
      {{"worker-reload", "-f", "--wait", "alpha", kW1, "--json"},
       kWorkerKeys,
       1,
       {{"id", kW1}, {"state", "normal"}}},
      {{"worker-rm", "-f", "--wait", "alpha", kW2, "--json"},
       kWorkerKeys,
       1,
       {{"id", kW2}, {"state", "removed"}, {"publicIP", ""}}},
      {{"cluster-rm", "-f", "beta", "--json"},
       {"id", "name"},
       -1,
       {{"id", "beefbeefbeefbeefbeefbeefbeefbeef"}, {"name", "beta"}}},
      {{"credentials-unset", "--json"}, {"account"}, -1, {{"account", "acc-0001"}}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += " " + a;
    const ProcessResult r = RunKl(c.args);
    EXPECT_EQ(r.exit_code, 0) << shown << "\n" << Describe(r);
    // A Windows plug-in looks for nb.exe, which this build does not make.
    if (PluginOnWindows() && shown.find("--merge") != std::string::npos) {
      EXPECT_THAT(r.err, ::testing::AnyOf("", ::testing::StartsWith("Warning: nb.exe is not on")))
          << shown;
    } else {
      // Apart from the warning allowed above, a successful run writes nothing to standard error,
      // so a caller may treat text there as a sign of trouble.
      EXPECT_EQ(r.err, "") << shown;
    }
    ExpectNoTokens(r);
    const nlohmann::ordered_json doc = jsonDocument(r);
    if (c.elements < 0) {
      EXPECT_EQ(keysOf(doc), c.keys) << shown << "\n" << r.out;
    } else {
      // Fatal, as the size and the loop below mean something else for a value that isn't a list.
      ASSERT_TRUE(doc.is_array()) << shown << "\n" << r.out;
      EXPECT_EQ(doc.size(), static_cast<std::size_t>(c.elements)) << shown << "\n" << r.out;
      for (const auto& element : doc) EXPECT_EQ(keysOf(element), c.keys) << shown;
    }
    // An empty list has no first element to refer to, so the list itself stands in. It is not an
    // object, so the comparisons below get null and fail with the output shown instead of reading
    // past the end. A missing key gives null as well, and no case wants null.
    const nlohmann::ordered_json& first = c.elements < 0 || doc.empty() ? doc : doc[0];
    for (const auto& [key, want] : c.values.items())
      EXPECT_EQ(first.is_object() ? first.value(key, nlohmann::ordered_json()) : nullptr, want)
          << shown << " " << key << "\n"
          << r.out;
  }
  // What the documents say is what the service now holds.
  EXPECT_EQ(ReadFile(kube).find("current-context: nb-kl_acc-0001_alpha") != std::string::npos,
            true);
  // Asks the service again instead of relying on the documents: beta was removed, and gamma and
  // delta follow alpha in the order they were created.
  const auto list = nlohmann::json::parse(RunKl({"clusters", "--json"}).out, nullptr, false);
  std::vector<std::string> names;
  for (const auto& cluster : list) names.push_back(cluster.value("name", ""));
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "gamma", "delta"}));
}

// A question would wait for an answer a script never gives, and print into
// its document: with --json the command fails at once instead, naming the
// flag that skips the question, and nothing is removed.
TEST_F(CommandsTest, WithJSONAQuestionFailsAtOnceNamingItsFlag) {
  // The lists start with "kl" because nb is started directly below, where RunKl would have added
  // it. The messages therefore use args[1], the command's name.
  const std::vector<std::vector<std::string>> runs = {
      {"kl", "cluster-rm", "alpha", "--json"},
      {"kl", "worker-rm", "--json", "alpha", kW1},
      {"kl", "worker-reboot", "alpha", kW1, kW2, "--json"},
  };
  for (const auto& args : runs) {
    testsupport::ProcessOptions options;
    options.args = args;
    options.env = Env();
    options.cwd = Home();
    // The point of running the process by hand. With a closed input a question would read the end
    // of the input, take it for no and return at once, so a command that does ask would go
    // unnoticed. With the input held open it waits until the time limit and timed_out reports it.
    options.hold_input_open = true;
    options.timeout_seconds = 20;
    const ProcessResult r = testsupport::RunProcess(BuildPath("nb"), options);
    EXPECT_FALSE(r.timed_out) << args[1] << ": waited for an answer";
    EXPECT_EQ(r.exit_code, 1) << args[1] << "\n" << Describe(r);
    EXPECT_EQ(r.out, "") << args[1];
    const auto doc = nlohmann::ordered_json::parse(r.err, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << args[1] << "\n" << r.err;
    // The flag is a field of its own, so a script can add it and retry without searching the
    // message for it.
    EXPECT_EQ(doc["error"].value("flag", ""), "-f") << r.err;
    EXPECT_THAT(doc["error"].value("message", ""), ::testing::HasSubstr("give -f")) << r.err;
  }
  EXPECT_THAT(RunKl({"clusters"}).out, ::testing::HasSubstr("alpha"));
  // Alpha still has the two workers of the seed, so neither worker-rm nor worker-reboot took one
  // away before it failed.
  EXPECT_EQ(nlohmann::json::parse(RunKl({"workers", "alpha", "--json"}).out).size(), 2u);
}

// Run without nb in between, so the code and the text are the plug-in's own. The code 3 sets an
// unknown command apart from a known one used wrongly, which ends with 1 and prints its help on
// standard output.
TEST_F(CommandsTest, AnUnknownCommandExitsWithThree) {
  const ProcessResult r = RunPlugin({"cluster-explode"});
  EXPECT_EQ(r.exit_code, 3) << Describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "No help topic for 'cluster-explode'\n");
}

// The id the service gave the named cluster, from the cluster list.
std::string idIn(const std::string& clustersOutput, const std::string& name) {
  // Reads the first two cells of each line, split at blanks. "OK" has one cell and is passed over;
  // the progress and header lines are read, but their first words are not names that the tests
  // look up.
  std::istringstream lines(clustersOutput);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream cells(line);
    std::string first, id;
    if (cells >> first >> id && first == name) return id;
  }
  // Not empty on purpose of use: the caller cuts the first eight characters and hands them to
  // replaceAll, which needs some text to look for. "<no such" isn't found in the output, so the
  // worker ids then fail to match and the mismatch shows.
  return "<no such cluster>";
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // `from` must not be empty: empty text is found at any position, and the loop would not end. The
  // search goes on behind the inserted text, so `to` may contain `from` without being replaced
  // again. With "1234abcd" and "<id>", "kube-ams01-1234abcd-w1" becomes "kube-ams01-<id>-w1".
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The creating command prints no more than OK, so what was really requested is read back from the
// worker lists. The workers' ids show the data centre, the rows the count and a column the machine
// type.
TEST_F(CommandsTest, ClusterCreateSendsTheDefaultsAndHonoursTheFlags) {
  // A free cluster: machine type "free", one worker, the data centre not sent
  // (the free data centre is the service's choice). "0x2" reads as two.
  Expect({"cluster-create", "--name", "gamma", "--datacenter", "nyc02"},
         "Creating cluster...\nOK\n");
  Expect({"cluster-create", "--name", "delta", "--workers", "0x2"}, "Creating cluster...\nOK\n");
  // A paid one needs infrastructure credentials at the service first.
  Expect({"cluster-create", "--name", "epsilon", "--machine-type", "standard.4x16", "--datacenter",
          "nyc02"},
         serviceError("Creating cluster...\n",
                      "The machine type 'standard.4x16' is paid: set the infrastructure "
                      "credentials of the account first. (E0301)"),
         1);
  // The same epsilon is refused before this and accepted after it, so the refusal was due to the
  // credentials alone and left no cluster behind under that name.
  Expect(
      {"credentials-set", "--ferrane-username", "ferrane-user", "--ferrane-api-key", "ferrane-key"},
      "Setting account credentials...\nOK\n");
  Expect({"cluster-create", "--name", "epsilon", "--machine-type", "standard.4x16", "--datacenter",
          "nyc02", "--workers", "3"},
         "Creating cluster...\nOK\n");

  const std::string clusters = RunKl({"clusters"}).out;
  // Gamma asked for nyc02 but is expected in ams01, as a free cluster's place isn't sent. Gamma
  // and delta show the default machine type, and gamma the default of one worker as well.
  struct Want {
    const char* name;
    const char* dataCenter;
    const char* machineType;
    int workers;
  } wants[] = {{"gamma", "ams01", "free", 1},
               {"delta", "ams01", "free", 2},
               {"epsilon", "nyc02", "standard.4x16", 3}};
  for (const auto& w : wants) {
    const std::string id = idIn(clusters, w.name);
    const ProcessResult r = RunKl({"workers", w.name});
    // A cluster created by the test has an id that isn't known beforehand, and its first eight
    // characters are part of the worker ids. Replacing them leaves "kube-nyc02-<id>-w1", which can
    // be compared.
    std::string out = replaceAll(normalise(r.out), id.substr(0, 8), "<id>");
    std::istringstream lines(out);
    std::string line;
    int rows = 0;
    // The progress line, OK and the headers are taken off first, so what the loop reads afterwards
    // are worker rows, and `rows` counts workers.
    std::getline(lines, line);
    EXPECT_EQ(line, "Listing cluster workers...");
    std::getline(lines, line);
    EXPECT_EQ(line, "OK");
    std::getline(lines, line);  // headers
    while (std::getline(lines, line)) {
      ++rows;
      std::istringstream cells(line);
      std::string workerID, publicIP, privateIP, machineType;
      // Splitting at blanks works for these four columns because none of their values holds a
      // blank. The rest of the row is not read.
      cells >> workerID >> publicIP >> privateIP >> machineType;
      // `rows` was raised before this, so it is the number the worker must have: the first row
      // ends in w1, and the rows must come in that order without gaps.
      EXPECT_EQ(workerID, std::string("kube-") + w.dataCenter + "-<id>-w" + std::to_string(rows));
      EXPECT_EQ(machineType, w.machineType) << w.name;
    }
    // Needed besides the checks in the loop, which pass without having looked at anything when the
    // list has no rows.
    EXPECT_EQ(rows, w.workers) << w.name << "\n" << out;
  }
}

// The steps follow the worker numbers: alpha starts with w1 and w2, and adding two makes w3 and
// w4, which the removal below counts on.
TEST_F(CommandsTest, WorkerActionsAskOnceAndReportEachWorker) {
  Expect({"worker-add", "alpha", "2"}, "Adding cluster workers...\nOK\n");
  // One question names both workers, and one "y" covers them. The answer is part of the output
  // after the prompt, so the expected text holds "y" and its line end.
  Expect({"worker-reboot", "--hard", "alpha", kW1, kW2},
         std::string("Update workers? [") + kW1 + " " + kW2 + "] (Y/N)> y\nUpdating " + kW1 +
             "...\nOK\nUpdating " + kW2 + "...\nOK\n",
         0, "y\n");
  Expect({"worker-reload", "-f", "alpha", kW1}, std::string("Updating ") + kW1 + "...\nOK\n");
  // The run stops at the first worker the service refuses; the one before it stays removed.
  Expect({"worker-rm", "-f", "alpha", "kube-ams01-c0ffee00-w3", "nosuch", kW1},
         serviceError("Updating kube-ams01-c0ffee00-w3...\nOK\nUpdating nosuch...\n",
                      "The worker 'nosuch' could not be found. (E0102)"),
         1);

  const ProcessResult r = RunKl({"workers", "alpha"});
  std::string ids;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    // Keeps the rows that begin with a worker's id, and of those the first cell, so the progress
    // line, OK and headers drop out.
    if (line.rfind("kube-", 0) == 0) ids += line.substr(0, line.find(' ')) + " ";
  }
  // w3 is gone, as it came before the refused "nosuch". w1 came after it and is still there, which
  // shows the run really stopped.
  EXPECT_EQ(ids, "kube-ams01-c0ffee00-w1 kube-ams01-c0ffee00-w2 kube-ams01-c0ffee00-w4 ");
}

TEST_F(CommandsTest, ClusterRemovalAndSubnetAndWebhookAndBinding) {
  Expect({"cluster-subnet-add", "alpha", "5567801"}, "Adding subnet to cluster...\nOK\n");
  Expect({"webhook-create", "--cluster", "alpha", "--type", "slack", "--url",
          "https://hooks.example/T0/B0"},
         "Registering webhook...\nOK\n");

  UseSpace("space-0001");
  // Run without Expect, because the reply holds an instance GUID and a secret name that aren't
  // known beforehand.
  const ProcessResult bind = RunKl({"cluster-service-bind", "alpha", "default", "my-db"});
  EXPECT_EQ(bind.exit_code, 0) << Describe(bind);
  const std::string prefix = "Binding service instance to namespace...\nOK\n";
  // Fatal, as the lines below cut the output behind the prefix, and cutting past the end of a
  // shorter text would throw.
  ASSERT_EQ(bind.out.substr(0, prefix.size()), prefix);
  const nlohmann::json reply = nlohmann::json::parse(bind.out.substr(prefix.size()));
  std::vector<std::string> keys;
  for (const auto& item : reply.items()) keys.push_back(item.key());
  // The keys come out in the record's order, not sorted.
  EXPECT_EQ(bind.out.substr(prefix.size(), 24), "{\"serviceInstanceGUID\":\"");
  EXPECT_EQ(reply["namespaceID"], "default");
  EXPECT_NE(reply.value("secretName", ""), "");
  EXPECT_EQ(bind.out.back(), '\n');
  // Two line ends belong to the prefix and one ends the output, so the document itself stands on a
  // single line, unlike the indented documents of --json.
  EXPECT_EQ(std::count(bind.out.begin(), bind.out.end(), '\n'), 3);

  // The full word "yes" is accepted like the "y" given for the workers above. The lookup that
  // follows shows that the service no longer has beta.
  Expect({"cluster-rm", "beta"},
         "Remove the cluster? [beta] (Y/N)> yes\nRemoving cluster beta...\nOK\n", 0, "yes\n");
  Expect({"cluster-get", "beta"},
         serviceError("Retrieving cluster beta...\n",
                      "The cluster 'beta' could not be found. (E0101)"),
         1);
}

TEST_F(CommandsTest, ClusterConfigUnpacksAndPrintsTheExportLine) {
  const std::string trace = Home() + "/trace.log";
  Env()["NIMBARA_TRACE"] = trace;
  // The second round finds the folder the first one left, so the download must also replace an
  // existing configuration and print the same output.
  for (int round = 0; round < 2; ++round) {
    ExpectClusterConfig("alpha", "kube-config-ams01-alpha.yml",
                        "https://127.0.0.1:<port>/clusters/c0ffee00c0ffee00c0ffee00c0ffee00");
  }
  EXPECT_THAT(ReadFile(trace),
              ::testing::HasSubstr("Current OS version detected: " + PluginSystemName() + "\n"));
  // Only the cluster's own directory is there: no archive or staging left behind.
  const std::string base = Home() + "/.nimbara/plugins/kelvane/clusters";
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(base)) entries.push_back(e.path().filename());
  // One entry after two rounds: leftovers of either round, or a second folder for the same
  // cluster, would show here. With a single name expected, the unspecified order of a directory
  // listing doesn't matter.
  EXPECT_EQ(entries, std::vector<std::string>{"alpha"});

  Env().erase("NIMBARA_TRACE");
  Expect({"cluster-config", "nosuch"},
         serviceError("Downloading cluster config for nosuch\n",
                      "The cluster 'nosuch' could not be found. (E0101)"),
         1);
  // The base is the plug-in's directory as the plug-in names it, joined with
  // "/" on every system.
  const std::string printedBase = PrintedPath(Home() + "/.nimbara/plugins/kelvane") + "/clusters";
  // Joined to the base, ".." would lead to the plug-in's own directory, one level above the
  // clusters. The name is refused with the plug-in's message, without an incident id.
  Expect({"cluster-config", ".."},
         failed("Downloading cluster config for ..\n",
                "cluster name or id \"..\" cannot name a directory inside " + printedBase),
         1);
}

// The service allows no such cluster name, so the argument's way there and
// back shows in its replies: in a request body, in a URL path, and in the
// download's URL.
TEST_F(CommandsTest, ClusterConfigMergeWritesTheUserKubeconfig) {
  // Both paths are under the test's home, and neither file is written by the test before the first
  // merge.
  const std::string kube = Home() + "/kube/config";
  const std::string other = Home() + "/kube/other";
  const char separator = PluginOnWindows() ? ';' : ':';
  // The first file KUBECONFIG names is the one merged into; it is created.
  Env()["KUBECONFIG"] = kube + separator + other;
  // The file is named as KUBECONFIG names it.
  Expect({"cluster-config", "--merge", "alpha"},
         "Downloading cluster config for alpha\nOK\nCluster alpha merged into " + kube +
             ". The current context is now nb-kl_acc-0001_alpha.\n");
  // The flag stands behind the name this time and is read all the same. This second merge meets a
  // file that already has alpha's entries.
  Expect({"cluster-config", "beta", "--merge"},
         "Downloading cluster config for beta\nOK\nCluster beta merged into " + kube +
             ". The current context is now nb-kl_acc-0001_beta.\n");
  const auto doc = ReadFile(kube);
  EXPECT_THAT(doc, ::testing::HasSubstr("/clusters/c0ffee00c0ffee00c0ffee00c0ffee00")) << doc;
  // Finding both ids shows that merging beta added to the file and didn't replace what alpha had
  // put there, while the current context moved on to beta.
  EXPECT_THAT(doc, ::testing::HasSubstr("/clusters/beefbeefbeefbeefbeefbeefbeefbeef")) << doc;
  EXPECT_THAT(doc, ::testing::HasSubstr("current-context: nb-kl_acc-0001_beta")) << doc;
  // The certificate authority is named by its absolute path into the
  // cluster's folder.
  EXPECT_THAT(doc, ::testing::HasSubstr(PrintedPath(Home() + "/.nimbara/plugins/kelvane/clusters/"
                                                             "beta/")))
      << doc;
  // The second file of the list is neither merged into nor created.
  EXPECT_FALSE(fs::exists(other));

  // A kubeconfig that does not read is left exactly as it was.
  std::ofstream(kube, std::ios::binary | std::ios::trunc) << "clusters: [\n  - name: a\n";
  const ProcessResult broken = RunKl({"cluster-config", "--merge", "alpha"});
  EXPECT_EQ(broken.exit_code, 1) << Describe(broken);
  // Compares up to the file's name and leaves the reader's own wording of the error out of the
  // test. The list opened in the broken file is not closed, so it isn't valid YAML.
  EXPECT_THAT(broken.out, ::testing::HasSubstr("FAILED\nThe kubeconfig " + kube)) << broken.out;
  EXPECT_EQ(ReadFile(kube), "clusters: [\n  - name: a\n");
}

// In UTF-8 the é takes two bytes and 集 and 群 three each. The service quotes the name in its
// refusals, so a byte lost or converted on the way there or back makes the output differ. No
// cluster can have such a name, hence exit code 1 for each case.
TEST_F(CommandsTest, ANonASCIIArgumentReachesTheServiceIntact) {
  const std::string name = "café-集群";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"cluster-create", "--name", name},
       serviceError("Creating cluster...\n",
                    "The cluster name '" + name +
                        "' is not valid: use at most 63 lower-case letters, digits and hyphens, "
                        "starting with a letter and not ending with a hyphen. (E0002)")},
      {{"cluster-get", name},
       serviceError("Retrieving cluster " + name + "...\n",
                    "The cluster '" + name + "' could not be found. (E0101)")},
      {{"workers", name},
       serviceError("Listing cluster workers...\n",
                    "The cluster '" + name + "' could not be found. (E0101)")},
      {{"cluster-config", name},
       serviceError("Downloading cluster config for " + name + "\n",
                    "The cluster '" + name + "' could not be found. (E0101)")},
  };
  for (const auto& c : cases) Expect(c.args, c.out, 1);
}

// A user whose home directory's name is not ASCII: the host's files are
// found there, and the configuration is written and named there intact.
class NonASCIIHomeTest : public CommandsTest {
 protected:
  // The name holds a blank as well as letters outside ASCII, so paths that are split or quoted
  // wrongly fail here too.
  std::string HomeName() const override { return "Zoë 田中"; }
};

TEST_F(NonASCIIHomeTest, ClustersAndTheirConfigurationWorkUnderTheHome) {
  // Runs first, as it needs nothing but the login found under this home. The second step adds
  // writing files there and printing their path.
  Expect({"clusters"}, std::string("Listing clusters...\nOK\n") + kClustersTable);
  ExpectClusterConfig("alpha", "kube-config-ams01-alpha.yml",
                      "https://127.0.0.1:<port>/clusters/c0ffee00c0ffee00c0ffee00c0ffee00");
}

class FaultyServiceTest : public CommandsTest {
 protected:
  // Options are a flat list in which a flag is followed by its value. The value names a path and
  // the number of requests the rule applies to; a --fail rule goes on with the status and the body
  // to send.
  std::vector<std::string> SimOptions() const override {
    auto options = CommandsTest::SimOptions();
    for (const char* o : {"--drop", "/v1/clusters:1", "--fail", "/v1/datacenters:1:503:oops"})
      options.push_back(o);
    return options;
  }
};

// Neither failure has an error record from the service, so both use the plain layout without an
// incident id. The dropped connection names the request that failed. The 503 reply is reported by
// its status, and its body "oops" is not shown.
TEST_F(FaultyServiceTest, TransportAndUnexpectedReplyFailuresArePlainMessages) {
  Expect({"clusters"},
         failed("Listing clusters...\n",
                "Get \"" + BaseURL() + "/v1/clusters\": Empty reply from server"),
         1);
  Expect({"datacenters"},
         failed("Getting data center list...\n", "Received unexpected response code: 503"), 1);
}

// Replies the service should never send: missing fields print "-", wrong
// JSON types fail with the decoder's text.
class MalformedRepliesTest : public CommandsTest {
 protected:
  // The replies have status 200, so the plug-in takes them for successes and goes on to decode
  // them. The failures in the test come from the decoding and not from the status.
  std::vector<std::string> SimOptions() const override {
    auto options = CommandsTest::SimOptions();
    for (const char* rule : {"/v1/clusters/alpha:1:200:{}", "/v1/datacenters:1:200:[5]",
                             "/v1/clusters/alpha/workers:1:200:[{\"id\":\"w9\",\"state\":null}]",
                             "/v1/subnets:1:200:{\"a\":1}"}) {
      options.push_back("--fail");
      options.push_back(rule);
    }
    return options;
  }
};

// A field that is absent and one that is null look the same: both print "-", while an absent
// worker count prints 0. A number where a string belongs, or an object where a list belongs, fails
// the command before any table is printed.
TEST_F(MalformedRepliesTest, MissingFieldsShowADashAndWrongTypesFail) {
  Expect({"cluster-get", "alpha"},
         "Retrieving cluster alpha...\nOK\nName:\t\t-\nID:\t\t-\nCreated:\t-\nState:\t\t-\n"
         "Master URL:\t-\nIngress host:\t-\nIngress secret:\t-\nWorkers:\t0\n");
  Expect({"workers", "alpha"},
         "Listing cluster workers...\nOK\n"
         "ID   Public IP   Private IP   Machine Type   State   Status   \n"
         "w9   -           -            -              -       -   \n");
  Expect({"datacenters"},
         failed("Getting data center list...\n",
                "cannot unmarshal number into a value of type string"),
         1);
  Expect(
      {"subnets"},
      failed("Getting subnet list...\n", "cannot unmarshal object into a value of type []Subnet"),
      1);
}

// A service that puts control characters into its values: escape sequences
// (a colour, an erase, window-title sets), BEL, BS, CR, the C1 CSI as a
// character and as a lone byte. They reach standard output as visible
// escapes, in a table, in detail lines, in an error reply and in the body of
// a failed download, and the plug-in's own output around them is unchanged.
// A line feed spreads a table's row over lines; in a detail line, where it
// would start a line of its own, it is escaped.
class HostileRepliesTest : public CommandsTest {
 protected:
  // In the raw literals the escapes are JSON's and reach the plug-in through its decoder. The last
  // rule holds real bytes, since a failed download's body is shown as text. Its "2J" is a literal
  // of its own because "\x9b2" would be read as one longer hex escape.
  std::vector<std::string> SimOptions() const override {
    auto options = CommandsTest::SimOptions();
    const std::string rules[] = {
        R"(/v1/clusters:1:200:[{"name":"\u001b]0;owned\u0007\nsecond\u001b[2K",)"
        R"("id":"\u009b2J",)"
        R"("state":"ok\rFAILED","workerCount":1}])",
        R"(/v1/clusters/alpha:1:200:{"name":"a\u001b[2Kb","id":"\bx",)"
        R"("state":"\u001b[31mred\u001b[0m","ingressHostname":"line\nbreak\u007f"})",
        R"(/v1/clusters/evil:1:404:{"incidentID":"i\u001b[8m","code":"E\u0007",)"
        R"("description":"gone\u001b]2;t\u001b\\\nnext","type":"user"})",
        "/v1/clusters/alpha/config:1:500:oops\x9b"
        "2J\x1b]0;t\x07\r\nend",
    };
    for (const auto& rule : rules) {
      options.push_back("--fail");
      options.push_back(rule);
    }
    return options;
  }
};

TEST_F(HostileRepliesTest, ControlCharactersFromTheServiceReachTheOutputAsEscapes) {
  // The second line of the name has 13 visible characters in a column of 19 (16 for the longest
  // name line, plus 3), which leaves 6 blanks. The empty cells under ID, State, Created and
  // Workers add 11, 15, 10 and 3, and together that makes the 45.
  Expect({"clusters"},
         "Listing clusters...\nOK\n"
         "Name               ID         State          Created   Workers   \n"
         "\\x1b]0;owned\\x07   \\u009b2J   ok\\x0dFAILED   -         1   \n"
         "second\\x1b[2K" +
             std::string(45, ' ') + "\n");
  Expect({"cluster-get", "alpha"},
         "Retrieving cluster alpha...\nOK\n"
         "Name:\t\ta\\x1b[2Kb\nID:\t\t\\x08x\nCreated:\t-\nState:\t\t\\x1b[31mred\\x1b[0m\n"
         "Master URL:\t-\nIngress host:\tline\\x0abreak\\x7f\nIngress secret:\t-\nWorkers:\t0\n");
  // The description keeps its line feed, as text of several lines is allowed there, while the
  // other controls are escaped. The incident id isn't hex, so normalise leaves it and its escaped
  // form is compared.
  Expect({"cluster-get", "evil"},
         "Retrieving cluster evil...\nFAILED\n\n"
         "gone\\x1b]2;t\\x1b\\\nnext (E\\x07)\nIncident ID: i\\x1b[8m\n\n",
         1);
  // The carriage return before the line feed is escaped on its own, and the line feed stays a real
  // one.
  Expect({"cluster-config", "alpha"},
         failed("Downloading cluster config for alpha\n", "oops\\x9b2J\\x1b]0;t\\x07\\x0d\nend"),
         1);
}

// Adds nothing to the fixture; it gives the test a suite name of its own.
class TranslatedCommandsTest : public CommandsTest {};

// Both commands are run in each language and the English runs serve as the reference. The French
// output is checked for the absence of English phrases and not for its wording, so a translation
// can be reworded without touching the test.
TEST_F(TranslatedCommandsTest, TranslatedTextsFollowTheLocale) {
  Env()["LANG"] = "fr_FR.UTF-8";
  const ProcessResult config = RunKl({"cluster-config", "alpha"});
  EXPECT_EQ(config.exit_code, 0) << Describe(config);
  const ProcessResult api = RunKl({"api"});
  // The language is changed between runs of one test: a new process is started for each command
  // and reads its locale afresh.
  Env()["LANG"] = "en_US.UTF-8";
  const ProcessResult configEn = RunKl({"cluster-config", "alpha"});
  const ProcessResult apiEn = RunKl({"api"});
  // Every line that passes through the translation differs from the English one.
  EXPECT_THAT(configEn.out, ::testing::HasSubstr("configured successfully"));
  EXPECT_THAT(config.out, ::testing::Not(::testing::HasSubstr("configured successfully")));
  EXPECT_THAT(config.out, ::testing::HasSubstr("alpha"));
  EXPECT_THAT(apiEn.out, ::testing::HasSubstr("API Endpoint:"));
  EXPECT_THAT(api.out, ::testing::Not(::testing::HasSubstr("Skip SSL Validation:")));
  // The untranslated progress line stays English.
  EXPECT_THAT(config.out, ::testing::StartsWith("Downloading cluster config for alpha\n"));
}

// The runs add to one trace, which is searched once at the end. Their order matters: zeta is
// created before it is removed, the space is set before the binding, and w2 is removed after the
// worker commands that need alpha as seeded.
TEST_F(CommandsTest, ATraceOfEveryCommandHoldsNoToken) {
  const std::string trace = Home() + "/trace.log";
  Env()["NIMBARA_TRACE"] = trace;
  UseSpace("space-0001");
  const std::vector<std::vector<std::string>> runs = {
      {"api"},
      {"init", "--host", BaseURL()},
      {"api", BaseURL()},
      {"datacenters"},
      {"machine-types", "ams01"},
      {"vlans", "ams01"},
      {"subnets"},
      {"credentials-set", "--ferrane-username", "ferrane-user", "--ferrane-api-key",
       "ferrane-secret-key"},
      {"cluster-create", "--name", "zeta"},
      {"clusters"},
      {"cluster-get", "alpha"},
      {"cluster-config", "alpha"},
      {"cluster-subnet-add", "alpha", "5567801"},
      {"cluster-service-bind", "alpha", "default", "my-db"},
      {"webhook-create", "--cluster", "alpha", "--type", "slack", "--url", "https://h.example"},
      {"workers", "alpha"},
      {"worker-get", kW1},
      {"worker-add", "alpha", "1"},
      {"worker-reboot", "-f", "alpha", kW1},
      {"worker-reload", "-f", "alpha", kW1},
      {"worker-rm", "-f", "alpha", kW2},
      {"cluster-rm", "-f", "zeta"},
      {"credentials-unset"},
  };
  for (const auto& args : runs) {
    const ProcessResult r = RunKl(args);
    EXPECT_EQ(r.exit_code, 0) << args[0] << "\n" << Describe(r);
    ExpectNoTokens(r);
  }
  const std::string text = ReadFile(trace);
  // Fatal and first, because the checks below look for what is absent and would pass on an empty
  // trace.
  ASSERT_THAT(text, ::testing::HasSubstr("/v1/clusters"));
  for (const auto& token : StoredTokens())
    EXPECT_EQ(text.find(token), std::string::npos) << "a stored token is in the trace";
  // This key is given on the command line and belongs to credentials-set, so it isn't among the
  // login's stored tokens and needs its own check.
  EXPECT_EQ(text.find("ferrane-secret-key"), std::string::npos);
}

}  // namespace
}  // namespace e2e
