/*
 * Keeps the simulated clusters in memory and answers calls with JSON text or a refusal. No timer
 * runs: a change stores an interim state with an end time, and a read compares that time with the
 * clock to decide what to show. Calls that change clusters, workers, subnets, bindings or webhooks
 * check any request body first, then take mu_, drop what is gone with purge() and work on what
 * remains. Clusters own their workers; workerCluster_ and subnetCluster_ map ids back to the
 * owning cluster and must change in step with it.
 */
#include "sim/service_state.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "sim/bundle.h"
#include "sim/certificate.h"
#include "sim/json_text.h"
#include "sim/random.h"

namespace kelvane::sim {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

// A machine type equal to this text makes an unpaid cluster; any other text makes a paid one,
// which is given VLANs and an ingress name.
constexpr std::string_view kFreeMachineType = "free";

// The `false` turns exceptions off, so bad input comes back as a discarded value and becomes a
// refusal. An array or a bare number is valid JSON but is refused too, since the callers look
// members up by key.
Outcome<json> parseObject(std::string_view body) {
  json j = json::parse(body, nullptr, false);
  if (j.is_discarded()) return refuse::MalformedBody("it is not JSON.");
  if (!j.is_object()) return refuse::MalformedBody("a JSON object is expected.");
  return j;
}

// A string member; absent or null gives the empty text.
MaybeFailure readString(const json& body, const char* key, std::string& out) {
  // `out` is not written when there is nothing to read, so the caller must pass an empty string to
  // get the empty text.
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    return refuse::InvalidValue("The field '" + std::string(key) + "' must be a string.");
  }
  out = it->get<std::string>();
  return std::nullopt;
}

// An integer member; absent or null gives 0, as an unset number would.
MaybeFailure readInt(const json& body, const char* key, long long& out) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  // A number written as 3.0 is parsed as floating point and refused. An unsigned value from 2^63
  // up turns negative in the conversion below, and the callers' lower bound then rejects it.
  if (!it->is_number_integer()) {
    return refuse::InvalidValue("The field '" + std::string(key) + "' must be an integer.");
  }
  out = it->get<long long>();
  return std::nullopt;
}

// An explicit empty text counts as missing, like an absent or null member. A wrong type is
// reported first, by readString.
MaybeFailure requireString(const json& body, const char* key, std::string& out) {
  if (auto f = readString(body, key, out)) return f;
  if (out.empty()) return refuse::MissingField(key);
  return std::nullopt;
}

// Adds n to an IPv4 address held as one number and prints a byte per part. Base 0x0a800002 with n
// = 300 has low bits 302, which is 1 * 256 + 46, so the text is 10.128.1.46.
std::string address(uint32_t base, uint32_t n) {
  const uint32_t a = base + n;
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
         std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

// Kubernetes namespace names: a DNS label.
bool validNamespace(std::string_view s) {
  // Emptiness is tested first because front() and back() need at least one character. "team-1"
  // passes; "Team", "-a" and a text of 64 characters do not.
  if (s.empty() || s.size() > 63 || s.front() == '-' || s.back() == '-') return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Tests the shape alone: 36 characters, hyphens at four fixed places and hex digits of either case
// elsewhere.
bool looksLikeGUID(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // One comparison catches both mistakes: a hyphen missing where it belongs and a hyphen where a
    // digit belongs.
    if (dash != (s[i] == '-')) return false;
    if (!dash && !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// A service instance named rather than given by GUID gets a GUID derived
// from its name, so binding it twice names the same instance.
std::string guidOf(const std::string& instance) {
  if (looksLikeGUID(instance)) return instance;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(instance.data(), instance.size(), digest, &length, EVP_sha256(), nullptr);
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // Takes the first 16 of the digest's 32 bytes. Hyphens before bytes 4, 6, 8 and 10 land at text
  // positions 8, 13, 18 and 23, so the result passes looksLikeGUID and comes back unchanged when a
  // client sends it later.
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 15];
  }
  return out;
}

// Builds a lower-case name from the instance: letters and digits are kept, and each run of other
// characters becomes one hyphen. "My  DB_1" gives "binding-my-db-1". Symbols at the start add
// nothing, because the prefix already ends in a hyphen.
std::string secretNameOf(const std::string& instance) {
  std::string name = "binding-";
  for (char c : instance) {
    const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool ok = (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9');
    if (ok) {
      name += l;
    } else if (name.back() != '-') {
      name += '-';
    }
    // A pass adds at most one character, so stopping here keeps the name within 63, the limit for
    // a DNS label.
    if (name.size() >= 63) break;
  }
  while (name.back() == '-') name.pop_back();
  // The trim above stops at "binding" at the latest, which is the result for an instance without
  // letters or digits, so back() does not meet an empty text.
  return name;
}

}  // namespace

// Copies the seed's catalogue, then builds its clusters as already deployed. Each seeded cluster
// must name a data centre of the same seed, because the result of the lookup is used directly. No
// lock is needed while the object is still being constructed.
ServiceState::ServiceState(const Seed& seed, const Clock& clock, StateSettings settings)
    : clock_(clock),
      settings_(settings),
      region_(seed.region),
      kubeVersion_(seed.kubeVersion),
      freeDataCenter_(seed.freeDataCenter),
      dataCenters_(seed.dataCenters),
      subnets_(seed.subnets) {
  const TimePoint now = clock_.Now();
  for (const ClusterSeed& s : seed.clusters) {
    const DataCenterSeed* dc = dataCenter(s.dataCenter);
    Cluster c;
    c.id = s.id.empty() ? RandomHex(16) : s.id;
    c.name = s.name;
    c.account = s.account;
    c.dataCenter = dc->name;
    c.location = dc->location;
    c.machineType = s.machineType;
    c.billing = "hourly";
    c.isolation = "public";
    c.kubeVersion = kubeVersion_;
    c.isPaid = c.machineType != kFreeMachineType;
    if (c.isPaid) {
      for (const auto& v : dc->vlans) {
        // The first VLAN of each kind wins, since a filled slot is not overwritten; a type other
        // than "private" counts as public. This has to come before the workers are made, because
        // newWorker copies both VLANs.
        std::string& slot = v.type == "private" ? c.privateVlan : c.publicVlan;
        if (slot.empty()) slot = v.id;
      }
      // A cluster "shop" in a data centre "dc1" gets "shop.dc1.apps.kelvane-sim.localhost".
      c.ingressHostname = c.name + "." + c.dataCenter + ".apps.kelvane-sim.localhost";
      c.ingressSecretName = c.name;
    }
    // A seeded cluster was deployed before the simulation began, even in a
    // data centre that fails what is deployed now.
    c.fixedState = s.state.empty() ? "normal" : s.state;
    // With deployedAt equal to now, clusterJSON treats the cluster as deployed from the first
    // read.
    c.created = c.modified = c.deployedAt = now;
    for (const WorkerSeed& ws : s.workers) {
      Worker w = newWorker(c, now);
      // newWorker returns a worker that is still provisioning. Clearing settling makes the stored
      // state and status stand whatever the clock says, until a later change.
      w.settling = false;
      w.state = ws.state.empty() ? "normal" : ws.state;
      // A status in the seed wins. Without one, a normal worker reads "Ready" and any other
      // repeats its state, so a state of "critical" gives the status "critical".
      w.status = !ws.status.empty() ? ws.status : w.state == "normal" ? "Ready" : w.state;
      w.errorMessage = ws.errorMessage;
      c.workers.push_back(std::move(w));
    }
    // These plain healthy workers come on top of those listed one by one: two listed and a
    // workerCount of 3 make five.
    for (int i = 0; i < s.workerCount; ++i) {
      Worker w = newWorker(c, now);
      w.settling = false;
      w.state = "normal";
      w.status = "Ready";
      c.workers.push_back(std::move(w));
    }
    // Only what is added from now on fails; the seeded workers are there.
    c.failing = dc->failing;
    // The index holds the cluster's id and not a pointer, since clusters_ moves its elements when
    // it grows or is purged.
    for (const auto& w : c.workers) workerCluster_[w.id] = c.id;
    clusters_.push_back(std::move(c));
  }
}

// The pointer leads into dataCenters_, which is filled by the constructor and not changed
// afterwards, so callers may use it without holding mu_.
const DataCenterSeed* ServiceState::dataCenter(const std::string& name) const {
  for (const auto& dc : dataCenters_) {
    if (dc.name == name) return &dc;
  }
  return nullptr;
}

// Reads leave what is gone in place for the next change to drop, so they
// step over it here.
ServiceState::Cluster* ServiceState::find(const std::string& account, const std::string& ref,
                                          TimePoint now) {
  // The caller holds mu_ and may use the result until clusters_ changes or the lock is released.
  // `ref` is an id or a name, and the first match in stored order is taken. A cluster of another
  // account is passed over, so it looks the same as one that does not exist.
  for (auto& c : clusters_) {
    if (c.account == account && (c.id == ref || c.name == ref) && !isGone(c, now)) return &c;
  }
  return nullptr;
}

const ServiceState::Cluster* ServiceState::find(const std::string& account, const std::string& ref,
                                                TimePoint now) const {
  // The other overload writes nothing itself, so the cast just shares its loop, and the return
  // type makes the result const again.
  return const_cast<ServiceState*>(this)->find(account, ref, now);
}

// The lookup for changes that a cluster under removal no longer accepts. It gives null for such a
// cluster, although reads still show it, and the callers then answer that it is unknown.
ServiceState::Cluster* ServiceState::findChangeable(const std::string& account,
                                                    const std::string& ref, TimePoint now) {
  Cluster* c = find(account, ref, now);
  return c != nullptr && !c->removing ? c : nullptr;
}

// Makes a provisioning worker out of the cluster's own settings, so its VLANs, billing, isolation,
// version and failing flag must be set beforehand. The caller adds the worker to the cluster and
// to workerCluster_. nextWorker counts up and is not wound back, so a removed worker's number is
// not handed out again.
ServiceState::Worker ServiceState::newWorker(Cluster& cluster, TimePoint now) {
  Worker w;
  w.id = "kube-" + cluster.dataCenter + "-" + cluster.id.substr(0, 8) + "-w" +
         std::to_string(cluster.nextWorker++);
  // 10.128.0.0/9 and 198.18.0.0/15: private and benchmarking ranges, so no
  // simulated address is anyone's real one.
  const uint32_t n = nextAddress_++ % 131000;
  w.privateIP = address(0x0a800002u, n);
  w.publicIP = address(0xc6120002u, n);
  w.privateVlan = cluster.privateVlan;
  w.publicVlan = cluster.publicVlan;
  w.machineType = cluster.machineType;
  w.billing = cluster.billing;
  w.isolation = cluster.isolation;
  w.kubeVersion = cluster.kubeVersion;
  w.state = "provisioning";
  w.status = "Provisioning";
  w.settling = true;
  // Nothing fires at this time. workerState() and appendWorkerJSON() compare it with the clock
  // whenever the worker is shown.
  w.settlesAt = now + settings_.deployDelay;
  // The outcome is settled now but shown later: the worker reads "provisioning" until settlesAt,
  // then this text in place of "normal".
  if (cluster.failing) w.failsAs = "provision_failed";
  w.created = now;
  return w;
}

// Marks the worker but leaves it in its vector until purge() drops it. For a worker under removal,
// settlesAt is the moment it disappears and not a return to normal.
void ServiceState::removeWorker(Worker& w, TimePoint gone) {
  // A removal already under way keeps its end: asking again does not
  // prolong it.
  if (w.removing) return;
  w.state = "deleting";
  w.status = "Deleting";
  w.removing = true;
  w.settling = true;
  w.settlesAt = gone;
  // Brings the next purge forward if this worker ends sooner than anything awaited so far.
  // Otherwise purge() would return early and keep it stored.
  nextPurge_ = std::min(nextPurge_, gone);
}

// Drops clusters and workers whose end has passed, together with their index entries, and works
// out when there is next something to drop. The caller holds mu_ and must look clusters and
// workers up again afterwards, as erasing invalidates pointers and iterators.
void ServiceState::purge(TimePoint now) {
  // Keeps the common case cheap: with nothing due, no cluster is visited.
  if (now < nextPurge_) return;
  // Starts at the far end of time and is lowered below to the earliest end still ahead. With ends
  // at 40 and 70 and now at 50, the first is dropped and 70 remains.
  nextPurge_ = TimePoint::max();
  for (auto& c : clusters_) {
    if (isGone(c, now)) {
      // The index entries go while the cluster still holds its lists of workers and subnets.
      // Releasing the subnets lets another cluster attach them.
      for (const auto& w : c.workers) workerCluster_.erase(w.id);
      for (const auto& s : c.subnets) subnetCluster_.erase(s);
      continue;
    }
    if (c.removing) nextPurge_ = std::min(nextPurge_, c.removedAt);
    // Covers workers removed on their own from a cluster that stays.
    std::erase_if(c.workers, [&](const Worker& w) {
      if (!isGone(w, now)) return false;
      workerCluster_.erase(w.id);
      return true;
    });
    for (const auto& w : c.workers) {
      if (w.removing) nextPurge_ = std::min(nextPurge_, w.settlesAt);
    }
  }
  // Erasing waits until the loop is over, since doing it inside would invalidate the loop's
  // iterators. The same `now` picks the same clusters as above.
  std::erase_if(clusters_, [&](const Cluster& c) { return isGone(c, now); });
}

// Can be const because it writes to the cluster passed in and to no member of this object.
void ServiceState::touch(Cluster& c, TimePoint now) const {
  c.modified = now;
}

// Derives the state from `now` and stores nothing. The order of the cases matters: removal
// outranks a seeded state, and that outranks deployment and its failure. The caller holds mu_.
std::string ServiceState::clusterJSON(const Cluster& c, TimePoint now) const {
  const bool deployed = now >= c.deployedAt;
  std::string state = c.removing              ? "deleting"
                      : !c.fixedState.empty() ? c.fixedState
                      : !deployed             ? "deploying"
                      : c.failing             ? "deploy_failed"
                                              : "normal";
  ojson j;
  j["id"] = c.id;
  j["name"] = c.name;
  j["region"] = region_;
  j["dataCenter"] = c.dataCenter;
  j["location"] = c.location;
  j["serverURL"] = serverURL(c);
  j["state"] = std::move(state);
  j["createdDate"] = FormatRFC3339(c.created);
  // Finishing the deployment counts as a modification although nothing is written then. With
  // creation at second 0 and a delay of 30, a read at 10 shows 0 and a read at 40 shows 30, unless
  // a later change moved it on.
  j["modifiedDate"] = FormatRFC3339(deployed ? std::max(c.modified, c.deployedAt) : c.modified);
  // Counts workers still being deleted but not those past their end, which may stay in the vector
  // until the next purge.
  j["workerCount"] = std::count_if(c.workers.begin(), c.workers.end(),
                                   [&](const Worker& w) { return !isGone(w, now); });
  j["isPaid"] = c.isPaid;
  j["masterKubeVersion"] = c.kubeVersion;
  j["ingressHostname"] = c.ingressHostname;
  j["ingressSecretName"] = c.ingressSecretName;
  return DumpJSON(j);
}

// Uses the id and not the name, matching Master(), which searches by id alone. The caller holds
// mu_, because SetMasterEndpoint can replace the base URL.
std::string ServiceState::serverURL(const Cluster& c) const {
  return masterBaseURL_ + "/clusters/" + c.id;
}

// Gives the stored state until the transition ends, then the planned failure or "normal". The
// reference points into the worker or to a static text, so use it while mu_ is held.
const std::string& ServiceState::workerState(const Worker& w, TimePoint now) {
  static const std::string normal = "normal";
  const bool settled = w.settling && now >= w.settlesAt;
  return !settled ? w.state : !w.failsAs.empty() ? w.failsAs : normal;
}

// Writes the object straight onto `out` in the order of the table below, without building a JSON
// tree. Commas between workers are left to the caller.
void ServiceState::appendWorkerJSON(std::string& out, const Worker& w, const Cluster& c,
                                    TimePoint now) const {
  static const std::string ready = "Ready", failed = "Failed";
  const bool settled = w.settling && now >= w.settlesAt;
  const bool failedNow = settled && !w.failsAs.empty();
  const std::string& state = workerState(w, now);
  const std::string& status = !settled ? w.status : failedNow ? failed : ready;
  // Needs a named variable: the table below stores pointers, and a temporary would be destroyed
  // before the loop reads it.
  const std::string noCapacity = failedNow ? "No capacity in " + c.dataCenter : std::string();
  const std::string& errorMessage = failedNow ? noCapacity : w.errorMessage;
  const std::pair<const char*, const std::string*> fields[] = {
      {"id", &w.id},
      {"state", &state},
      {"status", &status},
      {"privateVlan", &w.privateVlan},
      {"publicVlan", &w.publicVlan},
      {"privateIP", &w.privateIP},
      {"publicIP", &w.publicIP},
      {"machineType", &w.machineType},
      {"errorMessage", &errorMessage},
      {"billing", &w.billing},
      {"isolation", &w.isolation},
      {"kubeVersion", &w.kubeVersion},
  };
  out += '{';
  for (const auto& [key, value] : fields) {
    // The brace was appended just before the loop, so it is the last character for the first field
    // alone, even when `out` already holds other workers.
    if (out.back() != '{') out += ',';
    out += '"';
    out += key;
    out += "\":";
    AppendJSONString(out, *value);
  }
  out += '}';
}

// Steps over clusters that are gone instead of purging, as a const read must. An account without
// clusters gets an empty array and not a refusal.
Outcome<std::string> ServiceState::ListClusters(const std::string& account) const {
  std::lock_guard<std::mutex> lock(mu_);
  const TimePoint now = clock_.Now();
  std::string out = "[";
  for (const auto& c : clusters_) {
    if (c.account != account || isGone(c, now)) continue;
    if (out.size() > 1) out += ',';
    out += clusterJSON(c, now);
  }
  out += ']';
  return out;
}

// A cluster under removal is still found and reads "deleting" until its end.
Outcome<std::string> ServiceState::GetCluster(const std::string& account,
                                              const std::string& cluster) const {
  std::lock_guard<std::mutex> lock(mu_);
  const TimePoint now = clock_.Now();
  const Cluster* c = find(account, cluster, now);
  if (c == nullptr) return refuse::UnknownCluster(cluster);
  return clusterJSON(*c, now);
}

// Checks the body and the catalogue first, then credentials, name and quota under the lock, so a
// refused request leaves no new cluster behind. The reply carries just the id and name; the state
// is there to be read while the deployment runs.
Outcome<std::string> ServiceState::CreateCluster(const std::string& account,
                                                 std::string_view body) {
  auto parsed = parseObject(body);
  if (!parsed.Ok()) return parsed.Err();
  const json& b = parsed.Value();

  std::string name, machineType, dc, privateVlan, publicVlan, billing, isolation;
  long long workers = 0;
  if (auto f = requireString(b, "name", name)) return *f;
  if (auto f = requireString(b, "machineType", machineType)) return *f;
  if (auto f = readInt(b, "workerNum", workers)) return *f;
  // An absent member, null and a literal 0 all arrive here as 0 and are reported as missing.
  // Negative numbers go on to the range check.
  if (workers == 0) return refuse::MissingField("workerNum");
  // Reads the optional texts through pointers to the locals. The first one of a wrong type ends
  // the call.
  for (auto [key, out] : {std::pair{"dataCenter", &dc}, std::pair{"privateVlan", &privateVlan},
                          std::pair{"publicVlan", &publicVlan}, std::pair{"billing", &billing},
                          std::pair{"isolation", &isolation}}) {
    if (auto f = readString(b, key, *out)) return *f;
  }
  if (!ValidClusterName(name)) {
    return refuse::InvalidValue("The cluster name '" + name +
                                "' is not valid: use at most 63 lower-case letters, digits and "
                                "hyphens, starting with a letter and not ending with a hyphen.");
  }
  if (workers < 1 || workers > kMaxWorkersPerRequest) {
    return refuse::InvalidValue("The number of workers must be between 1 and " +
                                std::to_string(kMaxWorkersPerRequest) + ".");
  }
  if (billing.empty()) billing = "hourly";
  if (billing != "hourly" && billing != "monthly") {
    return refuse::InvalidValue("The billing '" + billing +
                                "' is not valid: use hourly or monthly.");
  }
  if (isolation.empty()) isolation = "public";
  if (isolation != "public" && isolation != "private") {
    return refuse::InvalidValue("The isolation '" + isolation +
                                "' is not valid: use public or private.");
  }
  const bool paid = machineType != kFreeMachineType;
  // A free cluster may leave the data centre out and gets the seed's free one. A paid one must
  // name it.
  if (dc.empty()) {
    if (paid) return refuse::MissingField("dataCenter");
    dc = freeDataCenter_;
  }
  const DataCenterSeed* where = dataCenter(dc);
  if (where == nullptr) return refuse::UnknownDataCenter(dc);
  // The type must be offered in this very data centre, and that holds for the free type too.
  if (std::none_of(where->machineTypes.begin(), where->machineTypes.end(),
                   [&](const MachineTypeSeed& m) { return m.name == machineType; })) {
    return refuse::UnknownMachineType(machineType, dc);
  }
  // Free clusters run on shared VLANs; paid ones on the account's, the
  // data centre's first of each kind unless named.
  if (paid) {
    for (auto [type, vlan] :
         {std::pair{"private", &privateVlan}, std::pair{"public", &publicVlan}}) {
      // An empty text takes the first VLAN of the kind and stays empty if there is none. A given
      // id must match in kind as well, so a public VLAN's id sent as privateVlan is refused.
      if (vlan->empty()) {
        for (const auto& v : where->vlans) {
          if (v.type == type) {
            *vlan = v.id;
            break;
          }
        }
      } else if (std::none_of(where->vlans.begin(), where->vlans.end(),
                              [&](const VLANSeed& v) { return v.id == *vlan && v.type == type; })) {
        return refuse::UnknownVLAN(*vlan, dc);
      }
    }
  } else {
    privateVlan.clear();
    publicVlan.clear();
  }

  // The checks above used the request and the catalogue, which stays as the constructor left it,
  // so the lock starts here.
  std::lock_guard<std::mutex> lock(mu_);
  const TimePoint now = clock_.Now();
  purge(now);
  // Credentials can be set and unset by other requests, so this check belongs under the lock. It
  // comes before the name and the quota and therefore decides which refusal the client sees.
  if (paid && credentials_.count(account) == 0) return refuse::CredentialsRequired(machineType);
  // A cluster being removed keeps its name and its place in the quota until
  // it is gone.
  int owned = 0;
  // One pass looks for the name and counts the account's clusters. Other accounts may use the same
  // name.
  for (const auto& c : clusters_) {
    if (c.account != account) continue;
    if (c.name == name) {
      return refuse::Conflict("E0201", "A cluster named '" + name + "' already exists.");
    }
    ++owned;
  }
  if (owned >= kMaxClustersPerAccount) {
    return refuse::Quota("The account has reached its limit of " +
                         std::to_string(kMaxClustersPerAccount) + " clusters.");
  }

  Cluster c;
  c.id = RandomHex(16);
  c.name = name;
  c.account = account;
  c.dataCenter = where->name;
  c.location = where->location;
  c.machineType = machineType;
  c.billing = billing;
  c.isolation = isolation;
  c.kubeVersion = kubeVersion_;
  c.privateVlan = privateVlan;
  c.publicVlan = publicVlan;
  c.isPaid = paid;
  // Must be set before newWorker runs below, which reads it to plan each worker's failure.
  c.failing = where->failing;
  if (paid) {
    c.ingressHostname = name + "." + c.dataCenter + ".apps.kelvane-sim.localhost";
    c.ingressSecretName = name;
  }
  c.created = c.modified = now;
  c.deployedAt = now + settings_.deployDelay;
  c.workers.reserve(static_cast<std::size_t>(workers));
  for (long long i = 0; i < workers; ++i) {
    // The cluster is still a local variable here; the index can name it already because the id is
    // final.
    c.workers.push_back(newWorker(c, now));
    workerCluster_[c.workers.back().id] = c.id;
  }
  // Built before the move below, after which the strings in `c` can no longer be relied on.
  ojson reply;
  reply["id"] = c.id;
  reply["name"] = c.name;
  clusters_.push_back(std::move(c));
  return DumpJSON(reply);
}

// Removing a cluster that is already being removed is accepted again and
// changes nothing, so a client that repeats the request, not knowing whether
// the first one arrived, is not told off. Once gone, the cluster is unknown.
MaybeFailure ServiceState::RemoveCluster(const std::string& account, const std::string& cluster) {
  std::lock_guard<std::mutex> lock(mu_);
  const TimePoint now = clock_.Now();
  purge(now);
  Cluster* c = find(account, cluster, now);
  if (c == nullptr) return refuse::UnknownCluster(cluster);
  // Returns before removedAt is written, so a repeated request does not push the end back.
  if (c->removing) return std::nullopt;
  c->removing = true;
  c->removedAt = now + settings_.deployDelay;
  // The workers end together with the cluster, except those already being removed, which keep
  // their earlier end.
  for (auto& w : c->workers) removeWorker(w, c->removedAt);
  touch(*c, now);
  // Needed even though removeWorker sets it too: a cluster without workers, or with all of them
  // already going, would otherwise not be scheduled by its own end.
  nextPurge_ = std::min(nextPurge_, c->removedAt);
  // Without a delay it is gone before the reply.
  purge(now);
  return std::nullopt;
}

Outcome<std::string> ServiceState::ListWorkers(const std::string& account,
                                               const std::string& cluster) const {
  std::lock_guard<std::mutex> lock(mu_);
  const TimePoint now = clock_.Now();
  const Cluster* c = find(account, cluster, now);
  if (c == nullptr) return refuse::UnknownCluster(cluster);
  std::string out;
  // A size hint that spares regrowth while appending: three workers reserve 64 + 960 = 1024 bytes.
  // A longer text still works.
  out.reserve(64 + c->workers.size() * 320);
  out += '[';
  for (const auto& w : c->workers) {
    if (isGone(w, now)) continue;
    if (out.size() > 1) out += ',';
    appendWorkerJSON(out, w, *c, now);
  }
  out += ']';
  return out;
}

// Adds workers that start provisioning at once and returns their ids as a JSON array. Either all
// are added or none, since the checks come before the first one is made.
Outcome<std::string> ServiceState::AddWorkers(const std::string& account,
                                              const std::string& cluster, std::string_view body) {
  auto parsed = parseObject(body);
  if (!parsed.Ok()) return parsed.Err();
  std::string action;
  long long count = 0;
  if (auto f = requireString(parsed.Value(), "action", action)) return *f;
  // The only action taken on the whole list of workers; the others belong to UpdateWorker.
  if (action != "add") return refuse::UnknownWorkerAction(action, "add");
  if (auto f = readInt(parsed.Value(), "count", count)) return *f;
  if (count == 0) return refuse::MissingField("count");
  if (count < 1 || count > kMaxWorkersPerRequest) {
    return refuse::InvalidValue("The number of workers to add must be between 1 and " +
                                std::to_string(kMaxWorkersPerRequest) + ".");
  }

  std::lock_guard<std::mutex> lock(mu_);
  const TimePoint now = clock_.Now();
  purge(now);
  Cluster* c = findChangeable(account, cluster, now);
  if (c == nullptr) return refuse::UnknownCluster(cluster);
  // Workers still being deleted count until they are gone. The cast of `count` keeps its value,
  // because the range check above has ruled out negatives.
  if (c->workers.size() + static_cast<std::size_t>(count) >
      static_cast<std::size_t>(kMaxWorkersPerCluster)) {
    return refuse::Quota("A cluster can have at most " + std::to_string(kMaxWorkersPerCluster) +
                         " workers; '" + c->name + "' has " + std::to_string(c->workers.size()) +
                         ".");
  }
  ojson ids = ojson::array();
  for (long long i = 0; i < count; ++i) {
    c->workers.push_back(newWorker(*c, now));
    workerCluster_[c->workers.back().id] = c->id;
    ids.push_back(c->workers.back().id);
  }
  touch(*c, now);
  return DumpJSON(ids);
}

// Finds a worker without being told its cluster: the index gives the cluster's id, and find() then
// checks the account.
Outcome<std::string> ServiceState::GetWorker(const std::string& account,
                                             const std::string& worker) const {
  std::lock_guard<std::mutex> lock(mu_);
  const TimePoint now = clock_.Now();
  // Reads do not purge, so the index may still hold workers that are gone. That is why isGone is
  // asked again below.
  auto it = workerCluster_.find(worker);
  if (it == workerCluster_.end()) return refuse::UnknownWorker(worker);
  const Cluster* c = find(account, it->second, now);
  if (c == nullptr) return refuse::UnknownWorker(worker);  // another account's, or gone
  for (const auto& w : c->workers) {
    if (w.id == worker && !isGone(w, now)) {
      std::string out;
      appendWorkerJSON(out, w, *c, now);
      return out;
    }
  }
  return refuse::UnknownWorker(worker);
}

// Starts a reload or reboot by storing the interim state and a new end time. A worker still in
// transition is accepted, and the new action replaces the old one: provisioning since 0 with a
// delay of 30, reloaded at 10, settles at 40.
MaybeFailure ServiceState::UpdateWorker(const std::string& account, const std::string& cluster,
                                        const std::string& worker, std::string_view body) {
  auto parsed = parseObject(body);
  if (!parsed.Ok()) return parsed.Err();
  std::string action;
  if (auto f = requireString(parsed.Value(), "action", action)) return f;
  std::string state, status;
  if (action == "reload") {
    state = "reloading";
    status = "Reloading";
  } else if (action == "os_reboot") {
    state = "rebooting";
    status = "Rebooting";
  } else if (action == "power_cycle") {
    state = "rebooting";
    status = "Power cycling";
  } else {
    return refuse::UnknownWorkerAction(action, "reload, os_reboot, power_cycle");
  }

  std::lock_guard<std::mutex> lock(mu_);
  const TimePoint now = clock_.Now();
  purge(now);
  Cluster* c = findChangeable(account, cluster, now);
  if (c == nullptr) return refuse::UnknownCluster(cluster);
  // A worker being deleted is treated as unknown, so its end time cannot be overwritten by an
  // action.
  auto w = std::find_if(c->workers.begin(), c->workers.end(),
                        [&](const Worker& x) { return x.id == worker && !x.removing; });
  if (w == c->workers.end()) return refuse::UnknownWorker(worker);
  // A failure shown so far becomes the worker's own, so that a reboot keeps
  // it as it would keep any other.
  if (w->settling && now >= w->settlesAt && !w->failsAs.empty()) {
    // The failure text was so far computed on each read. It must be stored before settlesAt and
    // failsAs change below, as it could not be derived afterwards.
    w->errorMessage = "No capacity in " + c->dataCenter;
  }
  w->state = state;
  w->status = status;
  // A reload puts a fresh image on the machine: whatever failed before is gone.
  if (action == "reload") w->errorMessage.clear();
  w->settling = true;
  w->settlesAt = now + settings_.deployDelay;
  // Drops the outcome planned for the previous transition, so that it does not show up at the end
  // of this one.
  w->failsAs.clear();
  // Applies to seeded workers as well: in a failing data centre they start healthy, but the first
  // action on them fails. Both kinds of reboot end as "reboot_failed".
  if (c->failing) w->failsAs = action == "reload" ? "reload_failed" : "reboot_failed";
  touch(*c, now);
  return std::nullopt;
}

MaybeFailure ServiceState::RemoveWorker(const std::string& account, const std::string& cluster,
                                        const std::string& worker) {
  std::lock_guard<std::mutex> lock(mu_);
  const TimePoint now = clock_.Now();
  purge(now);
  // A worker already being removed, alone or with its cluster, is accepted
  // again like a cluster is.
  Cluster* c = find(account, cluster, now);
  if (c == nullptr) return refuse::UnknownCluster(cluster);
  // No isGone check is needed, since the purge above has just dropped workers past their end.
  auto w = std::find_if(c->workers.begin(), c->workers.end(),
                        [&](const Worker& x) { return x.id == worker; });
  if (w == c->workers.end()) return refuse::UnknownWorker(worker);
  if (w->removing) return std::nullopt;
  // Reached only while the cluster itself stays, because RemoveCluster has marked every worker of
  // a cluster that is going.
  removeWorker(*w, now + settings_.deployDelay);
  touch(*c, now);
  // With no delay the worker is due at once and is dropped before the reply. Neither `w` nor `c`
  // is used after this.
  purge(now);
  return std::nullopt;
}

// Attaches a subnet of the catalogue to one cluster. A subnet has one owner at a time and is freed
// when purge() drops that cluster, so it stays taken while the cluster is being deleted.
MaybeFailure ServiceState::AddSubnet(const std::string& account, const std::string& cluster,
                                     const std::string& subnet) {
  std::lock_guard<std::mutex> lock(mu_);
  const TimePoint now = clock_.Now();
  purge(now);
  Cluster* c = findChangeable(account, cluster, now);
  if (c == nullptr) return refuse::UnknownCluster(cluster);
  auto s = std::find_if(subnets_.begin(), subnets_.end(),
                        [&](const SubnetSeed& x) { return x.id == subnet; });
  if (s == subnets_.end()) return refuse::UnknownSubnet(subnet);
  const DataCenterSeed* dc = dataCenter(c->dataCenter);
  // A subnet has no data centre of its own; it belongs to one through its VLAN.
  if (std::none_of(dc->vlans.begin(), dc->vlans.end(),
                   [&](const VLANSeed& v) { return v.id == s->vlanID; })) {
    return refuse::InvalidValue("The subnet '" + subnet + "' is not in the data center '" +
                                c->dataCenter + "' of the cluster '" + c->name + "'.");
  }
  auto attached = subnetCluster_.find(subnet);
  // Attaching again to the same cluster is a conflict too, unlike a repeated removal, which is
  // accepted.
  if (attached != subnetCluster_.end()) {
    const std::string where = attached->second == c->id ? "this cluster" : "another cluster";
    return refuse::Conflict("E0202",
                            "The subnet '" + subnet + "' is already attached to " + where + ".");
  }
  // Both records are needed: the map finds the owner of a subnet, and the cluster's list tells
  // purge() which entries to erase.
  subnetCluster_[subnet] = c->id;
  c->subnets.push_back(subnet);
  touch(*c, now);
  return std::nullopt;
}

// Binds a service instance to a namespace and returns the secret's name and content. The namespace
// is checked for its form alone, and the space goes into the content without a check of its form.
Outcome<std::string> ServiceState::BindService(const std::string& account,
                                               const std::string& cluster, std::string_view body) {
  auto parsed = parseObject(body);
  if (!parsed.Ok()) return parsed.Err();
  std::string space, instance, ns;
  if (auto f = requireString(parsed.Value(), "spaceGUID", space)) return *f;
  if (auto f = requireString(parsed.Value(), "serviceInstanceGUID", instance)) return *f;
  if (auto f = requireString(parsed.Value(), "namespaceID", ns)) return *f;
  if (!validNamespace(ns)) {
    return refuse::InvalidValue("The namespace '" + ns +
                                "' is not valid: use lower-case letters, digits and hyphens.");
  }

  std::lock_guard<std::mutex> lock(mu_);
  const TimePoint now = clock_.Now();
  purge(now);
  Cluster* c = findChangeable(account, cluster, now);
  if (c == nullptr) return refuse::UnknownCluster(cluster);
  Binding b;
  b.instanceGUID = guidOf(instance);
  b.instanceName = instance;
  b.namespaceID = ns;
  // The pair of GUID and namespace must be unique in a cluster. The same instance may be bound to
  // a second namespace, and a name counts as the same instance as the GUID derived from it.
  for (const auto& existing : c->bindings) {
    if (existing.instanceGUID == b.instanceGUID && existing.namespaceID == ns) {
      return refuse::Conflict("E0203", "The service instance '" + instance +
                                           "' is already bound to the namespace '" + ns + "'.");
    }
  }
  if (c->bindings.size() >= kMaxBindingsPerCluster) {
    return refuse::Quota("The cluster has reached its limit of " +
                         std::to_string(kMaxBindingsPerCluster) + " service bindings.");
  }
  b.secretName = secretNameOf(instance);
  ojson content;
  content["instance"] = b.instanceGUID;
  content["namespace"] = ns;
  content["space"] = space;
  content["cluster"] = c->id;
  // This is JSON kept as text: in the reply it becomes a string member with escaped quotes, which
  // the client has to parse a second time.
  b.binding = DumpJSON(content);

  ojson reply;
  reply["serviceInstanceGUID"] = b.instanceGUID;
  reply["namespaceID"] = b.namespaceID;
  reply["secretName"] = b.secretName;
  reply["binding"] = b.binding;
  // The reply is filled first because this move empties the binding of its strings.
  c->bindings.push_back(std::move(b));
  touch(*c, now);
  return DumpJSON(reply);
}

Outcome<std::string> ServiceState::ListBindings(const std::string& account,
                                                const std::string& cluster) const {
  std::lock_guard<std::mutex> lock(mu_);
  const TimePoint now = clock_.Now();
  const Cluster* c = find(account, cluster, now);
  if (c == nullptr) return refuse::UnknownCluster(cluster);
  ojson out = ojson::array();
  for (const auto& b : c->bindings) {
    // The library turns a braced list into an object when each element is a pair starting with a
    // text, which holds for all four here.
    out.push_back({{"serviceInstanceGUID", b.instanceGUID},
                   {"namespaceID", b.namespaceID},
                   {"secretName", b.secretName},
                   {"binding", b.binding}});
  }
  return DumpJSON(out);
}

// Stores a webhook and returns its new id. The same URL may be registered more than once, and each
// entry counts towards the limit.
Outcome<std::string> ServiceState::RegisterWebhook(const std::string& account,
                                                   const std::string& cluster,
                                                   std::string_view body) {
  auto parsed = parseObject(body);
  if (!parsed.Ok()) return parsed.Err();
  std::string type, url, level;
  if (auto f = requireString(parsed.Value(), "type", type)) return *f;
  if (auto f = requireString(parsed.Value(), "url", url)) return *f;
  if (auto f = readString(parsed.Value(), "level", level)) return *f;
  if (type != "slack") {
    return refuse::InvalidValue("The webhook type '" + type + "' is not supported: use slack.");
  }
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
    return refuse::InvalidValue("The webhook URL '" + url + "' is not an http or https URL.");
  }
  // The default is applied after reading, so an absent, null or empty level all become "Warning".
  if (level.empty()) level = "Warning";
  if (level != "Normal" && level != "Warning") {
    return refuse::InvalidValue("The webhook level '" + level +
                                "' is not valid: use Normal or Warning.");
  }

  std::lock_guard<std::mutex> lock(mu_);
  const TimePoint now = clock_.Now();
  purge(now);
  Cluster* c = findChangeable(account, cluster, now);
  if (c == nullptr) return refuse::UnknownCluster(cluster);
  if (c->webhooks.size() >= kMaxWebhooksPerCluster) {
    return refuse::Quota("The cluster has reached its limit of " +
                         std::to_string(kMaxWebhooksPerCluster) + " webhooks.");
  }
  c->webhooks.push_back({RandomHex(8), type, url, level, FormatRFC3339(now)});
  touch(*c, now);
  // Wrapping the id in a JSON value makes the reply a quoted string and not bare text.
  return DumpJSON(ojson(c->webhooks.back().id));
}

Outcome<std::string> ServiceState::ListWebhooks(const std::string& account,
                                                const std::string& cluster) const {
  std::lock_guard<std::mutex> lock(mu_);
  const TimePoint now = clock_.Now();
  const Cluster* c = find(account, cluster, now);
  if (c == nullptr) return refuse::UnknownCluster(cluster);
  ojson out = ojson::array();
  for (const auto& w : c->webhooks) {
    out.push_back({{"id", w.id},
                   {"type", w.type},
                   {"url", w.url},
                   {"level", w.level},
                   {"createdDate", w.created}});
  }
  return DumpJSON(out);
}

// Takes no lock, like the other catalogue reads below, because the lists are not changed after
// construction. The order is that of the seed.
std::string ServiceState::DataCenters() const {
  ojson out = ojson::array();
  for (const auto& dc : dataCenters_) out.push_back(dc.name);
  return DumpJSON(out);
}

// Catalogue data belongs to no account, so none is asked for. A data centre without machine types
// gives an empty array, an unknown one a refusal.
Outcome<std::string> ServiceState::MachineTypes(const std::string& dataCenterName) const {
  const DataCenterSeed* dc = dataCenter(dataCenterName);
  if (dc == nullptr) return refuse::UnknownDataCenter(dataCenterName);
  ojson out = ojson::array();
  for (const auto& m : dc->machineTypes) {
    ojson j;
    j["name"] = m.name;
    j["memory"] = m.memory;
    j["networkSpeed"] = m.networkSpeed;
    j["cores"] = m.cores;
    j["os"] = m.os;
    j["storage"] = m.storage;
    j["serverType"] = m.serverType;
    out.push_back(std::move(j));
  }
  return DumpJSON(out);
}

Outcome<std::string> ServiceState::VLANs(const std::string& dataCenterName) const {
  const DataCenterSeed* dc = dataCenter(dataCenterName);
  if (dc == nullptr) return refuse::UnknownDataCenter(dataCenterName);
  ojson out = ojson::array();
  for (const auto& v : dc->vlans) {
    ojson j;
    j["id"] = v.id;
    j["type"] = v.type;
    j["properties"] = {{"name", v.name},
                       {"note", v.note},
                       {"primary_router", v.primaryRouter},
                       {"vlan_number", v.vlanNumber}};
    out.push_back(std::move(j));
  }
  return DumpJSON(out);
}

std::string ServiceState::Subnets() const {
  ojson out = ojson::array();
  for (const auto& s : subnets_) {
    ojson j;
    j["id"] = s.id;
    j["type"] = s.type;
    j["vlan_id"] = s.vlanID;
    j["ip_addresses"] = s.ipAddresses;
    j["properties"] = {{"cidr", s.cidr},
                       {"network_identifier", s.networkIdentifier},
                       {"note", s.note},
                       {"subnet_type", s.subnetType},
                       {"display_label", s.displayLabel},
                       {"gateway", s.gateway}};
    out.push_back(std::move(j));
  }
  return DumpJSON(out);
}

// Accepts any non-empty pair without checking it against anything, and a second call replaces the
// first. What counts later is that the account has an entry, which CreateCluster demands for paid
// clusters.
MaybeFailure ServiceState::SetCredentials(const std::string& account, const std::string& username,
                                          const std::string& apiKey) {
  if (username.empty()) return refuse::MissingHeader("X-Auth-Ferrane-Username");
  if (apiKey.empty()) return refuse::MissingHeader("X-Auth-Ferrane-APIKey");
  std::lock_guard<std::mutex> lock(mu_);
  credentials_[account] = {username, apiKey};
  return std::nullopt;
}

// Does nothing if there is no entry. Paid clusters that already exist stay, as credentials are
// looked at when a cluster is created.
void ServiceState::UnsetCredentials(const std::string& account) {
  std::lock_guard<std::mutex> lock(mu_);
  credentials_.erase(account);
}

bool ServiceState::HasCredentials(const std::string& account) const {
  std::lock_guard<std::mutex> lock(mu_);
  return credentials_.count(account) > 0;
}

// Gathers what the bundle needs in up to three separate locked steps and packs it with no lock
// held. Each step looks the cluster up again, since it may have gone or moved in clusters_ in
// between.
Outcome<std::string> ServiceState::ConfigBundle(const std::string& account,
                                                const std::string& cluster,
                                                const std::string& user) {
  BundleContents contents;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const TimePoint now = clock_.Now();
    const Cluster* c = find(account, cluster, now);
    if (c == nullptr) return refuse::UnknownCluster(cluster);
    contents.clusterName = c->name;
    contents.dataCenter = c->dataCenter;
    contents.serverURL = serverURL(*c);
    // The shared listener's certificate comes first. Without it the cluster's own is used, which
    // is empty until the step below has made one.
    contents.caCertificate = masterCA_.empty() ? c->caCertificate : masterCA_;
  }
  if (contents.caCertificate.empty()) {
    // Key generation takes a moment; other requests go on meanwhile.
    auto made = MakeSelfSignedCertificate(contents.clusterName + " cluster CA");
    if (!made)
      return Failure{500, "E0500", "General", "The cluster certificate could not be made."};
    std::lock_guard<std::mutex> lock(mu_);
    const TimePoint now = clock_.Now();
    Cluster* c = find(account, cluster, now);
    if (c == nullptr) return refuse::UnknownCluster(cluster);
    // Two requests may both have made a certificate meanwhile. The first one stored wins and the
    // other is thrown away, so both bundles carry the same authority.
    if (c->caCertificate.empty()) c->caCertificate = made->certificate;
    contents.caCertificate = c->caCertificate;
  }
  {
    // The master knows the cluster's token from the first bundle on, so
    // every bundle handed out keeps working.
    std::lock_guard<std::mutex> lock(mu_);
    Cluster* c = find(account, cluster, clock_.Now());
    if (c == nullptr) return refuse::UnknownCluster(cluster);
    if (c->masterToken.empty()) c->masterToken = RandomHex(24);
    contents.token = c->masterToken;
  }
  contents.user = user;
  // Drawn anew for each bundle, while the token and the certificate stay the same.
  contents.suffix = RandomHex(4);
  auto zip = MakeConfigBundle(contents);
  if (!zip) return Failure{500, "E0500", "General", "The configuration bundle could not be made."};
  return std::move(*zip);
}

// Call this before clients read clusters or fetch bundles: both values are taken at the moment of
// a reply, and texts already handed out keep the old ones.
void ServiceState::SetMasterEndpoint(const std::string& baseURL, const std::string& caCertificate) {
  std::lock_guard<std::mutex> lock(mu_);
  masterBaseURL_ = baseURL;
  masterCA_ = caCertificate;
}

// Decides whether a caller may use a cluster's master and lists its nodes. Access comes either
// from the token of a downloaded bundle or from a tokenAccount that owns the cluster. An unknown
// id returns the lookup in its default state.
MasterLookup ServiceState::Master(const std::string& clusterID, const std::string& bearerToken,
                                  const std::string& tokenAccount) const {
  std::lock_guard<std::mutex> lock(mu_);
  const TimePoint now = clock_.Now();
  MasterLookup out;
  // Searches by id across all accounts, since the URL names no account. Ownership is checked
  // further down.
  const auto it = std::find_if(clusters_.begin(), clusters_.end(), [&](const Cluster& c) {
    return c.id == clusterID && !isGone(c, now);
  });
  if (it == clusters_.end()) return out;
  // Compared in constant time: the token is the only credential here. A
  // cluster whose bundle was never downloaded has no token yet, and no
  // request can present one.
  const std::string& want = it->masterToken;
  // The sizes must be equal before the comparison, which reads want.size() bytes from both texts.
  // The test for an empty token keeps an empty bearer token from matching a cluster that has none
  // yet.
  const bool bundleToken = !want.empty() && want.size() == bearerToken.size() &&
                           CRYPTO_memcmp(want.data(), bearerToken.data(), want.size()) == 0;
  // An empty tokenAccount means that no account is known for the caller, so it must not be
  // compared as if it were one.
  if (!bundleToken && (tokenAccount.empty() || tokenAccount != it->account)) {
    out.access = MasterAccess::kRefused;
    return out;
  }
  out.access = MasterAccess::kGranted;
  out.view.kubeVersion = it->kubeVersion;
  for (const Worker& w : it->workers) {
    if (isGone(w, now)) continue;
    // A node is ready just when its worker reads "normal" at this moment, so one that is
    // provisioning, rebooting, failed or being deleted is listed as not ready.
    out.view.nodes.push_back(
        {w.id, workerState(w, now) == "normal", w.privateIP, w.publicIP, w.kubeVersion, w.created});
  }
  return out;
}

}  // namespace kelvane::sim
