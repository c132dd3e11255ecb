/*
 * Decodes service replies into records and renders the records that are sent. Each from_json for a
 * single record first calls ExpectObject, which throws on a wrong type and ends the decoding early
 * on null. Flat records then walk the key list in their VisitFields, which record_reader.h walks
 * too, while records with nested parts, and the bind response, name their keys here. Going out,
 * JSON() fills an ordered_json, whose insertion order is the key order on the wire, and compact()
 * turns it into text.
 */
#include "lib/records.h"

#include <algorithm>

#include "lib/json_fields.h"

namespace kelvane::lib {
namespace {

// Sent records carry user text; a byte sequence that is not UTF-8 becomes
// U+FFFD rather than failing the command.
std::string compact(const nlohmann::ordered_json& o) {
  return o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void from_json(const nlohmann::json& j, Cluster& c) {
  const char* r = "Cluster";
  if (!ExpectObject(j, r)) return;
  // The field's type picks the ReadField overload: WorkerCount takes the int64_t one, IsPaid the
  // bool one, the rest the string one.
  VisitFields(c, [&](const char* key, auto& field) { ReadField(j, key, field, r); });
}

void from_json(const nlohmann::json& j, std::vector<Cluster>& list) {
  // ReadList assigns the list only after the last element has decoded, so a throw leaves the old
  // contents in place.
  ReadList(j, list, "[]Cluster");
}

void from_json(const nlohmann::json& j, Worker& w) {
  const char* r = "Worker";
  if (!ExpectObject(j, r)) return;
  VisitFields(w, [&](const char* key, auto& field) { ReadField(j, key, field, r); });
}

void from_json(const nlohmann::json& j, std::vector<Worker>& list) {
  ReadList(j, list, "[]Worker");
}

std::string ClusterConfig::JSON() const {
  nlohmann::ordered_json o;
  o["name"] = Name;
  o["machineType"] = MachineType;
  o["dataCenter"] = DataCenter;
  o["privateVlan"] = PrivateVlan;
  o["publicVlan"] = PublicVlan;
  o["workerNum"] = WorkerNum;
  o["billing"] = Billing;
  o["isolation"] = Isolation;
  return compact(o);
}

std::string Command::JSON() const {
  nlohmann::ordered_json o;
  o["action"] = Action;
  // {"add", 3} renders as {"action":"add","count":3}, and {"reload", 0} as {"action":"reload"}.
  if (Count != 0) o["count"] = Count;
  return compact(o);
}

void from_json(const nlohmann::json& j, VLANProperties& p) {
  const char* r = "VLANProperties";
  if (!ExpectObject(j, r)) return;
  ReadField(j, "name", p.Name, r);
  ReadField(j, "note", p.Note, r);
  ReadField(j, "primary_router", p.PrimaryRouter, r);
  ReadField(j, "vlan_number", p.VLANNumber, r);
}

void from_json(const nlohmann::json& j, VLAN& v) {
  const char* r = "VLAN";
  if (!ExpectObject(j, r)) return;
  ReadField(j, "id", v.ID, r);
  ReadField(j, "type", v.Type, r);
  // A value that is not an object is reported against VLAN and "properties"; errors inside it name
  // VLANProperties.
  ReadRecord(j, "properties", v.Properties, r, "VLANProperties");
}

void from_json(const nlohmann::json& j, std::vector<VLAN>& list) {
  ReadList(j, list, "[]VLAN");
}

void from_json(const nlohmann::json& j, SubnetProperties& p) {
  const char* r = "SubnetProperties";
  if (!ExpectObject(j, r)) return;
  ReadField(j, "cidr", p.CIDR, r);
  ReadField(j, "network_identifier", p.NetworkIdentifier, r);
  ReadField(j, "note", p.Note, r);
  ReadField(j, "subnet_type", p.SubnetType, r);
  ReadField(j, "display_label", p.DisplayLabel, r);
  ReadField(j, "gateway", p.Gateway, r);
}

void from_json(const nlohmann::json& j, Subnet& s) {
  const char* r = "Subnet";
  if (!ExpectObject(j, r)) return;
  ReadField(j, "id", s.ID, r);
  ReadField(j, "type", s.Type, r);
  ReadField(j, "vlan_id", s.VLANID, r);
  ReadField(j, "ip_addresses", s.IPAddresses, r);
  ReadRecord(j, "properties", s.Properties, r, "SubnetProperties");
}

void from_json(const nlohmann::json& j, std::vector<Subnet>& list) {
  ReadList(j, list, "[]Subnet");
}

void from_json(const nlohmann::json& j, MachineType& m) {
  const char* r = "MachineType";
  if (!ExpectObject(j, r)) return;
  VisitFields(m, [&](const char* key, auto& field) { ReadField(j, key, field, r); });
}

void MachineTypes::Sort() {
  // Machine types of equal name keep their order from the reply. Upper case sorts before lower
  // case, so "B2" comes before "a1".
  std::stable_sort(begin(), end(),
                   [](const MachineType& a, const MachineType& b) { return a.Name < b.Name; });
}

void from_json(const nlohmann::json& j, MachineTypes& list) {
  // Decoding goes to a separate vector, so a throw leaves `list` unchanged. The reply's order is
  // kept; sorting is left to Sort().
  std::vector<MachineType> values;
  ReadList(j, values, "MachineTypes");
  list.assign(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
}

std::string ServiceBindRequest::JSON() const {
  nlohmann::ordered_json o;
  o["spaceGUID"] = SpaceGUID;
  // The key differs from the member's name: the text goes out as it stands, with no lookup here.
  o["serviceInstanceGUID"] = ServiceInstanceNameOrID;
  o["namespaceID"] = NamespaceID;
  return compact(o);
}

std::string ServiceBindResponse::JSON() const {
  nlohmann::ordered_json o;
  o["serviceInstanceGUID"] = ServiceInstanceGUID;
  o["namespaceID"] = NamespaceID;
  o["secretName"] = SecretName;
  o["binding"] = Binding;
  return compact(o);
}

// Reads the four keys that JSON() writes; change both together, or a rendered response no longer
// decodes back.
void from_json(const nlohmann::json& j, ServiceBindResponse& b) {
  const char* r = "ServiceBindResponse";
  if (!ExpectObject(j, r)) return;
  ReadField(j, "serviceInstanceGUID", b.ServiceInstanceGUID, r);
  ReadField(j, "namespaceID", b.NamespaceID, r);
  ReadField(j, "secretName", b.SecretName, r);
  ReadField(j, "binding", b.Binding, r);
}

std::string ClusterWebhook::JSON() const {
  nlohmann::ordered_json o;
  o["type"] = Type;
  o["url"] = URL;
  o["level"] = Level;
  return compact(o);
}

}  // namespace kelvane::lib
