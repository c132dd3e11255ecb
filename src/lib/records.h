#pragma once

// The records that cross the wire between the plug-in and the cluster
// service. Replies are decoded with from_json (see json_fields.h for the
// rules); records the plug-in sends render themselves with JSON(), because
// their key order and omissions are part of the wire format and the default
// JSON type sorts keys.
//
// Fields the service keeps for itself have no JSON form: they are never
// written and never read.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kelvane::lib {

struct Cluster {
  std::string ID;                 // "id"
  std::string Name;               // "name"
  std::string Region;             // "region"
  std::string DataCenter;         // "dataCenter"
  std::string Location;           // "location"
  std::string CACert;             // service side only
  std::string AdminCert;          // service side only
  std::string AdminKey;           // service side only
  std::string ServerURL;          // "serverURL"
  std::string State;              // "state"
  std::string CreatedDate;        // "createdDate"
  std::string ModifiedDate;       // "modifiedDate"
  int64_t WorkerCount = 0;        // "workerCount"
  bool IsPaid = false;            // "isPaid"
  std::string MasterKubeVersion;  // "masterKubeVersion"
  std::string IngressHostname;    // "ingressHostname"
  std::string IngressSecretName;  // "ingressSecretName"
  std::string DesiredState;       // service side only

  bool operator==(const Cluster&) const = default;
};
void from_json(const nlohmann::json& j, Cluster& c);
void from_json(const nlohmann::json& j, std::vector<Cluster>& list);

// The decoded fields of a cluster, each with its key, in decoding order.
template <class Visit>
void VisitFields(Cluster& c, Visit&& visit) {
  visit("id", c.ID);
  visit("name", c.Name);
  visit("region", c.Region);
  visit("dataCenter", c.DataCenter);
  visit("location", c.Location);
  visit("serverURL", c.ServerURL);
  visit("state", c.State);
  visit("createdDate", c.CreatedDate);
  visit("modifiedDate", c.ModifiedDate);
  visit("workerCount", c.WorkerCount);
  visit("isPaid", c.IsPaid);
  visit("masterKubeVersion", c.MasterKubeVersion);
  visit("ingressHostname", c.IngressHostname);
  visit("ingressSecretName", c.IngressSecretName);
}

struct Worker {
  std::string ID;            // "id"
  std::string State;         // "state"
  std::string Status;        // "status"
  std::string PrivateVlan;   // "privateVlan"
  std::string PublicVlan;    // "publicVlan"
  std::string PrivateIP;     // "privateIP"
  std::string PublicIP;      // "publicIP"
  std::string MachineType;   // "machineType"
  std::string ErrorMessage;  // "errorMessage"
  std::string Billing;       // "billing"
  std::string Isolation;     // "isolation"
  std::string KubeVersion;   // "kubeVersion"

  bool operator==(const Worker&) const = default;
};
void from_json(const nlohmann::json& j, Worker& w);
void from_json(const nlohmann::json& j, std::vector<Worker>& list);

// The decoded fields of a worker, each with its key, in decoding order.
template <class Visit>
void VisitFields(Worker& w, Visit&& visit) {
  visit("id", w.ID);
  visit("state", w.State);
  visit("status", w.Status);
  visit("privateVlan", w.PrivateVlan);
  visit("publicVlan", w.PublicVlan);
  visit("privateIP", w.PrivateIP);
  visit("publicIP", w.PublicIP);
  visit("machineType", w.MachineType);
  visit("errorMessage", w.ErrorMessage);
  visit("billing", w.Billing);
  visit("isolation", w.Isolation);
  visit("kubeVersion", w.KubeVersion);
}

// Cluster creation. Every sent key is present, empty or not.
struct ClusterConfig {
  std::string Name;               // "name": The cluster's name
  std::string MachineType;        // "machineType": The worker's machine type
  std::string DataCenter;         // "dataCenter": The worker's data center
  std::string PrivateVlan;        // "privateVlan": The worker's private vlan
  std::string PublicVlan;         // "publicVlan": The worker's public vlan
  int64_t WorkerNum = 0;          // "workerNum": The number of workers
  std::string Billing;            // "billing": Can be 'hourly' or 'monthly'
  std::string Isolation;          // "isolation": Can be 'public' or 'private'
  std::string SpaceID;            // service side only
  std::string RegistryDockerCfg;  // service side only
  std::string ID;                 // service side only
  std::string Region;             // service side only

  std::string JSON() const;
};

// A worker action: "add" with a count, or "reload", "os_reboot",
// "power_cycle" without one.
struct Command {
  std::string Action;  // "action": Action to perform of the worker
  int64_t Count = 0;   // "count", left out when 0: Number of operations to perform

  std::string JSON() const;
};

struct VLANProperties {
  std::string Name;           // "name"
  std::string Note;           // "note"
  std::string PrimaryRouter;  // "primary_router"
  std::string VLANNumber;     // "vlan_number"
};
void from_json(const nlohmann::json& j, VLANProperties& p);

struct VLAN {
  std::string ID;             // "id"
  std::string Type;           // "type"
  VLANProperties Properties;  // "properties"
};
void from_json(const nlohmann::json& j, VLAN& v);
void from_json(const nlohmann::json& j, std::vector<VLAN>& list);

struct SubnetProperties {
  std::string CIDR;               // "cidr"
  std::string NetworkIdentifier;  // "network_identifier"
  std::string Note;               // "note"
  std::string SubnetType;         // "subnet_type"
  std::string DisplayLabel;       // "display_label"
  std::string Gateway;            // "gateway"
};
void from_json(const nlohmann::json& j, SubnetProperties& p);

struct Subnet {
  std::string ID;                        // "id"
  std::string Type;                      // "type"
  std::string VLANID;                    // "vlan_id"
  std::vector<std::string> IPAddresses;  // "ip_addresses"
  SubnetProperties Properties;           // "properties"
};
void from_json(const nlohmann::json& j, Subnet& s);
void from_json(const nlohmann::json& j, std::vector<Subnet>& list);

struct MachineType {
  std::string Name;          // "name"
  std::string Memory;        // "memory"
  std::string NetworkSpeed;  // "networkSpeed"
  std::string Cores;         // "cores"
  std::string OS;            // "os"
  std::string Storage;       // "storage"
  std::string ServerType;    // "serverType"

  bool operator==(const MachineType&) const = default;
};
void from_json(const nlohmann::json& j, MachineType& m);

// The decoded fields of a machine type, each with its key, in decoding order.
template <class Visit>
void VisitFields(MachineType& m, Visit&& visit) {
  visit("name", m.Name);
  visit("memory", m.Memory);
  visit("networkSpeed", m.NetworkSpeed);
  visit("cores", m.Cores);
  visit("os", m.OS);
  visit("storage", m.Storage);
  visit("serverType", m.ServerType);
}

// A list of machine types, ordered by name in plain byte order when sorted.
struct MachineTypes : std::vector<MachineType> {
  using std::vector<MachineType>::vector;

  bool Less(std::size_t i, std::size_t j) const { return (*this)[i].Name < (*this)[j].Name; }
  void Sort();
};
void from_json(const nlohmann::json& j, MachineTypes& list);

// Binding a service instance to a Kubernetes namespace.
struct ServiceBindRequest {
  std::string SpaceGUID;                // "spaceGUID"
  std::string ServiceInstanceNameOrID;  // "serviceInstanceGUID"
  std::string NamespaceID;              // "namespaceID"

  std::string JSON() const;
};

struct ServiceBindResponse {
  std::string ServiceInstanceGUID;  // "serviceInstanceGUID"
  std::string NamespaceID;          // "namespaceID"
  std::string SecretName;           // "secretName"
  std::string Binding;              // "binding"

  // Compact, keys in the order above.
  std::string JSON() const;
};
void from_json(const nlohmann::json& j, ServiceBindResponse& r);

struct ClusterWebhook {
  std::string ClusterID;  // travels in the path, never in the body
  std::string Type;       // "type": The webhook service type
  std::string URL;        // "url": The webhook URL
  std::string Level;      // "level": The webhook level want to be notified

  std::string JSON() const;
};

}  // namespace kelvane::lib
