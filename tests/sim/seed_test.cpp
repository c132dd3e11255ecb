/*
 * Pins down how LoadSeed turns seed text into a SeedOutcome, which carries the seed and an error
 * text, and which names ValidClusterName accepts. A key given in the text replaces the default
 * value of that key as a whole, and the other keys keep theirs. Tests that expect success assert
 * that the error is empty before they look at the seed.
 */
#include "sim/seed.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kelvane::sim {
namespace {

TEST(Seed, TheDefaultHasTheDocumentedUserAndOffers) {
  const SeedOutcome s = LoadSeed("");
  ASSERT_EQ(s.error, "");
  // An ASSERT, because the lines below index users[0], which would be out of bounds if the list
  // were empty.
  ASSERT_EQ(s.seed.users.size(), 1u);
  EXPECT_EQ(s.seed.users[0].email, "user@example.com");
  EXPECT_EQ(s.seed.users[0].password, "password");
  EXPECT_EQ(s.seed.users[0].apiKey, "demo-api-key");
  EXPECT_EQ(s.seed.users[0].accounts, std::vector<std::string>{"acc-0001"});
  EXPECT_EQ(s.seed.freeDataCenter, "ams01");
  EXPECT_EQ(s.seed.dataCenters.size(), 3u);
  for (const auto& dc : s.seed.dataCenters) EXPECT_FALSE(dc.failing) << dc.name;
  EXPECT_TRUE(s.seed.clusters.empty());
}

TEST(Seed, ADataCentreCanBeSetToFail) {
  // Giving dataCenters drops the default VLANs along with the default data centres. A subnet has
  // to name a VLAN that exists, so the subnets are emptied too.
  const SeedOutcome s = LoadSeed(R"({
    "dataCenters": [{"name": "full01", "failing": true, "machineTypes": [{"name": "free"}]},
                    {"name": "fine01", "failing": false},
                    {"name": "plain01"}],
    "subnets": []})");
  ASSERT_EQ(s.error, "");
  ASSERT_EQ(s.seed.dataCenters.size(), 3u);
  EXPECT_TRUE(s.seed.dataCenters[0].failing);
  EXPECT_FALSE(s.seed.dataCenters[1].failing);
  EXPECT_FALSE(s.seed.dataCenters[2].failing) << "not failing unless told";
}

TEST(Seed, AGivenKeyReplacesTheDefaultsAndTheOthersStay) {
  const SeedOutcome s = LoadSeed(R"({
    "dataCenters": [{"name": "lab1", "location": "Lab",
                     "machineTypes": [{"name": "free"}], "vlans": []}],
    "subnets": [],
    "clusters": [{"account": "acc-0001", "name": "old", "state": "warning",
                  "workers": [{"state": "failed", "errorMessage": "x"}], "workerCount": 2}]
  })");
  ASSERT_EQ(s.error, "");
  ASSERT_EQ(s.seed.dataCenters.size(), 1u);
  EXPECT_EQ(s.seed.freeDataCenter, "lab1") << "the first data centre when the default's is gone";
  EXPECT_EQ(s.seed.users.size(), 1u);
  ASSERT_EQ(s.seed.clusters.size(), 1u);
  // The seeded cluster names neither a data centre nor a machine type, so both are filled in from
  // what this seed offers.
  EXPECT_EQ(s.seed.clusters[0].dataCenter, "lab1");
  EXPECT_EQ(s.seed.clusters[0].machineType, "free");
  EXPECT_EQ(s.seed.clusters[0].workers.size(), 1u);
  // The count stays apart from the listed workers: one is listed, workerCount is 2, and loading
  // does not merge them.
  EXPECT_EQ(s.seed.clusters[0].workerCount, 2);
}

TEST(Seed, MistakesAreNamedByWhereTheyAre) {
  struct Case {
    const char* seed;
    const char* error;  // the start of the error text
  };
  // Errors start with the path of the offending value, with indexes from 0. Of two users sharing
  // an email, the second is blamed, hence users[1].
  const Case cases[] = {
      {"[]", "the seed must be a JSON object"},
      {"{", "not valid JSON"},
      {R"({"clustres": []})", "clustres: is not a seed key"},
      {R"({"freeDataCenter": "nowhere"})", "freeDataCenter: names an unknown data center"},
      {R"({"users": [{"email": "a@b", "accounts": ["acc-9"]}]})",
       "users[0].accounts: names the unknown account 'acc-9'"},
      {R"({"users": [{"email": "a@b", "accounts": ["acc-0001"]}, {"email": "a@b", "accounts": ["acc-0001"]}]})",
       "users[1].email: is not unique"},
      {R"({"users": [{"password": "p"}]})", "users[0].email: is required"},
      {R"({"subnets": [{"id": "1", "vlan_id": "0"}]})", "subnets[0].vlan_id: names no VLAN"},
      {R"({"dataCenters": [{"name": "a b"}]})", "dataCenters[0].name: must be lower-case"},
      {R"({"dataCenters": [{"name": "x", "failing": "yes"}]})",
       "dataCenters[0].failing: must be true or false"},
      {R"({"dataCenters": [{"name": "x", "vlans": [{"id": "1", "type": "dark"}]}]})",
       "dataCenters[0].vlans[0].type: must be"},
      {R"({"clusters": [{"account": "acc-0001", "name": "Big"}]})",
       "clusters[0].name: is not a valid cluster name"},
      {R"({"clusters": [{"account": "acc-0001", "name": "c", "workerCount": "3"}]})",
       "clusters[0].workerCount: must be an integer"},
      {R"({"clusters": [{"account": "acc-0001", "name": "c", "machineType": "metal.16x64", "dataCenter": "nyc02"}]})",
       "clusters[0].machineType: is not offered"},
      {R"({"region": 3})", "region: must be a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    const SeedOutcome s = LoadSeed(c.seed);
    // rfind with position 0 can match only at the very start, so this is a prefix test: 0 on a
    // match, npos otherwise.
    EXPECT_EQ(s.error.rfind(c.error, 0), 0u) << s.error;
  }
}

TEST(Seed, ClusterNamesAreWordsThatFitAHostName) {
  for (const char* good : {"a", "c1", "my-cluster", "x0-1"})
    EXPECT_TRUE(ValidClusterName(good)) << good;
  // The long name has 64 characters, one more than a host name label can hold.
  for (const char* bad : {"", "1c", "-a", "a-", "A", "a_b", "a.b", "a/b", "..",
                          "a123456789012345678901234567890123456789012345678901234567890123"}) {
    EXPECT_FALSE(ValidClusterName(bad)) << bad;
  }
}

}  // namespace
}  // namespace kelvane::sim
