/*
 * Supplies the built-in seed as JSON text; nothing is parsed or checked here. The view refers to a
 * string literal, so it stays valid for the whole run and the caller frees nothing. Entries refer
 * to each other by value: a subnet's "vlan_id" repeats the id of a VLAN listed under a data
 * centre, a user's "accounts" repeat account ids, and "freeDataCenter" repeats a data centre's
 * name. Change such a value in both places, or the reference points at nothing.
 */
#include "sim/seed.h"

namespace kelvane::sim {

// One user in one account, three data centres with different offers, and a
// private and a public subnet to attach. No clusters: a user starts empty.
std::string_view DefaultSeedJSON() {
  return R"json({
  "region": "sim-central",
  "kubeVersion": "1.29.4",
  "freeDataCenter": "ams01",
  "dataCenters": [
    {
      "name": "ams01",
      "location": "Amsterdam",
      "failing": false,
      "machineTypes": [
        {"name": "free", "memory": "4GB", "networkSpeed": "100Mbps", "cores": "2", "os": "UBUNTU_22_64", "storage": "25GB", "serverType": "shared"},
        {"name": "standard.2x4", "memory": "4GB", "networkSpeed": "1000Mbps", "cores": "2", "os": "UBUNTU_22_64", "storage": "100GB", "serverType": "virtual"},
        {"name": "standard.4x16", "memory": "16GB", "networkSpeed": "1000Mbps", "cores": "4", "os": "UBUNTU_22_64", "storage": "100GB", "serverType": "virtual"},
        {"name": "metal.16x64", "memory": "64GB", "networkSpeed": "10000Mbps", "cores": "16", "os": "UBUNTU_22_64", "storage": "2000GB", "serverType": "physical"}
      ],
      "vlans": [
        {"id": "2234501", "type": "private", "properties": {"name": "", "note": "", "primary_router": "pcr01a.ams01", "vlan_number": "1101"}},
        {"id": "2234502", "type": "public", "properties": {"name": "", "note": "", "primary_router": "fcr01a.ams01", "vlan_number": "1102"}}
      ]
    },
    {
      "name": "nyc02",
      "location": "New York",
      "failing": false,
      "machineTypes": [
        {"name": "standard.2x4", "memory": "4GB", "networkSpeed": "1000Mbps", "cores": "2", "os": "UBUNTU_22_64", "storage": "100GB", "serverType": "virtual"},
        {"name": "standard.4x16", "memory": "16GB", "networkSpeed": "1000Mbps", "cores": "4", "os": "UBUNTU_22_64", "storage": "100GB", "serverType": "virtual"}
      ],
      "vlans": [
        {"id": "3345601", "type": "private", "properties": {"name": "backend", "note": "", "primary_router": "pcr01a.nyc02", "vlan_number": "1201"}},
        {"id": "3345602", "type": "public", "properties": {"name": "frontend", "note": "", "primary_router": "fcr01a.nyc02", "vlan_number": "1202"}}
      ]
    },
    {
      "name": "sgp03",
      "location": "Singapore",
      "failing": false,
      "machineTypes": [
        {"name": "standard.2x4", "memory": "4GB", "networkSpeed": "1000Mbps", "cores": "2", "os": "UBUNTU_22_64", "storage": "100GB", "serverType": "virtual"}
      ],
      "vlans": [
        {"id": "4456701", "type": "private", "properties": {"name": "", "note": "", "primary_router": "pcr01a.sgp03", "vlan_number": "1301"}}
      ]
    }
  ],
  "subnets": [
    {"id": "5567801", "type": "private", "vlan_id": "2234501",
     "ip_addresses": ["10.130.16.2", "10.130.16.3", "10.130.16.4", "10.130.16.5", "10.130.16.6"],
     "properties": {"cidr": "29", "network_identifier": "10.130.16.0", "note": "", "subnet_type": "PORTABLE", "display_label": "10.130.16.0/29", "gateway": "10.130.16.1"}},
    {"id": "5567802", "type": "public", "vlan_id": "2234502",
     "ip_addresses": ["198.51.100.10", "198.51.100.11", "198.51.100.12", "198.51.100.13", "198.51.100.14"],
     "properties": {"cidr": "29", "network_identifier": "198.51.100.8", "note": "", "subnet_type": "PORTABLE", "display_label": "198.51.100.8/29", "gateway": "198.51.100.9"}}
  ],
  "accounts": [
    {"id": "acc-0001", "ims": "1000001", "name": "Demo account"}
  ],
  "users": [
    {"id": "user-0001", "email": "user@example.com", "password": "password", "apiKey": "demo-api-key", "passcode": "demo-passcode", "accounts": ["acc-0001"]}
  ],
  "clusters": []
}
)json";
}

}  // namespace kelvane::sim
