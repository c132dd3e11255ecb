/*
 * Checks how the service records are read from JSON and written back to it. On the reading side
 * decode parses a literal and hands it to from_json, and decodeError takes the same path but
 * returns the text of the DecodeError. On the sending side the exact text of JSON() is compared,
 * so key order and left-out keys count as much as values. The tests share no state and can run in
 * any order.
 */
#include "lib/records.h"

#include <gtest/gtest.h>

#include "lib/json_fields.h"

namespace kelvane::lib {
namespace {

// Reads text as a T. The unqualified from_json picks its overload by the type of the target, so
// single records and lists of them go through the same helper.
template <class T>
T decode(const std::string& text) {
  // Value-initialised, so a field that the decoder leaves alone compares as zero, false or empty
  // instead of holding garbage.
  T value{};
  from_json(nlohmann::json::parse(text), value);
  return value;
}

// Gives the message with which decoding text as a T fails. Only DecodeError is caught; text that
// is not JSON at all makes the parser throw its own exception, which ends the test.
template <class T>
std::string decodeError(const std::string& text) {
  try {
    decode<T>(text);
  } catch (const DecodeError& e) {
    return e.what();
  }
  // A visible marker, so that a case which unexpectedly decodes shows up as such in the failed
  // comparison.
  return "<decoded>";
}

// Both spellings CACert and caCert are in the input, so a match that ignored case would be noticed
// too. The key "surprise" holds an object with a list inside, which has to be skipped whole.
TEST(Records, ClusterDecodesItsKeysAndIgnoresTheRest) {
  const Cluster c = decode<Cluster>(R"({
    "id": "c-1", "name": "mycluster", "region": "eu", "dataCenter": "dc1",
    "location": "fra", "serverURL": "https://m:443", "state": "normal",
    "createdDate": "2024-01-01", "modifiedDate": "2024-01-02", "workerCount": 3,
    "isPaid": true, "masterKubeVersion": "1.29", "ingressHostname": "in.example",
    "ingressSecretName": "sec", "CACert": "x", "caCert": "x", "AdminKey": "k",
    "desiredState": "gone", "surprise": {"nested": [1, 2]}})");
  EXPECT_EQ(c.ID, "c-1");
  EXPECT_EQ(c.Name, "mycluster");
  EXPECT_EQ(c.Region, "eu");
  EXPECT_EQ(c.DataCenter, "dc1");
  EXPECT_EQ(c.Location, "fra");
  EXPECT_EQ(c.ServerURL, "https://m:443");
  EXPECT_EQ(c.State, "normal");
  EXPECT_EQ(c.CreatedDate, "2024-01-01");
  EXPECT_EQ(c.ModifiedDate, "2024-01-02");
  EXPECT_EQ(c.WorkerCount, 3);
  EXPECT_TRUE(c.IsPaid);
  EXPECT_EQ(c.MasterKubeVersion, "1.29");
  EXPECT_EQ(c.IngressHostname, "in.example");
  EXPECT_EQ(c.IngressSecretName, "sec");
  // Service-side fields have no JSON form.
  EXPECT_EQ(c.CACert, "");
  EXPECT_EQ(c.AdminKey, "");
  EXPECT_EQ(c.DesiredState, "");
}

TEST(Records, WorkerVLANSubnetMachineTypeAndBindingDecode) {
  const Worker w = decode<Worker>(R"({"id":"w1","state":"deployed","status":"Ready",
    "privateVlan":"1","publicVlan":"2","privateIP":"10.0.0.1","publicIP":"1.2.3.4",
    "machineType":"u1c","errorMessage":"none","billing":"hourly","isolation":"public",
    "kubeVersion":"1.29"})");
  EXPECT_EQ(w.ID, "w1");
  EXPECT_EQ(w.Status, "Ready");
  EXPECT_EQ(w.PrivateIP, "10.0.0.1");
  EXPECT_EQ(w.PublicIP, "1.2.3.4");
  EXPECT_EQ(w.ErrorMessage, "none");
  EXPECT_EQ(w.KubeVersion, "1.29");

  // The members of "properties" are decoded into a record of their own, and their snake_case keys
  // such as vlan_number fill fields such as VLANNumber.
  const VLAN v = decode<VLAN>(R"({"id":"v","type":"private","properties":
    {"name":"n","note":"x","primary_router":"r1","vlan_number":"1234"}})");
  EXPECT_EQ(v.Type, "private");
  EXPECT_EQ(v.Properties.PrimaryRouter, "r1");
  EXPECT_EQ(v.Properties.VLANNumber, "1234");

  const Subnet s = decode<Subnet>(R"({"id":"s","type":"portable","vlan_id":"v",
    "ip_addresses":["10.1.0.1",null,"10.1.0.3"],"properties":{"cidr":"29",
    "network_identifier":"10.1.0.0","note":"","subnet_type":"ADDITIONAL_PRIMARY",
    "display_label":"lbl","gateway":"10.1.0.1"}})");
  EXPECT_EQ(s.VLANID, "v");
  // A null in a list of texts becomes an empty string and keeps its place, so three elements in
  // give three out.
  EXPECT_EQ(s.IPAddresses, (std::vector<std::string>{"10.1.0.1", "", "10.1.0.3"}));
  EXPECT_EQ(s.Properties.CIDR, "29");
  EXPECT_EQ(s.Properties.SubnetType, "ADDITIONAL_PRIMARY");
  EXPECT_EQ(s.Properties.Gateway, "10.1.0.1");

  const MachineType m = decode<MachineType>(R"({"name":"u1c.2x4","memory":"4GB",
    "networkSpeed":"1000Mbps","cores":"2","os":"UBUNTU","storage":"100GB","serverType":"virtual"})");
  EXPECT_EQ(m.NetworkSpeed, "1000Mbps");
  EXPECT_EQ(m.ServerType, "virtual");

  const ServiceBindResponse b = decode<ServiceBindResponse>(
      R"({"serviceInstanceGUID":"g","namespaceID":"default","secretName":"s","binding":"b"})");
  EXPECT_EQ(b.SecretName, "s");
  // This record goes both ways: what JSON() writes equals the text it was read from, key order
  // included.
  EXPECT_EQ(
      b.JSON(),
      R"({"serviceInstanceGUID":"g","namespaceID":"default","secretName":"s","binding":"b"})");
}

// Null is tried at each level: for a plain field, a nested record, an element of a list and the
// whole list. It counts as not set and is no error.
TEST(Records, MissingKeysAndNullsLeaveZeroValues) {
  const Cluster c = decode<Cluster>(R"({"name":null,"workerCount":null,"isPaid":null})");
  EXPECT_EQ(c.Name, "");
  EXPECT_EQ(c.WorkerCount, 0);
  EXPECT_FALSE(c.IsPaid);
  const VLAN v = decode<VLAN>(R"({"properties":null})");
  EXPECT_EQ(v.Properties.Name, "");
  EXPECT_TRUE(decode<std::vector<Cluster>>("null").empty());
  EXPECT_TRUE(decode<std::vector<Cluster>>("[]").empty());
  // The null element still takes a place as a zero record, so "c" stays at index 2.
  const auto list = decode<std::vector<Worker>>(R"([{"id":"a"},null,{"id":"c"}])");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].ID, "");
  EXPECT_EQ(list[2].ID, "c");
}

// The message names the record and key when a member has the wrong type, and just the target type
// when the value itself does. For ip_addresses, [1] blames the element type string, while a bare
// text blames []string. One bad element fails a list even after good ones, as in [{}, "x"], and
// 2.5 is refused for an int, not cut to 2.
TEST(Records, AWrongJSONTypeFailsTheWholeDecoding) {
  struct Case {
    std::string error;
    // The target type is a template argument and cannot be stored in the table, so each case wraps
    // its own call.
    std::function<std::string()> run;
  } cases[] = {
      {"cannot unmarshal string into field Cluster.workerCount of type int",
       [] { return decodeError<Cluster>(R"({"workerCount":"3"})"); }},
      {"cannot unmarshal number into field Cluster.isPaid of type bool",
       [] { return decodeError<Cluster>(R"({"isPaid":1})"); }},
      {"cannot unmarshal number into field Cluster.workerCount of type int",
       [] { return decodeError<Cluster>(R"({"workerCount":2.5})"); }},
      {"cannot unmarshal array into a value of type Worker",
       [] { return decodeError<Worker>("[]"); }},
      {"cannot unmarshal object into a value of type []Cluster",
       [] { return decodeError<std::vector<Cluster>>("{}"); }},
      {"cannot unmarshal string into a value of type Cluster",
       [] { return decodeError<std::vector<Cluster>>(R"([{}, "x"])"); }},
      {"cannot unmarshal string into field VLAN.properties of type VLANProperties",
       [] { return decodeError<VLAN>(R"({"properties":"p"})"); }},
      {"cannot unmarshal number into field VLANProperties.vlan_number of type string",
       [] { return decodeError<VLAN>(R"({"properties":{"vlan_number":12}})"); }},
      {"cannot unmarshal number into field Subnet.ip_addresses of type string",
       [] { return decodeError<Subnet>(R"({"ip_addresses":[1]})"); }},
      {"cannot unmarshal string into field Subnet.ip_addresses of type []string",
       [] { return decodeError<Subnet>(R"({"ip_addresses":"10.0.0.1"})"); }},
      {"cannot unmarshal bool into a value of type MachineTypes",
       [] { return decodeError<MachineTypes>("true"); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.error);
}

// SpaceID, ID, Region and RegistryDockerCfg are set here and yet must not appear in the body,
// while unset fields such as machineType are written as empty strings.
TEST(Records, SentRecordsKeepTheirKeyOrderAndOmissions) {
  ClusterConfig config;
  config.Name = "c";
  config.WorkerNum = 2;
  config.SpaceID = "space";
  config.ID = "id";
  config.Region = "region";
  config.RegistryDockerCfg = "cfg";
  EXPECT_EQ(config.JSON(),
            R"({"name":"c","machineType":"","dataCenter":"","privateVlan":"","publicVlan":"",)"
            R"("workerNum":2,"billing":"","isolation":""})");

  // A count of 0 leaves the key out, as the next line shows. The extra parentheses keep the macro
  // from splitting its arguments at the commas inside the braces.
  EXPECT_EQ((Command{"add", 3}).JSON(), R"({"action":"add","count":3})");
  EXPECT_EQ((Command{"reload", 0}).JSON(), R"({"action":"reload"})");
  EXPECT_EQ((ServiceBindRequest{"sp", "inst", "ns"}).JSON(),
            R"({"spaceGUID":"sp","serviceInstanceGUID":"inst","namespaceID":"ns"})");
  // The first member, "cluster-1", has no key in the body.
  EXPECT_EQ((ClusterWebhook{"cluster-1", "slack", "https://h/x", "Warning"}).JSON(),
            R"({"type":"slack","url":"https://h/x","level":"Warning"})");
  // User text that is not UTF-8 is sent with replacement characters rather
  // than failing the command.
  EXPECT_EQ((Command{"a\xff", 0}).JSON(), "{\"action\":\"a\xEF\xBF\xBD\"}");
}

// Bytes decide the order: "B" (0x42) comes before the lower-case names, "a10" before "a2" because
// '1' is below '2', and the accented letter last because its UTF-8 form starts with 0xC3.
TEST(Records, MachineTypesSortByNameInByteOrder) {
  MachineTypes types = decode<MachineTypes>(
      R"([{"name":"b"},{"name":"B"},{"name":"a2"},{"name":"\u00e9"},{"name":"a10"}])");
  ASSERT_EQ(types.size(), 5u);
  // Less takes positions, not names, so these checks have to come before Sort moves the elements.
  EXPECT_TRUE(types.Less(1, 0));  // "B" < "b"
  EXPECT_FALSE(types.Less(0, 1));
  types.Sort();
  std::vector<std::string> names;
  for (const MachineType& m : types) names.push_back(m.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a10", "a2", "b", "\u00e9"}));
}

}  // namespace
}  // namespace kelvane::lib
