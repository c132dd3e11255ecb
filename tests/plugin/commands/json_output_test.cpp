/*
 * Pins the JSON that commands print for scripts: its layout, its handling of UTF-8, and the keys
 * of each record. JSONList, filled one element at a time, is compared with a two-space dump of the
 * same array. RecordJSON is compared with literal keys and text, and ActedOnWorkersJSON is then
 * checked against RecordJSON, since its elements must look just like single records.
 */
#include "plugin/commands/json_output.h"

#include <gtest/gtest.h>

namespace kelvane::commands {
namespace {

using nlohmann::ordered_json;

// A list made one element at a time reads exactly as the whole list dumped
// at once: scripts see one layout whichever way the list was made.
TEST(JSONListTest, ElementsAddedOneByOneLayOutAsTheWholeList) {
  // The edges are the list with no elements, which must read [], and empty containers and null as
  // elements, which have no inner lines to indent. The last case nests deep enough to show wrong
  // indentation.
  const std::vector<ordered_json> cases[] = {
      {},
      {"ams01"},
      {ordered_json::object(), ordered_json::array(), nullptr},
      {{{"id", "w1"}, {"count", 2}, {"paid", true}},
       {{"id", "caf\xc3\xa9 \xe2\x9c\x93"},
        {"ip_addresses", {"10.0.0.1", "10.0.0.2"}},
        {"properties", {{"note", "line\nbreak\ttab \"quoted\" \\"}, {"deep", {{"x", {1, 2}}}}}}}},
  };
  for (const auto& elements : cases) {
    JSONList list;
    ordered_json whole = ordered_json::array();
    for (const auto& e : elements) {
      list.Add(e);
      whole.push_back(e);
    }
    // Text() is called on an rvalue, so the list is given up here and must not be used afterwards.
    EXPECT_EQ(std::move(list).Text(), whole.dump(2)) << whole.dump();
  }
}

TEST(JSONListTest, TextsStayUTF8AndAStrayByteIsReplaced) {
  EXPECT_EQ(JSONText({{"name", "\xe6\x9d\xb1\xe4\xba\xac"}}),
            "{\n  \"name\": \"\xe6\x9d\xb1\xe4\xba\xac\"\n}");
  // The literals are split because a hex escape takes in every hex digit that follows, so the b
  // would become part of it. The stray byte turns into U+FFFD, the bytes ef bf bd.
  EXPECT_EQ(JSONText(ordered_json("a\xff"
                                  "b")),
            "\"a\xef\xbf\xbd"
            "b\"");
}

TEST(RecordJSONTest, FieldsKeepTheServiceKeysInDecodingOrder) {
  lib::Cluster cluster;
  cluster.ID = "c1";
  cluster.Name = "alpha";
  cluster.WorkerCount = 3;
  cluster.IsPaid = true;
  // Set so that a leak would show: the key list below is complete and has no entry for it.
  cluster.CACert = "never shown";
  const ordered_json c = RecordJSON(cluster);
  std::string keys;
  // items() walks an ordered_json in insertion order, so the joined string checks the order of the
  // keys as well as their presence.
  for (const auto& [key, value] : c.items()) keys += key + ",";
  EXPECT_EQ(keys,
            "id,name,region,dataCenter,location,serverURL,state,createdDate,modifiedDate,"
            "workerCount,isPaid,masterKubeVersion,ingressHostname,ingressSecretName,");
  EXPECT_EQ(c["workerCount"], 3);
  EXPECT_EQ(c["isPaid"], true);
  // A field that was never set is written as an empty string, not left out, so scripts can rely on
  // the key.
  EXPECT_EQ(c["region"], "");

  lib::Subnet subnet;
  subnet.ID = "s1";
  subnet.IPAddresses = {"10.0.0.2"};
  subnet.Properties.CIDR = "29";
  EXPECT_EQ(RecordJSON(subnet).dump(),
            R"({"id":"s1","type":"","vlan_id":"","ip_addresses":["10.0.0.2"],"properties":)"
            R"({"cidr":"29","network_identifier":"","note":"","subnet_type":"","display_label":"",)"
            R"("gateway":""}})");
  lib::VLAN vlan;
  vlan.ID = "v1";
  // The number is held as text, so it comes out quoted.
  vlan.Properties.VLANNumber = "1201";
  EXPECT_EQ(RecordJSON(vlan).dump(),
            R"({"id":"v1","type":"","properties":{"name":"","note":"","primary_router":"",)"
            R"("vlan_number":"1201"}})");
}

// One element per worker named, in the order named, whatever the list's
// order; a worker no longer listed keeps every key.
TEST(ActedOnWorkersJSONTest, NamedWorkersInTheirOrderAndTheGoneOnesAsRemoved) {
  lib::Worker w1, w2, w3;
  w1.ID = "w1";
  w1.State = "normal";
  w2.ID = "w2";
  w2.State = "reloading";
  w2.PublicIP = "198.18.0.3";
  w3.ID = "w3";
  // The names differ from the list in three ways: w2 comes before w1, "gone" is not listed, and w3
  // is listed but not named, so it must not appear.
  const ordered_json doc = ActedOnWorkersJSON({"w2", "gone", "w1"}, {w1, w2, w3});
  // Has to be an ASSERT, since indexing a const array past its end below would be undefined.
  ASSERT_EQ(doc.size(), 3u) << doc.dump();
  EXPECT_EQ(doc[0], RecordJSON(w2));
  EXPECT_EQ(doc[2], RecordJSON(w1));
  // A worker missing from the list is shown as a record with just its id and the state "removed";
  // the remaining fields stay empty.
  lib::Worker gone;
  gone.ID = "gone";
  gone.State = "removed";
  EXPECT_EQ(doc[1], RecordJSON(gone));
  std::string keys;
  for (const auto& [key, value] : doc[1].items()) keys += key + ",";
  EXPECT_EQ(keys,
            "id,state,status,privateVlan,publicVlan,privateIP,publicIP,machineType,errorMessage,"
            "billing,isolation,kubeVersion,");
  EXPECT_EQ(ActedOnWorkersJSON({}, {w1}).dump(), "[]");
}

}  // namespace
}  // namespace kelvane::commands
