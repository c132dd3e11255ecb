/*
 * Answers read-only Kubernetes API requests from a description of one cluster. The entry point
 * first settles access, then the path, then the method, and only then reads the cluster's view to
 * build a reply. Nodes come out as a single object, a list or a table, depending on the path and
 * the Accept header, and all three forms share the same metadata builder. Refusals are Status
 * objects, so a client can read them like the API's other replies. Nothing is kept between calls.
 */
#include "sim/kube_api.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "sim/json_text.h"

namespace kelvane::sim {
namespace {

using ojson = nlohmann::ordered_json;

KubeReply jsonReply(const ojson& document) {
  return {200, DumpJSON(document), "application/json"};
}

// Seeds name versions "1.29.4"; the API reports "v1.29.4".
std::string withV(const std::string& version) {
  // rfind with position 0 can only match at the very start, so this is a prefix test; a version
  // that already has its "v" is left as it is.
  return version.rfind('v', 0) == 0 ? version : "v" + version;
}

KubeReply version(const std::string& kubeVersion) {
  const std::string v = withV(kubeVersion);
  const std::size_t dot = v.find('.');
  // For "v1.29.4" the dots are at 2 and 5, which gives major "1" and minor "29". With "v1.29" the
  // second search finds nothing and the minor part runs to the end of the text; with no dot at all
  // the minor is empty.
  const std::size_t dot2 = dot == std::string::npos ? dot : v.find('.', dot + 1);
  ojson j;
  j["major"] = v.substr(1, dot == std::string::npos ? std::string::npos : dot - 1);
  j["minor"] = dot == std::string::npos ? "" : v.substr(dot + 1, dot2 - dot - 1);
  j["gitVersion"] = v;
  j["gitCommit"] = "0000000000000000000000000000000000000000";
  j["gitTreeState"] = "clean";
  j["buildDate"] = "2024-01-01T00:00:00Z";
  j["goVersion"] = "go1.21.0";
  j["compiler"] = "gc";
  j["platform"] = "linux/amd64";
  return jsonReply(j);
}

KubeReply apiVersions() {
  ojson j;
  j["kind"] = "APIVersions";
  j["versions"] = {"v1"};
  // Clients reach the master by the address they already use.
  j["serverAddressByClientCIDRs"] = ojson::array();
  return jsonReply(j);
}

KubeReply apiGroups() {
  ojson j;
  j["kind"] = "APIGroupList";
  j["apiVersion"] = "v1";
  j["groups"] = ojson::array();
  return jsonReply(j);
}

KubeReply coreResources() {
  ojson nodes;
  nodes["name"] = "nodes";
  nodes["singularName"] = "node";
  nodes["namespaced"] = false;
  nodes["kind"] = "Node";
  nodes["verbs"] = {"get", "list"};
  nodes["shortNames"] = {"no"};
  ojson j;
  j["kind"] = "APIResourceList";
  j["groupVersion"] = "v1";
  j["resources"] = {nodes};
  return jsonReply(j);
}

ojson nodeMetadata(const MasterNode& n) {
  ojson m;
  m["name"] = n.name;
  m["resourceVersion"] = "1";
  m["creationTimestamp"] = FormatRFC3339(n.created);
  m["labels"] = {{"kubernetes.io/hostname", n.name}, {"kubernetes.io/os", "linux"}};
  return m;
}

ojson node(const MasterNode& n) {
  // Both condition times are the creation time, so reading an unchanged node twice gives the same
  // text.
  const std::string since = FormatRFC3339(n.created);
  ojson ready;
  ready["type"] = "Ready";
  ready["status"] = n.ready ? "True" : "False";
  ready["lastHeartbeatTime"] = since;
  ready["lastTransitionTime"] = since;
  ready["reason"] = n.ready ? "KubeletReady" : "KubeletNotReady";
  ready["message"] = n.ready ? "kubelet is posting ready status" : "the worker is not in service";
  ojson addresses = ojson::array();
  // An address that is not known is left out rather than sent as an empty string; the host name is
  // there in every case.
  if (!n.privateIP.empty()) addresses.push_back({{"type", "InternalIP"}, {"address", n.privateIP}});
  if (!n.publicIP.empty()) addresses.push_back({{"type", "ExternalIP"}, {"address", n.publicIP}});
  addresses.push_back({{"type", "Hostname"}, {"address", n.name}});
  ojson info;
  info["kubeletVersion"] = withV(n.kubeVersion);
  info["kubeProxyVersion"] = withV(n.kubeVersion);
  info["operatingSystem"] = "linux";
  info["architecture"] = "amd64";
  ojson j;
  j["kind"] = "Node";
  j["apiVersion"] = "v1";
  j["metadata"] = nodeMetadata(n);
  j["spec"] = ojson::object();
  j["status"] = {{"conditions", {ready}}, {"addresses", addresses}, {"nodeInfo", info}};
  return j;
}

// The CLI asks for a server-side table by naming it among the media types
// it accepts: "application/json;as=Table;v=v1;g=meta.k8s.io,application/json".
bool wantsTable(const std::string& accept) {
  auto split = [](const std::string& text, char by) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The <= lets the loop run once for empty text and once more after a trailing separator. Each
    // result therefore has at least one part, which the front() and begin() + 1 below depend on.
    while (start <= text.size()) {
      std::size_t end = text.find(by, start);
      if (end == std::string::npos) end = text.size();
      std::string part = text.substr(start, end - start);
      std::erase(part, ' ');
      parts.push_back(std::move(part));
      start = end + 1;
    }
    return parts;
  };
  for (const std::string& type : split(accept, ',')) {
    const std::vector<std::string> params = split(type, ';');
    auto has = [&](const char* param) {
      return std::find(params.begin() + 1, params.end(), param) != params.end();
    };
    // The parameters must all belong to the same media type entry, in whatever order. The entry's
    // place in the header does not count, so a table is chosen even when plain JSON is listed
    // before it.
    if (params.front() == "application/json" && has("as=Table") && has("v=v1") &&
        has("g=meta.k8s.io")) {
      return true;
    }
  }
  return false;
}

KubeReply nodeTable(const std::vector<const MasterNode*>& nodes, TimePoint now) {
  // The CLI shows columns of priority 0 by default and those above 0 only in its wide output,
  // which is why the two address columns have 1.
  auto column = [](const char* name, const char* format, const char* description, int priority) {
    return ojson{{"name", name},
                 {"type", "string"},
                 {"format", format},
                 {"description", description},
                 {"priority", priority}};
  };
  ojson j;
  j["kind"] = "Table";
  j["apiVersion"] = "meta.k8s.io/v1";
  j["metadata"] = {{"resourceVersion", "1"}};
  j["columnDefinitions"] = {
      column("Name", "name", "The worker's id.", 0),
      column("Status", "", "Ready when the worker is in service, else NotReady.", 0),
      column("Roles", "", "The node's roles.", 0),
      column("Age", "", "Time since the worker was added.", 0),
      column("Version", "", "The kubelet's version.", 0),
      column("Internal-IP", "", "The worker's private address.", 1),
      column("External-IP", "", "The worker's public address.", 1),
  };
  ojson rows = ojson::array();
  for (const MasterNode* n : nodes) {
    ojson object;
    object["kind"] = "PartialObjectMetadata";
    object["apiVersion"] = "meta.k8s.io/v1";
    object["metadata"] = nodeMetadata(*n);
    ojson row;
    // Cells are matched to columns by position alone, so this order must follow columnDefinitions;
    // a new column needs its cell at the same index.
    row["cells"] = {n->name,
                    n->ready ? "Ready" : "NotReady",
                    "<none>",
                    KubeAge(n->created, now),
                    withV(n->kubeVersion),
                    n->privateIP.empty() ? "<none>" : n->privateIP,
                    n->publicIP.empty() ? "<none>" : n->publicIP};
    row["object"] = std::move(object);
    rows.push_back(std::move(row));
  }
  j["rows"] = std::move(rows);
  return jsonReply(j);
}

KubeReply nodes(const KubeRequest& request, const MasterView& view, TimePoint now) {
  std::vector<const MasterNode*> chosen;
  // Four segments, as in api/v1/nodes/NAME, ask for one node; three ask for them all.
  const bool one = request.path.size() == 4;
  for (const MasterNode& n : view.nodes) {
    // The pointers refer to nodes inside `view`, so they are good only while the view lives and
    // its vector does not change.
    if (!one || n.name == request.path[3]) chosen.push_back(&n);
  }
  // Tested before the form of the reply is chosen, so a missing name is a 404 for table requests
  // too. A cluster without nodes is no error: it gives an empty list or table.
  if (one && chosen.empty()) {
    KubeReply r = KubeStatus(404, "NotFound", "nodes \"" + request.path[3] + "\" not found");
    // The reply is already text, so it is parsed again to add the details, which name the missing
    // node in a form clients can read without taking the message apart.
    ojson status = ojson::parse(r.body);
    status["details"] = {{"name", request.path[3]}, {"kind", "nodes"}};
    r.body = DumpJSON(status);
    return r;
  }
  if (wantsTable(request.accept)) return nodeTable(chosen, now);
  // front() is valid here because an empty choice for a named node has already returned.
  if (one) return jsonReply(node(*chosen.front()));
  ojson items = ojson::array();
  for (const MasterNode* n : chosen) items.push_back(node(*n));
  ojson j;
  j["kind"] = "NodeList";
  j["apiVersion"] = "v1";
  j["metadata"] = {{"resourceVersion", "1"}};
  j["items"] = std::move(items);
  return jsonReply(j);
}

}  // namespace

KubeReply KubeStatus(int status, const std::string& reason, const std::string& message) {
  ojson j;
  j["kind"] = "Status";
  j["apiVersion"] = "v1";
  j["metadata"] = ojson::object();
  j["status"] = "Failure";
  j["message"] = message;
  j["reason"] = reason;
  j["code"] = status;
  return {status, DumpJSON(j), "application/json"};
}

std::string KubeAge(TimePoint created, TimePoint now) {
  // The units get coarser with age: 119 seconds is "119s", 120 is "2m", 450 is "7m30s" and 600 is
  // "10m". Then 179 minutes is "179m", 180 is "3h", and 48 hours is "2d". Each division drops the
  // remainder, so 71 hours is still "2d".
  const long long s = std::chrono::duration_cast<std::chrono::seconds>(now - created).count();
  // A creation time later than `now` shows as zero instead of a negative age.
  if (s < 0) return "0s";
  if (s < 120) return std::to_string(s) + "s";
  const long long m = s / 60;
  if (m < 10) return std::to_string(m) + "m" + (s % 60 == 0 ? "" : std::to_string(s % 60) + "s");
  if (m < 180) return std::to_string(m) + "m";
  const long long h = m / 60;
  if (h < 48) return std::to_string(h) + "h";
  return std::to_string(h / 24) + "d";
}

KubeReply KubeAPI(const KubeRequest& request, const MasterLookup& master, TimePoint now) {
  if (master.access == MasterAccess::kUnknownCluster) {
    return KubeStatus(404, "NotFound", "the server could not find the requested resource");
  }
  // Access is settled before the path is looked at, so a refused token gets 401 even for a path
  // that does not exist.
  if (master.access == MasterAccess::kRefused)
    return KubeStatus(401, "Unauthorized", "Unauthorized");

  const std::vector<std::string>& p = request.path;
  auto is = [&](std::initializer_list<std::string_view> want) {
    // The sizes are compared first because this form of std::equal takes the second range's length
    // on trust and would read past its end.
    return p.size() == want.size() && std::equal(p.begin(), p.end(), want.begin());
  };
  const bool isNodes =
      (p.size() == 3 || p.size() == 4) && p[0] == "api" && p[1] == "v1" && p[2] == "nodes";
  const bool known = is({"version"}) || is({"api"}) || is({"api", "v1"}) || is({"apis"}) || isNodes;
  if (!known)
    return KubeStatus(404, "NotFound", "the server could not find the requested resource");
  // Checked after the path: a POST to /version is a 405, while a POST to an unknown path stays a
  // 404.
  if (request.method != "GET") {
    return KubeStatus(405, "MethodNotAllowed",
                      "the server does not allow this method on the requested resource");
  }
  if (is({"version"})) return version(master.view.kubeVersion);
  if (is({"api"})) return apiVersions();
  if (is({"api", "v1"})) return coreResources();
  if (is({"apis"})) return apiGroups();
  // Only the node paths are left at this point, which is what lets nodes() tell its two cases
  // apart by the segment count alone.
  return nodes(request, master.view, now);
}

}  // namespace kelvane::sim
