/*
 * Drives the service's HTTP API with real requests and checks statuses, error codes and the state
 * that later requests read back. Deploying, reloading, rebooting and removing take a delay, five
 * seconds with default options, and the tests pass it by advancing clock_ instead of sleeping.
 * Requests go out under the session in s_, so a test that calls Restart with other options or
 * another seed has to log in again before its next request. Refusals are read through ErrorReply,
 * which is given the expected status, and are told apart by their code.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>

#include "sim_fixture.h"

namespace kelvane::sim::testing {
namespace {

using nlohmann::json;

// A cluster-create body as the plug-in sends it: all eight keys.
std::string createBody(const std::string& name, const std::string& machineType = "free",
                       int workers = 1, const std::string& dataCenter = "") {
  // ordered_json writes the keys in the order they are inserted here, whereas plain json would
  // sort them by name.
  nlohmann::ordered_json j;
  j["name"] = name;
  j["machineType"] = machineType;
  j["dataCenter"] = dataCenter;
  j["privateVlan"] = "";
  j["publicVlan"] = "";
  j["workerNum"] = workers;
  j["billing"] = "hourly";
  j["isolation"] = "public";
  return j.dump();
}

// Adds a logged-in session to the simulator fixture, with helpers for reading JSON and for setting
// the credentials that paid machine types need.
class ServiceAPITest : public SimTest {
 protected:
  // The base set-up comes first, so that there is a service to log in to.
  void SetUp() override {
    SimTest::SetUp();
    s_ = Login();
  }

  // Fails the test on anything but a 200, yet returns normally with a null value, as ADD_FAILURE
  // does not stop the caller. Using at() on that null throws, and its size is 0, so an ASSERT on
  // the size stops the test in time.
  json GetJSON(const std::string& path) {
    auto r = Get(s_, path);
    if (!r || r->status != 200) {
      ADD_FAILURE() << path << ": " << (r ? r->body : "no reply");
      return json();
    }
    return json::parse(r->body);
  }

  // Sends the two credential headers on top of the session's own, which is why it uses the client
  // directly and not Post. The ASSERTs return from this helper only; a caller carries on after a
  // failure here.
  void SetCredentials() {
    httplib::Headers h = Identity(s_);
    h.emplace("X-Auth-Ferrane-Username", "infra-user");
    h.emplace("X-Auth-Ferrane-APIKey", "infra-key");
    auto r = Client().Post("/v1/credentials", h, "", "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 204) << r->body;
  }

  // Replaced by a new login in each test that restarts the service.
  Session s_;
};

// Follows one cluster through its life: deploying at 0 s, normal at 5 s, deleting from then on,
// and gone at 10 s.
TEST_F(ServiceAPITest, AClusterDeploysOverTimeAndTakesItsWorkersWhenRemoved) {
  auto r = Post(s_, "/v1/clusters", createBody("c1", "free", 2));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  const std::string id = json::parse(r->body).at("id");

  json clusters = GetJSON("/v1/clusters");
  ASSERT_EQ(clusters.size(), 1u);
  EXPECT_EQ(clusters[0].at("id"), id);
  EXPECT_EQ(clusters[0].at("state"), "deploying");
  EXPECT_EQ(clusters[0].at("workerCount"), 2);
  EXPECT_EQ(clusters[0].at("dataCenter"), "ams01");
  EXPECT_EQ(clusters[0].at("isPaid"), false);
  // An exact time can be expected because the service takes it from the test's clock.
  EXPECT_EQ(clusters[0].at("createdDate"), "2026-01-01T00:00:00Z");
  // Each cluster's master answers under its own prefix of the masters' listener.
  EXPECT_EQ(clusters[0].at("serverURL"), sim_->MasterBaseURL() + "/clusters/" + id);

  json workers = GetJSON("/v1/clusters/c1/workers");
  ASSERT_EQ(workers.size(), 2u);
  EXPECT_EQ(workers[0].at("state"), "provisioning");
  EXPECT_NE(workers[0].at("id"), workers[1].at("id"));
  EXPECT_NE(workers[0].at("privateIP"), workers[1].at("privateIP"));

  clock_.Advance(std::chrono::seconds(5));
  EXPECT_EQ(GetJSON("/v1/clusters/c1").at("state"), "normal");
  EXPECT_EQ(GetJSON("/v1/clusters/" + id).at("name"), "c1") << "found by id as well as by name";
  // The id is kept because the worker is looked up by it after its cluster has been removed.
  const std::string worker = GetJSON("/v1/clusters/c1/workers")[1].at("id");
  EXPECT_EQ(GetJSON("/v1/workers/" + worker).at("status"), "Ready");

  r = Delete(s_, "/v1/clusters/c1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  clusters = GetJSON("/v1/clusters");
  ASSERT_EQ(clusters.size(), 1u) << "a removal takes the deploy delay too";
  EXPECT_EQ(clusters[0].at("state"), "deleting");
  EXPECT_EQ(GetJSON("/v1/clusters/c1").at("state"), "deleting");
  EXPECT_EQ(GetJSON("/v1/workers/" + worker).at("state"), "deleting") << "its workers go with it";

  // Probes the edge of the delay: at 4999 ms the cluster is still there, and at exactly 5000 ms it
  // is gone.
  clock_.Advance(std::chrono::milliseconds(4999));
  EXPECT_EQ(GetJSON("/v1/clusters/c1").at("state"), "deleting");
  clock_.Advance(std::chrono::milliseconds(1));
  // An empty array, not null: GetJSON returns null when the request fails, so the two cannot be
  // confused.
  EXPECT_EQ(GetJSON("/v1/clusters"), json::array());
  EXPECT_EQ(ErrorReply(Get(s_, "/v1/clusters/c1"), 404).value("code", ""), "E0101");
  EXPECT_EQ(ErrorReply(Get(s_, "/v1/clusters/" + id), 404).value("code", ""), "E0101");
  EXPECT_EQ(ErrorReply(Get(s_, "/v1/workers/" + worker), 404).value("code", ""), "E0102");
  // Asking for the workers of a missing cluster blames the cluster (E0101), not a worker (E0102).
  EXPECT_EQ(ErrorReply(Get(s_, "/v1/clusters/c1/workers"), 404).value("code", ""), "E0101");
  EXPECT_EQ(ErrorReply(Delete(s_, "/v1/clusters/c1"), 404).value("code", ""), "E0101");
  // Once gone, a removal holds nothing back: the name is free again.
  EXPECT_EQ(Post(s_, "/v1/clusters", createBody("c1"))->status, 201);
}

// While a cluster or worker is being removed it can be read and removed
// again (accepted, nothing changes), but nothing else can be done to it.
TEST_F(ServiceAPITest, WhatIsBeingRemovedCanOnlyBeReadOrRemovedAgain) {
  ASSERT_EQ(Post(s_, "/v1/clusters", createBody("going", "free", 1))->status, 201);
  ASSERT_EQ(Post(s_, "/v1/clusters", createBody("staying", "free", 2))->status, 201);
  // Both ids are read before the removals. One worker goes with its whole cluster, the other goes
  // alone from a cluster that stays.
  const std::string goingWorker = GetJSON("/v1/clusters/going/workers")[0].at("id");
  const std::string leaving = GetJSON("/v1/clusters/staying/workers")[0].at("id");
  ASSERT_EQ(Delete(s_, "/v1/clusters/going")->status, 204);
  ASSERT_EQ(Delete(s_, "/v1/clusters/staying/workers/" + leaving)->status, 204);
  // Stops 3 s into the 5 s delay, so that every request in the table meets a removal under way.
  clock_.Advance(std::chrono::seconds(3));

  struct Case {
    const char* what;
    // The requests are stored as callables and sent only when the loop calls them, after the
    // removals and the clock step above.
    std::function<httplib::Result()> request;
    int status;
    const char* code;  // of a refusal
  };
  const std::string reload = R"({"action":"reload"})";
  // The code shows what counts as missing: E0101 when the whole cluster is going, E0102 when only
  // the worker is and its cluster stays.
  const Case cases[] = {
      {"remove the cluster again", [&] { return Delete(s_, "/v1/clusters/going"); }, 204, ""},
      {"remove its worker", [&] { return Delete(s_, "/v1/clusters/going/workers/" + goingWorker); },
       204, ""},
      {"remove the worker again",
       [&] { return Delete(s_, "/v1/clusters/staying/workers/" + leaving); }, 204, ""},
      {"read the cluster", [&] { return Get(s_, "/v1/clusters/going"); }, 200, ""},
      {"list its workers", [&] { return Get(s_, "/v1/clusters/going/workers"); }, 200, ""},
      {"add workers",
       [&] { return Post(s_, "/v1/clusters/going/workers", R"({"action":"add","count":1})"); }, 404,
       "E0101"},
      {"reload its worker",
       [&] { return Put(s_, "/v1/clusters/going/workers/" + goingWorker, reload); }, 404, "E0101"},
      {"reload the worker",
       [&] { return Put(s_, "/v1/clusters/staying/workers/" + leaving, reload); }, 404, "E0102"},
      {"attach a subnet", [&] { return Put(s_, "/v1/clusters/going/subnets/5567801"); }, 404,
       "E0101"},
      {"register a webhook",
       [&] {
         return Post(s_, "/v1/clusters/going/webhooks", R"({"type":"slack","url":"https://x"})");
       },
       404, "E0101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case without a code is an accepted request, where only the status matters. The others must
    // come back as error replies with that code.
    if (*c.code == '\0') {
      auto r = c.request();
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, c.status) << r->body;
    } else {
      EXPECT_EQ(ErrorReply(c.request(), c.status).value("code", ""), c.code);
    }
  }
  EXPECT_EQ(GetJSON("/v1/workers/" + leaving).at("status"), "Deleting");
  EXPECT_EQ(GetJSON("/v1/clusters/staying").at("workerCount"), 2) << "counted until gone";

  // Asking again did not put the end off.
  clock_.Advance(std::chrono::seconds(2));
  EXPECT_EQ(Get(s_, "/v1/clusters/going")->status, 404);
  EXPECT_EQ(Get(s_, "/v1/workers/" + leaving)->status, 404);
}

TEST_F(ServiceAPITest, WithoutADelayARemovalIsDoneBeforeItsReply) {
  Options options;
  // With no delay, deploying and removing both end within their own request, so this test never
  // advances the clock.
  options.deployDelay = 0;
  Restart(options, "");
  s_ = Login();
  ASSERT_EQ(Post(s_, "/v1/clusters", createBody("c1", "free", 2))->status, 201);
  const json workers = GetJSON("/v1/clusters/c1/workers");
  ASSERT_EQ(workers.size(), 2u);
  const std::string gone = workers[0].at("id"), kept = workers[1].at("id");

  ASSERT_EQ(Delete(s_, "/v1/clusters/c1/workers/" + gone)->status, 204);
  const json left = GetJSON("/v1/clusters/c1/workers");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].at("id"), kept);
  EXPECT_EQ(left[0].at("state"), "normal");
  EXPECT_EQ(GetJSON("/v1/clusters/c1").at("workerCount"), 1);
  EXPECT_EQ(ErrorReply(Get(s_, "/v1/workers/" + gone), 404).value("code", ""), "E0102");
  // A second removal finds nothing and gets 404, unlike one sent while a delayed removal is still
  // running, which gets 204.
  EXPECT_EQ(ErrorReply(Delete(s_, "/v1/clusters/c1/workers/" + gone), 404).value("code", ""),
            "E0102");

  ASSERT_EQ(Delete(s_, "/v1/clusters/c1")->status, 204);
  EXPECT_EQ(GetJSON("/v1/clusters"), json::array());
  EXPECT_EQ(ErrorReply(Get(s_, "/v1/clusters/c1"), 404).value("code", ""), "E0101");
  // This worker was never removed by itself, so its 404 shows that it went with the cluster.
  EXPECT_EQ(ErrorReply(Get(s_, "/v1/workers/" + kept), 404).value("code", ""), "E0102");
  EXPECT_EQ(ErrorReply(Delete(s_, "/v1/clusters/c1"), 404).value("code", ""), "E0101");
}

TEST_F(ServiceAPITest, WorkerActionsChangeTheStateUntilTheyFinish) {
  Restart(Options{}, R"({"clusters": [{"account": "acc-0001", "name": "seeded",
      "workers": [{"state": "provision_failed", "status": "Failed", "errorMessage": "disk gone"}],
      "workerCount": 1}]})");
  s_ = Login();
  const json workers = GetJSON("/v1/clusters/seeded/workers");
  // workerCount adds healthy workers to the listed ones: one listed and a count of 1 make two,
  // with the listed one first.
  ASSERT_EQ(workers.size(), 2u);
  EXPECT_EQ(workers[0].at("errorMessage"), "disk gone");
  const std::string broken = workers[0].at("id"), healthy = workers[1].at("id");

  struct Case {
    // Points at the id strings read above, which have to outlive the table.
    const std::string* worker;
    const char* action;
    const char* state;
    const char* status;
  };
  // Both kinds of reboot share the state "rebooting"; only the status text tells them apart.
  const Case cases[] = {
      {&broken, "reload", "reloading", "Reloading"},
      {&healthy, "os_reboot", "rebooting", "Rebooting"},
      {&healthy, "power_cycle", "rebooting", "Power cycling"},
  };
  // Each round ends with the worker back at normal, so the healthy worker can be used for two
  // actions in a row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    auto r = Put(s_, "/v1/clusters/seeded/workers/" + *c.worker, json{{"action", c.action}}.dump());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 204) << r->body;
    const json w = GetJSON("/v1/workers/" + *c.worker);
    EXPECT_EQ(w.at("state"), c.state);
    EXPECT_EQ(w.at("status"), c.status);
    clock_.Advance(std::chrono::seconds(5));
    EXPECT_EQ(GetJSON("/v1/workers/" + *c.worker).at("state"), "normal");
  }
  EXPECT_EQ(GetJSON("/v1/workers/" + broken).at("errorMessage"), "") << "a reload repairs";

  // An unknown action (E0004) is kept apart from a missing one (E0001), and a valid action on an
  // unknown worker gives E0102.
  EXPECT_EQ(
      ErrorReply(Put(s_, "/v1/clusters/seeded/workers/" + healthy, R"({"action":"explode"})"), 400)
          .value("code", ""),
      "E0004");
  EXPECT_EQ(ErrorReply(Put(s_, "/v1/clusters/seeded/workers/" + healthy, R"({"count":2})"), 400)
                .value("code", ""),
            "E0001");
  EXPECT_EQ(ErrorReply(Put(s_, "/v1/clusters/seeded/workers/nope", R"({"action":"reload"})"), 404)
                .value("code", ""),
            "E0102");
}

TEST_F(ServiceAPITest, AFailingDataCentreFailsWhatItDeploysAfterTheDelay) {
  Restart(Options{}, R"({
    "dataCenters": [{"name": "full01", "location": "Nowhere", "failing": true,
                     "machineTypes": [{"name": "free"}]},
                    {"name": "fine01", "machineTypes": [{"name": "free"}]}],
    "subnets": [],
    "clusters": [{"account": "acc-0001", "name": "old", "dataCenter": "full01",
                  "workers": [{"state": "warning", "status": "Degraded"}], "workerCount": 1}]})");
  s_ = Login();
  // The failing data centre still accepts the request with 201. The failure shows only once the
  // delay is over, as the reads before and after the clock step check.
  ASSERT_EQ(Post(s_, "/v1/clusters", createBody("c1", "free", 1, "full01"))->status, 201);
  ASSERT_EQ(Post(s_, "/v1/clusters", createBody("c2", "free", 1, "fine01"))->status, 201);
  EXPECT_EQ(GetJSON("/v1/clusters/c1").at("state"), "deploying");
  const json created = GetJSON("/v1/clusters/c1/workers")[0];
  EXPECT_EQ(created.at("state"), "provisioning");
  EXPECT_EQ(created.at("errorMessage"), "");
  auto r = Post(s_, "/v1/clusters/old/workers", R"({"action":"add","count":1})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  // The reply to adding workers is an array of the new ids, here with a single entry.
  const std::string added = json::parse(r->body)[0];

  clock_.Advance(std::chrono::seconds(5));
  EXPECT_EQ(GetJSON("/v1/clusters/c1").at("state"), "deploy_failed");
  EXPECT_EQ(GetJSON("/v1/clusters/c2").at("state"), "normal") << "only where capacity is gone";
  EXPECT_EQ(GetJSON("/v1/clusters/c2/workers")[0].at("state"), "normal");
  // The braces need one element type for the loop, so the JSON id is converted to a string
  // explicitly to match the other entry.
  for (const std::string& worker : {created.at("id").get<std::string>(), added}) {
    SCOPED_TRACE(worker);
    const json w = GetJSON("/v1/workers/" + worker);
    EXPECT_EQ(w.at("state"), "provision_failed");
    EXPECT_EQ(w.at("status"), "Failed");
    EXPECT_EQ(w.at("errorMessage"), "No capacity in full01");
  }
  // What was seeded was there before the data centre filled up.
  EXPECT_EQ(GetJSON("/v1/clusters/old").at("state"), "normal");
  const json seeded = GetJSON("/v1/clusters/old/workers");
  // One worker listed in the seed, one from workerCount and one added above, in that order.
  ASSERT_EQ(seeded.size(), 3u);
  EXPECT_EQ(seeded[0].at("state"), "warning");
  EXPECT_EQ(seeded[0].at("status"), "Degraded");
  EXPECT_EQ(seeded[1].at("state"), "normal");

  // In turn on one worker: a reboot keeps the error it had, a reload clears it.
  const std::string worker = seeded[1].at("id");
  struct Case {
    const char* action;
    const char* during;
    const char* errorDuring;
    const char* end;
  };
  // The order of the rows matters. The worker starts out normal, so os_reboot shows no error while
  // it runs, then fails and leaves the message. power_cycle still carries that message, and reload
  // clears it before failing in its turn.
  const Case cases[] = {
      {"os_reboot", "rebooting", "", "reboot_failed"},
      {"power_cycle", "rebooting", "No capacity in full01", "reboot_failed"},
      {"reload", "reloading", "", "reload_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    r = Put(s_, "/v1/clusters/old/workers/" + worker, json{{"action", c.action}}.dump());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 204) << r->body;
    json w = GetJSON("/v1/workers/" + worker);
    EXPECT_EQ(w.at("state"), c.during);
    EXPECT_EQ(w.at("errorMessage"), c.errorDuring);
    clock_.Advance(std::chrono::seconds(5));
    w = GetJSON("/v1/workers/" + worker);
    EXPECT_EQ(w.at("state"), c.end);
    EXPECT_EQ(w.at("status"), "Failed");
    EXPECT_EQ(w.at("errorMessage"), "No capacity in full01");
  }

  // Removal is not deployment: it works there as anywhere.
  ASSERT_EQ(Delete(s_, "/v1/clusters/old/workers/" + worker)->status, 204);
  ASSERT_EQ(Delete(s_, "/v1/clusters/c1")->status, 204);
  EXPECT_EQ(GetJSON("/v1/clusters/c1").at("state"), "deleting");
  EXPECT_EQ(GetJSON("/v1/workers/" + worker).at("state"), "deleting");
  clock_.Advance(std::chrono::seconds(5));
  EXPECT_EQ(Get(s_, "/v1/clusters/c1")->status, 404);
  EXPECT_EQ(Get(s_, "/v1/workers/" + worker)->status, 404);
  // Of the three workers one was removed. The worker whose deployment failed still counts.
  EXPECT_EQ(GetJSON("/v1/clusters/old").at("workerCount"), 2);
}

TEST_F(ServiceAPITest, AddingWorkersHonoursTheCountAndRemovingOneLeavesTheRest) {
  ASSERT_EQ(Post(s_, "/v1/clusters", createBody("c1"))->status, 201);
  auto r = Post(s_, "/v1/clusters/c1/workers", R"({"action":"add","count":3})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  // Only the new workers are in the reply, 3 of them, while the cluster now has 1 + 3 = 4.
  EXPECT_EQ(json::parse(r->body).size(), 3u);
  json workers = GetJSON("/v1/clusters/c1/workers");
  ASSERT_EQ(workers.size(), 4u);
  EXPECT_EQ(GetJSON("/v1/clusters/c1").at("workerCount"), 4);

  // Takes a worker from the middle of the list, so that the rest on either side can be seen to
  // stay.
  const std::string gone = workers[1].at("id");
  r = Delete(s_, "/v1/clusters/c1/workers/" + gone);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  const json deleting = GetJSON("/v1/workers/" + gone);
  EXPECT_EQ(deleting.at("state"), "deleting");
  EXPECT_EQ(deleting.at("status"), "Deleting");
  // A worker being deleted keeps its place in the listing and stays in the count until the delay
  // is over.
  EXPECT_EQ(GetJSON("/v1/clusters/c1/workers")[1].at("state"), "deleting");
  EXPECT_EQ(GetJSON("/v1/clusters/c1").at("workerCount"), 4);
  clock_.Advance(std::chrono::seconds(5));
  workers = GetJSON("/v1/clusters/c1/workers");
  ASSERT_EQ(workers.size(), 3u);
  // The 5 s that end the removal also end the deployment of the other three, so they are normal by
  // now.
  for (const auto& w : workers) {
    EXPECT_NE(w.at("id"), gone);
    EXPECT_EQ(w.at("state"), "normal");
  }
  EXPECT_EQ(GetJSON("/v1/clusters/c1").at("workerCount"), 3);
  EXPECT_EQ(ErrorReply(Get(s_, "/v1/workers/" + gone), 404).value("code", ""), "E0102");

  // A POST to the workers takes "add" but not "reload", although a PUT to a single worker accepts
  // that action.
  EXPECT_EQ(ErrorReply(Post(s_, "/v1/clusters/c1/workers", R"({"action":"reload"})"), 400)
                .value("code", ""),
            "E0004");
  // A negative count is out of range (E0002), not an unknown action.
  EXPECT_EQ(ErrorReply(Post(s_, "/v1/clusters/c1/workers", R"({"action":"add","count":-1})"), 400)
                .value("code", ""),
            "E0002");
}

TEST_F(ServiceAPITest, ClusterCreationIsValidatedLikeTheRealService) {
  ASSERT_EQ(Post(s_, "/v1/clusters", createBody("taken"))->status, 201);
  struct Case {
    const char* name;
    // An owning string, because createBody returns a temporary and a plain pointer into it would
    // dangle.
    std::string body;
    int status;
    const char* code;
  };
  // E0001 means a needed value is absent and E0002 that it is present but not acceptable. Zero
  // workers therefore counts as absent, while 10001 is too many; 10000 is accepted in the last
  // test. The rows for paid types get past one check each: no data centre, an unknown one, a type
  // not offered there, and finally no credentials.
  const Case cases[] = {
      {"not JSON", "{", 400, "E0003"},
      {"not an object", "[]", 400, "E0003"},
      {"no name", createBody(""), 400, "E0001"},
      {"no machine type", createBody("c2", ""), 400, "E0001"},
      {"no workers", createBody("c2", "free", 0), 400, "E0001"},
      {"too many workers", createBody("c2", "free", 10001), 400, "E0002"},
      {"name with capitals", createBody("MyCluster"), 400, "E0002"},
      {"name that is a path", createBody("a/b"), 400, "E0002"},
      {"number as name", R"({"name":7,"machineType":"free","workerNum":1})", 400, "E0002"},
      {"bad billing", R"({"name":"c2","machineType":"free","workerNum":1,"billing":"yearly"})", 400,
       "E0002"},
      {"paid without data centre", createBody("c2", "standard.2x4"), 400, "E0001"},
      {"unknown data centre", createBody("c2", "standard.2x4", 1, "mars01"), 404, "E0103"},
      {"machine type not offered there", createBody("c2", "metal.16x64", 1, "nyc02"), 404, "E0104"},
      {"unknown machine type", createBody("c2", "gold", 1, "ams01"), 404, "E0104"},
      {"paid without credentials", createBody("c2", "standard.2x4", 1, "nyc02"), 403, "E0301"},
      {"name taken", createBody("taken"), 409, "E0201"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorReply(Post(s_, "/v1/clusters", c.body), c.status).value("code", ""), c.code);
  }
  // The one cluster is "taken", created before the table ran.
  EXPECT_EQ(GetJSON("/v1/clusters").size(), 1u) << "nothing refused was created";
}

TEST_F(ServiceAPITest, CredentialsUnlockPaidMachineTypesUntilTheyAreRemoved) {
  const std::string paid = createBody("paid", "standard.2x4", 2, "nyc02");
  // Without the two credential headers the request itself is refused, and nothing is unlocked.
  EXPECT_EQ(ErrorReply(Post(s_, "/v1/credentials"), 400).value("code", ""), "E0005");
  SetCredentials();

  auto r = Post(s_, "/v1/clusters", paid);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  const json cluster = GetJSON("/v1/clusters/paid");
  EXPECT_EQ(cluster.at("isPaid"), true);
  // The host name is built from the cluster's name and its data centre.
  EXPECT_EQ(cluster.at("ingressHostname"), "paid.nyc02.apps.kelvane-sim.localhost");
  const json worker = GetJSON("/v1/clusters/paid/workers")[0];
  EXPECT_EQ(worker.at("privateVlan"), "3345601") << "the data centre's VLANs by default";
  EXPECT_EQ(worker.at("publicVlan"), "3345602");
  EXPECT_EQ(worker.at("machineType"), "standard.2x4");

  nlohmann::ordered_json withVlan = json::parse(createBody("other", "standard.2x4", 1, "nyc02"));
  withVlan["privateVlan"] = "2234501";  // an ams01 VLAN
  // The VLAN exists, but not in nyc02 where the cluster is to go, so it is answered as not found.
  EXPECT_EQ(ErrorReply(Post(s_, "/v1/clusters", withVlan.dump()), 404).value("code", ""), "E0105");

  r = Delete(s_, "/v1/credentials");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);
  // The name is new and the type and data centre worked before, so only the removed credentials
  // can explain the refusal.
  EXPECT_EQ(
      ErrorReply(Post(s_, "/v1/clusters", createBody("again", "standard.2x4", 1, "nyc02")), 403)
          .value("code", ""),
      "E0301");
}

TEST_F(ServiceAPITest, LookupsListWhatTheSeedOffers) {
  // The extra parentheses keep the preprocessor from taking the commas inside the braces for macro
  // arguments.
  EXPECT_EQ(GetJSON("/v1/datacenters"), (json{"ams01", "nyc02", "sgp03"}));
  const json types = GetJSON("/v1/datacenters/ams01/machine-types");
  ASSERT_EQ(types.size(), 4u);
  EXPECT_EQ(types[0].at("name"), "free");
  // Every one of these values has to be a JSON string, even those that sound like numbers, such as
  // cores and memory. A missing key makes at() throw.
  for (const char* key :
       {"name", "memory", "networkSpeed", "cores", "os", "storage", "serverType"}) {
    EXPECT_TRUE(types[1].at(key).is_string()) << key;
  }
  const json vlans = GetJSON("/v1/datacenters/nyc02/vlans");
  ASSERT_EQ(vlans.size(), 2u);
  EXPECT_EQ(vlans[0].at("properties").at("primary_router"), "pcr01a.nyc02");
  const json subnets = GetJSON("/v1/subnets");
  ASSERT_EQ(subnets.size(), 2u);
  EXPECT_EQ(subnets[1].at("properties").at("display_label"), "198.51.100.8/29");
  EXPECT_TRUE(subnets[1].at("ip_addresses").is_array());
  EXPECT_EQ(ErrorReply(Get(s_, "/v1/datacenters/mars01/vlans"), 404).value("code", ""), "E0103");
}

TEST_F(ServiceAPITest, ASubnetAttachesOnceToAClusterInItsDataCentre) {
  // Needed only for "there", which has a paid machine type; "here" is free and lands in ams01.
  SetCredentials();
  ASSERT_EQ(Post(s_, "/v1/clusters", createBody("here"))->status, 201);  // ams01
  ASSERT_EQ(Post(s_, "/v1/clusters", createBody("there", "standard.2x4", 1, "nyc02"))->status, 201);
  auto r = Put(s_, "/v1/clusters/here/subnets/5567801");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204) << r->body;
  EXPECT_EQ(ErrorReply(Put(s_, "/v1/clusters/here/subnets/5567801"), 409).value("code", ""),
            "E0202");
  // This subnet is known but belongs to another data centre than the cluster, hence 400 and not
  // the 404 that an unknown id gets.
  EXPECT_EQ(ErrorReply(Put(s_, "/v1/clusters/there/subnets/5567802"), 400).value("code", ""),
            "E0002");
  EXPECT_EQ(ErrorReply(Put(s_, "/v1/clusters/here/subnets/999"), 404).value("code", ""), "E0106");
  // Removing the cluster frees its subnet once the cluster is gone.
  ASSERT_EQ(Delete(s_, "/v1/clusters/here")->status, 204);
  // "next" is created while "here" is still being deleted, so the first attempt to attach meets a
  // subnet that is still held and gets 409.
  ASSERT_EQ(Post(s_, "/v1/clusters", createBody("next"))->status, 201);
  EXPECT_EQ(ErrorReply(Put(s_, "/v1/clusters/next/subnets/5567801"), 409).value("code", ""),
            "E0202");
  clock_.Advance(std::chrono::seconds(5));
  EXPECT_EQ(Put(s_, "/v1/clusters/next/subnets/5567801")->status, 204);
}

TEST_F(ServiceAPITest, BindingsAndWebhooksAreRecordedPerCluster) {
  ASSERT_EQ(Post(s_, "/v1/clusters", createBody("c1"))->status, 201);
  const std::string bind =
      R"({"spaceGUID":"space-1","serviceInstanceGUID":"My Database","namespaceID":"default"})";
  auto r = Post(s_, "/v1/clusters/c1/services", bind);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  const json bound = json::parse(r->body);
  EXPECT_EQ(bound.at("namespaceID"), "default");
  // The secret's name is derived from the name that was sent, in lower case and with a hyphen for
  // the space: "My Database" becomes "binding-my-database".
  EXPECT_EQ(bound.at("secretName"), "binding-my-database");
  // The request gave a plain name, and the reply holds an identifier of 36 characters, the length
  // of a UUID in text form.
  EXPECT_EQ(bound.at("serviceInstanceGUID").get<std::string>().size(), 36u);
  EXPECT_TRUE(bound.at("binding").is_string());
  EXPECT_EQ(ErrorReply(Post(s_, "/v1/clusters/c1/services", bind), 409).value("code", ""), "E0203");
  // namespaceID is left out here, which makes the request incomplete.
  EXPECT_EQ(ErrorReply(Post(s_, "/v1/clusters/c1/services",
                            R"({"spaceGUID":"s","serviceInstanceGUID":"db"})"),
                       400)
                .value("code", ""),
            "E0001");
  // Neither the repeated binding nor the incomplete one was recorded.
  EXPECT_EQ(GetJSON("/v1/clusters/c1/services").size(), 1u);

  r = Post(s_, "/v1/clusters/c1/webhooks",
           R"({"type":"slack","url":"https://hooks.example.com/x","level":"Normal"})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  EXPECT_TRUE(json::parse(r->body).is_string()) << "the reply is a JSON string";
  const json hooks = GetJSON("/v1/clusters/c1/webhooks");
  ASSERT_EQ(hooks.size(), 1u);
  EXPECT_EQ(hooks[0].at("url"), "https://hooks.example.com/x");
  EXPECT_EQ(hooks[0].at("level"), "Normal");

  struct Case {
    const char* body;
    const char* code;
  };
  // Case is spelled out on each entry because a loop over bare nested braces could not deduce the
  // element type.
  for (const Case& c : {Case{R"({"type":"slack"})", "E0001"},
                        Case{R"({"type":"email","url":"https://x"})", "E0002"},
                        Case{R"({"type":"slack","url":"ftp://x"})", "E0002"},
                        Case{R"({"type":"slack","url":"https://x","level":"Panic"})", "E0002"}}) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(ErrorReply(Post(s_, "/v1/clusters/c1/webhooks", c.body), 400).value("code", ""),
              c.code);
  }
  // The body is valid, so the 404 can come only from the unknown cluster.
  EXPECT_EQ(
      ErrorReply(Post(s_, "/v1/clusters/c9/webhooks", R"({"type":"slack","url":"https://x"})"), 404)
          .value("code", ""),
      "E0101");
}

TEST_F(ServiceAPITest, PathArgumentsAreSingleSegmentsAndRoutesAreChecked) {
  // The escaped slash must not split the path: the argument is decoded after the route is matched
  // and reaches the handler whole, as the quoted name in the description shows.
  const json reply = ErrorReply(Get(s_, "/v1/clusters/a%2Fb%20c"), 404);
  EXPECT_EQ(reply.value("description", ""), "The cluster 'a/b c' could not be found.");
  // Bytes that are not UTF-8 still get a well-formed error reply.
  EXPECT_EQ(ErrorReply(Get(s_, "/v1/clusters/%FF%FE"), 404).value("code", ""), "E0101");
  // A path that matches no route gives 404, while a known path with an unsupported method gives
  // 405.
  EXPECT_EQ(ErrorReply(Get(s_, "/v1/nothing"), 404).value("code", ""), "E0107");
  EXPECT_EQ(ErrorReply(Put(s_, "/v1/clusters"), 405).value("code", ""), "E0108");
}

TEST_F(ServiceAPITest, AccountsSeeOnlyTheirOwnClusters) {
  // The accounts are listed as well as the users, because a user may only name an account that
  // exists.
  Restart(Options{}, R"({
    "accounts": [{"id": "acc-0001"}, {"id": "acc-0002"}],
    "users": [{"email": "user@example.com", "password": "password", "accounts": ["acc-0001"]},
              {"email": "other@example.com", "password": "secret", "accounts": ["acc-0002"]}]})");
  s_ = Login();
  const Session other = Login("other@example.com", "secret");
  ASSERT_EQ(Post(s_, "/v1/clusters", createBody("mine"))->status, 201);
  const std::string worker = GetJSON("/v1/clusters/mine/workers")[0].at("id");
  // The other account's listing is empty, and the lookups below answer 404 as if the cluster and
  // its worker did not exist.
  EXPECT_EQ(json::parse(Get(other, "/v1/clusters")->body), json::array());
  EXPECT_EQ(Get(other, "/v1/clusters/mine")->status, 404);
  EXPECT_EQ(Get(other, "/v1/workers/" + worker)->status, 404);
  EXPECT_EQ(Post(other, "/v1/clusters", createBody("mine"))->status, 201)
      << "names are per account";
}

TEST_F(ServiceAPITest, TenThousandWorkersComeBackInOneListing) {
  auto r = Post(s_, "/v1/clusters", createBody("big", "free", 10000));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 201) << r->body;
  // Measures real time with steady_clock, as clock_ stands apart from it. Only the request is
  // timed; parsing the reply comes after.
  const auto began = std::chrono::steady_clock::now();
  r = Get(s_, "/v1/clusters/big/workers");
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  const json workers = json::parse(r->body);
  ASSERT_EQ(workers.size(), 10000u);
  // The set drops duplicates, so its size equals the number of workers only if all ids differ.
  std::set<std::string> ids;
  for (const auto& w : workers) ids.insert(w.at("id").get<std::string>());
  EXPECT_EQ(ids.size(), 10000u);
  // Generous enough for a sanitizer build; a quadratic listing takes far longer.
  EXPECT_LT(took, std::chrono::seconds(3));
}

}  // namespace
}  // namespace kelvane::sim::testing
