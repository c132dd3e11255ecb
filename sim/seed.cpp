/*
 * Turns seed JSON into checked seed records. The built-in JSON is parsed first, top-level keys of
 * the overrides replace its own, and the merged object is then read in order of dependency: data
 * centres, subnets, accounts with users, and clusters, because later sections look up names that
 * earlier ones stored. A single reader goes through the whole load, and the problem it records
 * keeps the remaining sections from being read. After a failure the seed may be partly filled, so
 * a caller has to look at the error first.
 */
#include "sim/seed.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace kelvane::sim {
namespace {

using nlohmann::json;

// Decodes JSON into seed records, keeping the first problem with the path
// of the value that caused it ("users[0].email").
class Reader {
 public:
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

  // Later calls change nothing, so a caller can read several fields in a row and test Failed()
  // once at the end.
  void Fail(const std::string& path, const std::string& problem) {
    if (error_.empty()) error_ = path + ": " + problem;
  }

  // An object's string member; absent or null leaves `out` unchanged.
  void String(const json& object, const std::string& path, const char* key, std::string& out,
              bool required = false) {
    const std::string here = path + "." + key;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
      if (required) Fail(here, "is required");
      return;
    }
    if (!it->is_string()) return Fail(here, "must be a string");
    out = it->get<std::string>();
    // Only required members are held to this; an optional "" is accepted and overwrites whatever
    // `out` held.
    if (required && out.empty()) Fail(here, "must not be empty");
  }

  // Elements ahead of a bad one stay in `out`; callers drop the record once they see the failure.
  void Strings(const json& object, const std::string& path, const char* key,
               std::vector<std::string>& out) {
    const std::string here = path + "." + key;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return;
    if (!it->is_array()) return Fail(here, "must be an array of strings");
    for (const json& v : *it) {
      if (!v.is_string()) return Fail(here, "must be an array of strings");
      out.push_back(v.get<std::string>());
    }
  }

  void Bool(const json& object, const std::string& path, const char* key, bool& out) {
    const std::string here = path + "." + key;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return;
    if (!it->is_boolean()) return Fail(here, "must be true or false");
    out = it->get<bool>();
  }

  void Int(const json& object, const std::string& path, const char* key, int& out, int low,
           int high) {
    const std::string here = path + "." + key;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return;
    if (!it->is_number_integer()) return Fail(here, "must be an integer");
    // Read wide so that the range check sees the real number: cast straight to a 32-bit int,
    // 4294967297 would arrive as 1 and pass. Both bounds are inclusive.
    const auto v = it->get<long long>();
    if (v < low || v > high) {
      return Fail(here, "must be between " + std::to_string(low) + " and " + std::to_string(high));
    }
    out = static_cast<int>(v);
  }

  // The objects of an array member, each with its path; empty after a
  // problem, which is recorded.
  std::vector<std::pair<const json*, std::string>> Objects(const json& object,
                                                           const std::string& path,
                                                           const char* key) {
    // The pointers lead into `object`, which must outlive the result and stay unmodified while it
    // is used.
    std::vector<std::pair<const json*, std::string>> out;
    // The root is passed with an empty path, which gives "users[0]" and not ".users[0]".
    const std::string here = path.empty() ? key : path + "." + key;
    auto it = object.find(key);
    // An earlier failure also gives an empty list, so loops over later arrays do nothing.
    if (Failed() || it == object.end() || it->is_null()) return out;
    if (!it->is_array()) {
      Fail(here, "must be an array");
      return out;
    }
    for (std::size_t i = 0; i < it->size(); ++i) {
      const std::string at = here + "[" + std::to_string(i) + "]";
      if (!(*it)[i].is_object()) {
        Fail(at, "must be an object");
        return {};
      }
      out.emplace_back(&(*it)[i], at);
    }
    return out;
  }

 private:
  std::string error_;
};

// A member that is absent or not an object reads as an empty one, so the optional fields looked up
// in it keep their defaults. The fallback is static because a reference to it is returned.
const json& member(const json& object, const char* key) {
  static const json empty = json::object();
  auto it = object.find(key);
  return it != object.end() && it->is_object() ? *it : empty;
}

MachineTypeSeed readMachineType(Reader& r, const json& m, const std::string& at) {
  MachineTypeSeed t;
  r.String(m, at, "name", t.name, true);
  r.String(m, at, "memory", t.memory);
  r.String(m, at, "networkSpeed", t.networkSpeed);
  r.String(m, at, "cores", t.cores);
  r.String(m, at, "os", t.os);
  r.String(m, at, "storage", t.storage);
  r.String(m, at, "serverType", t.serverType);
  return t;
}

VLANSeed readVLAN(Reader& r, const json& v, const std::string& at) {
  VLANSeed vlan;
  r.String(v, at, "id", vlan.id, true);
  r.String(v, at, "type", vlan.type, true);
  // The comparison is case-sensitive, and it is skipped after a failure, when `type` may still be
  // empty.
  if (!r.Failed() && vlan.type != "private" && vlan.type != "public") {
    r.Fail(at + ".type", "must be \"private\" or \"public\"");
  }
  // The descriptive fields sit one level down, and their errors say so, as in
  // "dataCenters[0].vlans[1].properties.name".
  const json& p = member(v, "properties");
  const std::string pat = at + ".properties";
  r.String(p, pat, "name", vlan.name);
  r.String(p, pat, "note", vlan.note);
  r.String(p, pat, "primary_router", vlan.primaryRouter);
  r.String(p, pat, "vlan_number", vlan.vlanNumber);
  return vlan;
}

// Stops at the first bad data centre without storing it. An empty list is refused as well, which
// is what lets LoadSeed call front() on the result.
void readDataCenters(Reader& r, const json& root, Seed& seed) {
  std::set<std::string> names;
  for (const auto& [o, at] : r.Objects(root, "", "dataCenters")) {
    DataCenterSeed dc;
    r.String(*o, at, "name", dc.name, true);
    r.String(*o, at, "location", dc.location);
    r.Bool(*o, at, "failing", dc.failing);
    // Data centre names end up in file names of the configuration bundle.
    if (!r.Failed() && !ValidClusterName(dc.name)) {
      r.Fail(at + ".name", "must be lower-case letters, digits and hyphens");
    }
    if (!r.Failed() && !names.insert(dc.name).second) r.Fail(at + ".name", "is not unique");
    for (const auto& [m, mat] : r.Objects(*o, at, "machineTypes")) {
      dc.machineTypes.push_back(readMachineType(r, *m, mat));
    }
    for (const auto& [v, vat] : r.Objects(*o, at, "vlans"))
      dc.vlans.push_back(readVLAN(r, *v, vat));
    if (r.Failed()) return;
    seed.dataCenters.push_back(std::move(dc));
  }
  if (!r.Failed() && seed.dataCenters.empty()) r.Fail("dataCenters", "must name at least one");
}

// `vlans` holds the VLAN ids that may be referred to, and `ids` collects the subnet ids met so
// far. The record is moved into the seed only once each check has passed.
void readSubnet(Reader& r, const json& o, const std::string& at, const std::set<std::string>& vlans,
                std::set<std::string>& ids, Seed& seed) {
  SubnetSeed s;
  r.String(o, at, "id", s.id, true);
  r.String(o, at, "type", s.type);
  r.String(o, at, "vlan_id", s.vlanID, true);
  r.Strings(o, at, "ip_addresses", s.ipAddresses);
  const json& p = member(o, "properties");
  const std::string pat = at + ".properties";
  r.String(p, pat, "cidr", s.cidr);
  r.String(p, pat, "network_identifier", s.networkIdentifier);
  r.String(p, pat, "note", s.note);
  r.String(p, pat, "subnet_type", s.subnetType);
  r.String(p, pat, "display_label", s.displayLabel);
  r.String(p, pat, "gateway", s.gateway);
  if (r.Failed()) return;
  if (!ids.insert(s.id).second) return r.Fail(at + ".id", "is not unique");
  if (vlans.count(s.vlanID) == 0)
    return r.Fail(at + ".vlan_id", "names no VLAN of any data center");
  seed.subnets.push_back(std::move(s));
}

// VLAN ids of all data centres are pooled in one set, so a subnet is checked for naming some
// existing VLAN, not one of a particular data centre. The data centres must have been read before
// this.
void readSubnets(Reader& r, const json& root, Seed& seed) {
  std::set<std::string> vlans;
  for (const auto& dc : seed.dataCenters) {
    for (const auto& v : dc.vlans) vlans.insert(v.id);
  }
  std::set<std::string> ids;
  for (const auto& [o, at] : r.Objects(root, "", "subnets")) {
    readSubnet(r, *o, at, vlans, ids, seed);
  }
}

// Every secret must pick out one user, or a login would be ambiguous.
struct UniqueUserKeys {
  std::set<std::string> emails, apiKeys, passcodes;
};

void readUser(Reader& r, const json& o, const std::string& at,
              const std::set<std::string>& accounts, UniqueUserKeys& seen, Seed& seed) {
  UserSeed u;
  r.String(o, at, "id", u.id);
  r.String(o, at, "email", u.email, true);
  r.String(o, at, "password", u.password);
  r.String(o, at, "apiKey", u.apiKey);
  r.String(o, at, "passcode", u.passcode);
  r.Strings(o, at, "accounts", u.accounts);
  if (r.Failed()) return;
  // Earlier users are already stored, so the third user in the list becomes "user-3" if it brings
  // no id.
  if (u.id.empty()) u.id = "user-" + std::to_string(seed.users.size() + 1);
  if (!seen.emails.insert(u.email).second) return r.Fail(at + ".email", "is not unique");
  // An empty key means that the user has none. It stays out of the set, since otherwise the second
  // user without a key would be refused as a duplicate; passcodes work the same way.
  if (!u.apiKey.empty() && !seen.apiKeys.insert(u.apiKey).second) {
    return r.Fail(at + ".apiKey", "is not unique");
  }
  if (!u.passcode.empty() && !seen.passcodes.insert(u.passcode).second) {
    return r.Fail(at + ".passcode", "is not unique");
  }
  if (u.accounts.empty()) return r.Fail(at + ".accounts", "must name at least one account");
  for (const auto& a : u.accounts) {
    if (accounts.count(a) == 0) {
      return r.Fail(at + ".accounts", "names the unknown account '" + a + "'");
    }
  }
  seed.users.push_back(std::move(u));
}

// Accounts are read first because each user's account list is checked against the ids collected
// here.
void readPeople(Reader& r, const json& root, Seed& seed) {
  std::set<std::string> accounts;
  for (const auto& [o, at] : r.Objects(root, "", "accounts")) {
    AccountSeed a;
    r.String(*o, at, "id", a.id, true);
    r.String(*o, at, "ims", a.ims);
    r.String(*o, at, "name", a.name);
    if (!r.Failed() && !accounts.insert(a.id).second) r.Fail(at + ".id", "is not unique");
    seed.accounts.push_back(std::move(a));
  }
  UniqueUserKeys seen;
  for (const auto& [o, at] : r.Objects(root, "", "users")) {
    readUser(r, *o, at, accounts, seen, seed);
  }
}

// Returns null when no data centre has the name. The pointer leads into `seed.dataCenters` and
// holds only until that vector changes.
const DataCenterSeed* findDataCenter(const Seed& seed, const std::string& name) {
  for (const auto& dc : seed.dataCenters) {
    if (dc.name == name) return &dc;
  }
  return nullptr;
}

// `names` holds pairs of account and name, so two accounts may each have a cluster "dev", while
// `ids` spans all accounts. Fields are read first, then checked against the accounts and data
// centres already in the seed.
void readCluster(Reader& r, const json& o, const std::string& at,
                 std::set<std::pair<std::string, std::string>>& names, std::set<std::string>& ids,
                 Seed& seed) {
  ClusterSeed c;
  r.String(o, at, "account", c.account, true);
  r.String(o, at, "name", c.name, true);
  r.String(o, at, "id", c.id);
  r.String(o, at, "dataCenter", c.dataCenter);
  r.String(o, at, "machineType", c.machineType);
  r.String(o, at, "state", c.state);
  r.Int(o, at, "workerCount", c.workerCount, 0, kMaxWorkersPerCluster);
  for (const auto& [w, wat] : r.Objects(o, at, "workers")) {
    WorkerSeed ws;
    r.String(*w, wat, "state", ws.state);
    r.String(*w, wat, "status", ws.status);
    r.String(*w, wat, "errorMessage", ws.errorMessage);
    c.workers.push_back(std::move(ws));
  }
  if (r.Failed()) return;
  bool known = false;
  for (const auto& a : seed.accounts) known = known || a.id == c.account;
  if (!known) return r.Fail(at + ".account", "names an unknown account");
  if (!ValidClusterName(c.name)) return r.Fail(at + ".name", "is not a valid cluster name");
  if (!names.insert({c.account, c.name}).second) {
    return r.Fail(at + ".name", "is not unique in its account");
  }
  if (!c.id.empty() && !ids.insert(c.id).second) return r.Fail(at + ".id", "is not unique");
  // Defaults are filled in before the lookups and get no exemption from them: a cluster that omits
  // its machine type is accepted only if its data centre offers one named "free".
  if (c.machineType.empty()) c.machineType = "free";
  if (c.dataCenter.empty()) c.dataCenter = seed.freeDataCenter;
  const DataCenterSeed* dc = findDataCenter(seed, c.dataCenter);
  if (dc == nullptr) return r.Fail(at + ".dataCenter", "names an unknown data center");
  bool offered = false;
  for (const auto& m : dc->machineTypes) offered = offered || m.name == c.machineType;
  if (!offered) return r.Fail(at + ".machineType", "is not offered in its data center");
  // The reader limits `workerCount` alone, but the listed workers come on top: 1 listed and 20000
  // plain ones make 20001 and are refused. The count cannot be negative here, so the cast does not
  // wrap.
  if (c.workers.size() + static_cast<std::size_t>(c.workerCount) >
      static_cast<std::size_t>(kMaxWorkersPerCluster)) {
    return r.Fail(at, "has more than " + std::to_string(kMaxWorkersPerCluster) + " workers");
  }
  seed.clusters.push_back(std::move(c));
}

void readClusters(Reader& r, const json& root, Seed& seed) {
  std::set<std::pair<std::string, std::string>> names;
  std::set<std::string> ids;
  for (const auto& [o, at] : r.Objects(root, "", "clusters")) {
    readCluster(r, *o, at, names, ids, seed);
  }
}

}  // namespace

// Also applied to data centre names. "a-1" passes, while "1a", "a-" and "A1" do not. The ranges
// are compared directly, so the locale has no influence.
bool ValidClusterName(std::string_view name) {
  if (name.empty() || name.size() > 63) return false;
  if (name.front() < 'a' || name.front() > 'z' || name.back() == '-') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

SeedOutcome LoadSeed(std::string_view overrides) {
  SeedOutcome out;
  // Parsed outside the try block: a syntax error in the built-in text would reach the caller as an
  // exception, not as an error text.
  json root = json::parse(DefaultSeedJSON());
  bool freeDataCenterGiven = false;
  if (!overrides.empty()) {
    json given;
    try {
      given = json::parse(overrides);
    } catch (const json::parse_error& e) {
      out.error = std::string("not valid JSON: ") + e.what();
      return out;
    }
    if (!given.is_object()) {
      out.error = "the seed must be a JSON object";
      return out;
    }
    for (auto& [key, value] : given.items()) {
      // The built-in JSON defines which keys are known, so a new top-level key has to appear there
      // before a seed file can use it.
      if (!root.contains(key)) {
        out.error = key +
                    ": is not a seed key (known: region, kubeVersion, freeDataCenter, "
                    "dataCenters, subnets, accounts, users, clusters)";
        return out;
      }
      // The value is swapped whole, with no merging: a "users" array with one entry leaves one
      // user. A null makes the section read as absent, which "dataCenters" does not allow.
      root[key] = value;
      freeDataCenterGiven = freeDataCenterGiven || key == "freeDataCenter";
    }
  }

  Reader r;
  Seed& seed = out.seed;
  r.String(root, "", "region", seed.region);
  r.String(root, "", "kubeVersion", seed.kubeVersion);
  r.String(root, "", "freeDataCenter", seed.freeDataCenter);
  readDataCenters(r, root, seed);
  if (!r.Failed()) {
    // A seed with its own data centres need not name the free one again.
    if (seed.freeDataCenter.empty() ||
        (!freeDataCenterGiven && findDataCenter(seed, seed.freeDataCenter) == nullptr)) {
      seed.freeDataCenter = seed.dataCenters.front().name;
    }
    // Only a name given explicitly in the overrides can still be unknown here. An inherited name
    // that no longer exists was replaced above by the first data centre, as was an empty one.
    if (findDataCenter(seed, seed.freeDataCenter) == nullptr) {
      r.Fail("freeDataCenter", "names an unknown data center");
    }
  }
  // The order matters: subnets need the VLANs, and clusters need the accounts, the data centres
  // and the resolved free data centre. Each step runs only if the ones before it succeeded.
  if (!r.Failed()) readSubnets(r, root, seed);
  if (!r.Failed()) readPeople(r, root, seed);
  if (!r.Failed()) readClusters(r, root, seed);
  if (r.Failed()) {
    // Paths from the reader start with "." for top-level scalars.
    std::string e = r.Error();
    if (!e.empty() && e.front() == '.') e.erase(0, 1);
    out.error = e;
  }
  return out;
}

SeedOutcome LoadSeedFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SeedOutcome out;
    out.error = "cannot read the seed file " + path;
    return out;
  }
  std::ostringstream text;
  // An empty file inserts nothing and sets the fail bit of `text`; that has no effect here, as
  // only its string is read.
  text << in.rdbuf();
  // An empty file is a mistake, not a request for the default.
  SeedOutcome out = LoadSeed(text.str().empty() ? std::string("null") : text.str());
  // An empty file arrives as "null", which parses but is no object, so it ends up here with the
  // text "the seed must be a JSON object".
  if (!out.error.empty()) out.error = path + ": " + out.error;
  return out;
}

}  // namespace kelvane::sim
