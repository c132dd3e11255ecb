/*
 * Exercises the endpoint's operations over HTTP against a test server. Each test first loads the
 * server with a canned reply, then makes a call. After that it checks either the request the
 * server recorded or the value or error the call returned. The reply stays in place until it is
 * replaced, so it has to be set before the call it is meant for, and the recorded request is read
 * only after that call. Long lists get a test of their own, which holds the endpoint to the
 * records and error texts that decoding the whole reply gives.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "nimbara-cli-sdk/common/rest/piped_writer.h"
#include "plugin/resources/pellor/list_decoder.h"
#include "plugin/resources/pellor/pellor.h"
#include "plugin/resources/pellor/service_fixture.h"
#include "support/fake_context.h"
#include "support/process.h"

namespace kelvane::resources::pellor {
namespace {

using ::testing::HasSubstr;
using testing::Reply;
using testing::ServiceServer;

// Reduces a result to its error and drops the value, so calls that return data fit the same
// callback type as calls that return only an error. Success becomes nullopt.
template <class T>
nbsdk::MaybeError errOf(const nbsdk::Result<T>& r) {
  if (r.Ok()) return std::nullopt;
  return r.Err();
}

// GoogleTest builds a new fixture for each test, so no reply or recorded request carries over. The
// members' order matters: the context is constructed from the directory's path, so the directory
// must be declared first, which also means it is destroyed after the context.
class OperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes back as spaceGUID in the body expected of BindServiceToNamespace.
    context.space.GUID = "space-guid";
    e = GetPellorEndpoint(context, "", "");
    // Has to follow the assignment of the endpoint above, which would overwrite it. The suffix is
    // why every expected target starts with /v1.
    e.BaseURL = server.URL() + "/v1";
  }

  testsupport::TempDir dir;
  testsupport::FakeContext context{dir.path()};
  ServiceServer server;
  PellorEndpoint e;
};

TEST_F(OperationsTest, EachOperationSendsItsMethodPathAndBody) {
  // Filled by position. The expected creation body holds only the first eight values, so the last
  // four, "sp" to "rg", must not be sent, while the empty public VLAN must appear as "" and not be
  // left out.
  lib::ClusterConfig config{"c1",     "u1c.2x4", "dal10", "111", "",   3,
                            "hourly", "public",  "sp",    "cfg", "id", "rg"};
  // One row per operation. The callbacks capture the fixture and the config by reference and run
  // inside this test.
  struct Case {
    const char* name;
    std::string reply;  // a success body the operation accepts
    std::function<nbsdk::MaybeError()> call;
    // The body is compared as exact text, so key order and spacing count; empty means the request
    // must carry no body.
    std::string method, target, body;
  } cases[] = {
      {"GetAllClusters", "[]", [&] { return errOf(e.GetAllClusters()); }, "GET", "/v1/clusters",
       ""},
      {"GetCluster", "{}", [&] { return errOf(e.GetCluster("c1")); }, "GET", "/v1/clusters/c1", ""},
      {"CreateCluster", "{}", [&] { return e.CreateCluster(config); }, "POST", "/v1/clusters",
       R"({"name":"c1","machineType":"u1c.2x4","dataCenter":"dal10","privateVlan":"111",)"
       R"("publicVlan":"","workerNum":3,"billing":"hourly","isolation":"public"})"},
      {"RemoveCluster", "", [&] { return e.RemoveCluster("c1"); }, "DELETE", "/v1/clusters/c1", ""},
      {"GetClusterWorkers", "[]", [&] { return errOf(e.GetClusterWorkers("c1")); }, "GET",
       "/v1/clusters/c1/workers", ""},
      {"AddClusterWorkers", "", [&] { return e.AddClusterWorkers("c1", 3); }, "POST",
       "/v1/clusters/c1/workers", R"({"action":"add","count":3})"},
      {"GetWorker", "{}", [&] { return errOf(e.GetWorker("w1")); }, "GET", "/v1/workers/w1", ""},
      {"UpdateClusterWorker", "",
       [&] {
         // A count of 0 is left out of the JSON: the expected body is only the action, whereas
         // AddClusterWorkers with 3 sends both keys.
         return e.UpdateClusterWorker("c1", "w1", lib::Command{"reload", 0});
       },
       "PUT", "/v1/clusters/c1/workers/w1", R"({"action":"reload"})"},
      {"RemoveClusterWorker", "", [&] { return e.RemoveClusterWorker("c1", "w1"); }, "DELETE",
       "/v1/clusters/c1/workers/w1", ""},
      {"AddClusterSubnet", "", [&] { return e.AddClusterSubnet("c1", "s1"); }, "PUT",
       "/v1/clusters/c1/subnets/s1", ""},
      {"BindServiceToNamespace", "{}",
       [&] { return errOf(e.BindServiceToNamespace("c1", "default", "my-db")); }, "POST",
       "/v1/clusters/c1/services",
       R"({"spaceGUID":"space-guid","serviceInstanceGUID":"my-db","namespaceID":"default"})"},
      {"RegisterWebhook", "\"ok\"",
       [&] {
         // The first value, "other", is expected nowhere in the request; the body carries only
         // type, url and level.
         return e.RegisterWebhook("c1",
                                  lib::ClusterWebhook{"other", "slack", "https://h", "Warning"});
       },
       "POST", "/v1/clusters/c1/webhooks",
       R"({"type":"slack","url":"https://h","level":"Warning"})"},
      {"GetDataCenters", "[]", [&] { return errOf(e.GetDataCenters()); }, "GET", "/v1/datacenters",
       ""},
      {"GetDataCenterMachineTypes", "[]",
       [&] { return errOf(e.GetDataCenterMachineTypes("dal10")); }, "GET",
       "/v1/datacenters/dal10/machine-types", ""},
      {"GetDataCenterVLANs", "[]", [&] { return errOf(e.GetDataCenterVLANs("dal10")); }, "GET",
       "/v1/datacenters/dal10/vlans", ""},
      {"GetSubnets", "[]", [&] { return errOf(e.GetSubnets()); }, "GET", "/v1/subnets", ""},
      {"SetCredentials", "", [&] { return e.SetCredentials(); }, "POST", "/v1/credentials", ""},
      {"UnsetCredentials", "", [&] { return e.UnsetCredentials(); }, "DELETE", "/v1/credentials",
       ""},
  };
  for (const Case& c : cases) {
    // An empty reply goes out as 204 and any other as 200, so RemoveCluster sees 204 and
    // CreateCluster, with "{}", sees 200.
    server.reply = Reply{c.reply.empty() ? 204 : 200, c.reply};
    nbsdk::MaybeError err = c.call();
    // The streamed message is evaluated only when the check fails, so the error is not
    // dereferenced when there is none.
    EXPECT_FALSE(err.has_value()) << c.name << ": " << err->Message();
    const testing::Seen seen = server.Last();
    EXPECT_EQ(seen.method, c.method) << c.name;
    EXPECT_EQ(seen.target, c.target) << c.name;
    EXPECT_EQ(seen.body, c.body) << c.name;
    // Expected even of GET and DELETE requests that have no body.
    EXPECT_EQ(seen.Header("Content-Type"), "application/json") << c.name;
  }
}

TEST_F(OperationsTest, PathArgumentsStayOneSegment) {
  server.reply = Reply{204, ""};
  // The slash and question mark must be escaped, or they would start a new segment or a query. The
  // dots in "../w?1" stay plain because the segment is more than dots.
  ASSERT_FALSE(e.RemoveClusterWorker("my cluster/x", "../w?1").has_value());
  EXPECT_EQ(server.Last().target, "/v1/clusters/my%20cluster%2Fx/workers/..%2Fw%3F1");
  // RegisterWebhook needs a JSON string in reply; the empty 204 above would make it fail.
  server.reply = Reply{200, "\"ok\""};
  // A segment that is exactly ".." has its dots escaped too: left plain, /v1/clusters/../webhooks
  // would normalise to /v1/webhooks.
  ASSERT_FALSE(e.RegisterWebhook("..", {}).has_value());
  EXPECT_EQ(server.Last().target, "/v1/clusters/%2E%2E/webhooks");
}

TEST_F(OperationsTest, DecodesTheReplies) {
  server.reply = Reply{200, R"([{"id":"c1","name":"one","workerCount":2,"isPaid":true},
                               {"id":"c2","name":"two","extra":{"x":1}}])"};
  nbsdk::Result<std::vector<lib::Cluster>> clusters = e.GetAllClusters();
  ASSERT_TRUE(clusters.Ok()) << clusters.Err().Message();
  ASSERT_EQ(clusters->size(), 2u);
  EXPECT_EQ((*clusters)[0].WorkerCount, 2);
  EXPECT_EQ((*clusters)[1].Name, "two");

  // A null reply counts as an empty list, not as an error.
  for (const char* empty : {"[]", "null"}) {
    server.reply = Reply{200, empty};
    clusters = e.GetAllClusters();
    ASSERT_TRUE(clusters.Ok()) << empty;
    EXPECT_TRUE(clusters->empty()) << empty;
  }

  // Nested records and lists inside the elements.
  server.reply = Reply{200, R"([{"id":"v1","properties":{"name":"n","vlan_number":"7",
                                 "extra":[{"deep":[1,{"x":null}]}]}},null,{"type":"t"}] trailing)"};
  nbsdk::Result<std::vector<lib::VLAN>> vlans = e.GetDataCenterVLANs("dal10");
  ASSERT_TRUE(vlans.Ok()) << vlans.Err().Message();
  // The null element still takes a place, as a record with default values, hence three records and
  // an empty ID in the middle. The unknown "extra" key and the text after the closing bracket are
  // ignored.
  ASSERT_EQ(vlans->size(), 3u);
  EXPECT_EQ((*vlans)[0].Properties.VLANNumber, "7");
  EXPECT_EQ((*vlans)[1].ID, "");
  EXPECT_EQ((*vlans)[2].Type, "t");

  server.reply = Reply{200, R"([{"ip_addresses":["a","b"],"properties":{"gateway":"g"}}])"};
  nbsdk::Result<std::vector<lib::Subnet>> subnets = e.GetSubnets();
  ASSERT_TRUE(subnets.Ok()) << subnets.Err().Message();
  ASSERT_EQ(subnets->size(), 1u);
  // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ((*subnets)[0].IPAddresses, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ((*subnets)[0].Properties.Gateway, "g");

  server.reply = Reply{200, R"(["dal10","fra02"])"};
  EXPECT_EQ(*e.GetDataCenters(), (std::vector<std::string>{"dal10", "fra02"}));

  server.reply = Reply{200, R"([{"name":"b"},{"name":"a"}])"};
  nbsdk::Result<lib::MachineTypes> types = e.GetDataCenterMachineTypes("dal10");
  ASSERT_TRUE(types.Ok());
  ASSERT_EQ(types->size(), 2u);
  EXPECT_EQ((*types)[0].Name, "b");  // the service's order

  server.reply = Reply{200, R"({"serviceInstanceGUID":"g","namespaceID":"ns","secretName":"s"})"};
  nbsdk::Result<lib::ServiceBindResponse> bound = e.BindServiceToNamespace("c", "ns", "db");
  ASSERT_TRUE(bound.Ok());
  EXPECT_EQ(bound->SecretName, "s");
}

TEST_F(OperationsTest, ALongListIsDecodedWhileItArrivesWithTheSameResults) {
  // Long enough to be decoded on a thread of its own.
  std::string body = "[";
  std::vector<std::string> sent;
  for (int i = 0; i < 80000; ++i) {
    sent.push_back("w" + std::to_string(i));
    // The closing bracket is left off so that the cases below can add endings of their own.
    body += (i ? "," : "") + std::string(R"({"id":")") + sent.back() + R"(","state":"normal"})";
  }
  // Fails if the inline limit ever grows so far that this list no longer tests the long path. Each
  // record takes at least 28 bytes, so the body exceeds 2.2 million.
  ASSERT_GT(body.size(), 2 * nbsdk::rest::PipedWriter::kInlineBytes);
  server.reply = Reply{200, body + "]"};
  std::vector<std::string> got;
  ASSERT_FALSE(e.EachClusterWorker("c", [&](const lib::Worker& w) { got.push_back(w.ID); }));
  // Compares order as well as content, so a lost, repeated or swapped record fails.
  EXPECT_EQ(got, sent);

  // An error near the end reads as it does when the reply is decoded whole.
  for (const char* last : {R"({"id":5}])", R"({"id":"x"},7])", R"({"id")"}) {
    SCOPED_TRACE(last);
    // The ending follows 80000 good records: first a number as id, then a number as an element,
    // then an object cut short.
    const std::string reply = body + "," + last;
    std::vector<lib::Worker> records;
    ListDecoder<lib::Worker> whole(records, "[]Worker");
    // Over the whole reply, Write accepts the text and the error comes only from Finish.
    ASSERT_FALSE(whole.Write(reply));
    const nbsdk::MaybeError expected = whole.Finish();
    ASSERT_TRUE(expected.has_value());
    server.reply = Reply{200, reply};
    const nbsdk::MaybeError failure = errOf(e.GetClusterWorkers("c"));
    ASSERT_TRUE(failure.has_value());
    // Equal text, not a substring: the endpoint may add nothing to the decoder's message.
    EXPECT_EQ(failure->Message(), expected->Message());
  }
}

TEST_F(OperationsTest, RepliesOfTheWrongShapeFail) {
  struct Case {
    const char* name;
    Reply reply;
    std::function<nbsdk::MaybeError()> call;
    // Only a part of the message has to match. In the nesting case the reply is one line opening
    // with 100001 brackets; the 65th is the first beyond 64 levels, hence column 65.
    std::string error;
  } cases[] = {
      {"workerCount as text",
       {200, R"({"workerCount":"3"})"},
       [&] { return errOf(e.GetCluster("c")); },
       "cannot unmarshal string into field Cluster.workerCount of type int"},
      {"cluster list as object",
       {200, R"({"id":"c"})"},
       [&] { return errOf(e.GetAllClusters()); },
       "cannot unmarshal object into a value of type []Cluster"},
      {"webhook answered with an object",
       {200, R"({"id":"w"})"},
       [&] { return e.RegisterWebhook("c", {}); },
       "cannot unmarshal object into a value of type string"},
      {"data centre that is a number",
       {200, R"(["a",1])"},
       [&] { return errOf(e.GetDataCenters()); },
       "cannot unmarshal number into a value of type string"},
      {"creation without a body",
       {201, ""},
       [&] { return e.CreateCluster({}); },
       "empty response body"},
      {"webhook without a body",
       {200, ""},
       [&] { return e.RegisterWebhook("c", {}); },
       "empty response body"},
      {"an element of the wrong type",
       {200, R"([{"id":"w"},5])"},
       [&] { return errOf(e.GetClusterWorkers("c")); },
       "cannot unmarshal number into a value of type Worker"},
      {"a list cut short",
       {200, R"([{"id":"w"},{"id")"},
       [&] { return errOf(e.GetClusterWorkers("c")); },
       "parse error"},
      {"a list of blanks",
       {200, " \n "},
       [&] { return errOf(e.GetSubnets()); },
       "empty response body"},
      {"text that is not UTF-8",
       {200, "[{\"id\":\"w\xff\"}]"},
       [&] { return errOf(e.GetClusterWorkers("c")); },
       "ill-formed UTF-8 byte"},
      // Refused where it passes the depth limit, not followed to the end.
      {"an element nested beyond reason",
       {200, "[" + std::string(100000, '[') + std::string(100000, ']') + "]"},
       [&] { return errOf(e.GetClusterWorkers("c")); },
       "parse error at line 1, column 65: syntax error while parsing value - nesting deeper than "
       "64 levels"},
      {"not JSON at all", {200, "<html>"}, [&] { return errOf(e.GetSubnets()); }, "syntax error"},
      {"service error",
       {403, R"({"incidentID":"i-1","code":"E403","description":"no","type":"Authorization"})"},
       [&] { return e.SetCredentials(); },
       R"({"incidentID":"i-1","code":"E403","description":"no","type":"Authorization"})"},
  };
  for (const Case& c : cases) {
    server.reply = c.reply;
    nbsdk::MaybeError err = c.call();
    // Stops the whole test at a case that wrongly succeeds, because the next line dereferences the
    // error.
    ASSERT_TRUE(err.has_value()) << c.name;
    EXPECT_THAT(err->Message(), HasSubstr(c.error)) << c.name;
  }
}

}  // namespace
}  // namespace kelvane::resources::pellor
