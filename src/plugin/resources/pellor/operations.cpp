// The service operations: each names a method and a path, and leaves the
// token check, the headers, the sending and the error texts to makeRequest.

#include "lib/json_fields.h"
#include "nimbara-cli-sdk/common/rest/piped_writer.h"
#include "plugin/resources/pellor/list_decoder.h"
#include "plugin/resources/pellor/pellor.h"

namespace kelvane::resources::pellor {
namespace {

using nbsdk::rest::Target;

// The data centre list: texts only, null meaning none.
struct TextList {
  std::vector<std::string> values;
};
void from_json(const nlohmann::json& j, TextList& list) {
  if (j.is_null()) {
    list.values.clear();
    return;
  }
  if (!j.is_array())
    throw lib::DecodeError(std::string("cannot unmarshal ") + lib::JSONKind(j) +
                           " into a value of type []string");
  list.values.clear();
  list.values.reserve(j.size());
  for (const auto& v : j) {
    if (v.is_null()) {
      list.values.emplace_back();
    } else if (v.is_string()) {
      list.values.push_back(v.get<std::string>());
    } else {
      throw lib::DecodeError(std::string("cannot unmarshal ") + lib::JSONKind(v) +
                             " into a value of type string");
    }
  }
}

// A reply that must be a JSON text (or null); its value is not used.
struct JSONText {
  std::string value;
};
void from_json(const nlohmann::json& j, JSONText& t) {
  if (j.is_null()) return;
  if (!j.is_string())
    throw lib::DecodeError(std::string("cannot unmarshal ") + lib::JSONKind(j) +
                           " into a value of type string");
  t.value = j.get<std::string>();
}

std::string clusterPath(const std::string& cluster) {
  return "/clusters/" + PathSegment(cluster);
}

// Lists of flat records are decoded as they arrive, each record handed to
// `each`; a long list on a thread of its own, while the rest arrives.
template <FlatRecord T>
nbsdk::MaybeError eachRecord(PellorEndpoint& e, const std::string& path, const char* type,
                             const std::function<void(const T&)>& each) {
  RecordStream<T> decoder(each, type);
  nbsdk::rest::PipedWriter pipe(decoder);
  nbsdk::MaybeError err = e.makeRequest("GET", path, std::nullopt, Target::Stream(pipe), [&] {
    if (nbsdk::MaybeError failed = pipe.Drain()) return failed;
    return decoder.Finish();
  });
  // A reply that failed may have left bytes with the thread; they are
  // written before the decoder goes, and what `each` threw is thrown here.
  // The error, if any, is the request's already.
  (void)pipe.Drain();
  return err;
}

// Lists can be long; they are decoded element by element.
template <class List>
nbsdk::Result<List> fetchList(PellorEndpoint& e, const std::string& path, const char* type) {
  using T = typename List::value_type;
  List list;
  if constexpr (FlatRecord<T>) {
    if (nbsdk::MaybeError err = eachRecord<T>(e, path, type,
                                              [&](const T& record) { list.push_back(record); }))
      return *err;
  } else {
    ListDecoder<T> decoder(list, type);
    if (nbsdk::MaybeError err = e.makeRequest("GET", path, std::nullopt, Target::Stream(decoder),
                                              [&] { return decoder.Finish(); }))
      return *err;
  }
  return list;
}

template <class T>
nbsdk::Result<T> fetch(PellorEndpoint& e, const std::string& path) {
  T value{};
  if (nbsdk::MaybeError err = e.makeRequest("GET", path, std::nullopt, Target::JSON(value)))
    return *err;
  return value;
}

}  // namespace

nbsdk::Result<std::vector<lib::Cluster>> PellorEndpoint::GetAllClusters() {
  return fetchList<std::vector<lib::Cluster>>(*this, "/clusters", "[]Cluster");
}

nbsdk::MaybeError PellorEndpoint::EachCluster(const std::function<void(const lib::Cluster&)>& each) {
  return eachRecord<lib::Cluster>(*this, "/clusters", "[]Cluster", each);
}

nbsdk::Result<lib::Cluster> PellorEndpoint::GetCluster(const std::string& cluster) {
  return fetch<lib::Cluster>(*this, clusterPath(cluster));
}

nbsdk::MaybeError PellorEndpoint::CreateCluster(const lib::ClusterConfig& config) {
  // The service answers with the new cluster; nothing here needs it, but a
  // success without a JSON body is still a failure.
  nlohmann::json discarded;
  return makeRequest("POST", "/clusters", config.JSON(), Target::JSON(discarded));
}

nbsdk::MaybeError PellorEndpoint::RemoveCluster(const std::string& cluster) {
  return makeRequest("DELETE", clusterPath(cluster), std::nullopt);
}

nbsdk::Result<std::vector<lib::Worker>> PellorEndpoint::GetClusterWorkers(
    const std::string& cluster) {
  return fetchList<std::vector<lib::Worker>>(*this, clusterPath(cluster) + "/workers", "[]Worker");
}

nbsdk::MaybeError PellorEndpoint::EachClusterWorker(
    const std::string& cluster, const std::function<void(const lib::Worker&)>& each) {
  return eachRecord<lib::Worker>(*this, clusterPath(cluster) + "/workers", "[]Worker", each);
}

nbsdk::MaybeError PellorEndpoint::AddClusterWorkers(const std::string& cluster, int64_t count) {
  const lib::Command add{"add", count};
  return makeRequest("POST", clusterPath(cluster) + "/workers", add.JSON());
}

nbsdk::Result<lib::Worker> PellorEndpoint::GetWorker(const std::string& worker) {
  return fetch<lib::Worker>(*this, "/workers/" + PathSegment(worker));
}

nbsdk::MaybeError PellorEndpoint::UpdateClusterWorker(const std::string& cluster,
                                                      const std::string& worker,
                                                      const lib::Command& command) {
  return makeRequest("PUT", clusterPath(cluster) + "/workers/" + PathSegment(worker),
                     command.JSON());
}

nbsdk::MaybeError PellorEndpoint::RemoveClusterWorker(const std::string& cluster,
                                                      const std::string& worker) {
  return makeRequest("DELETE", clusterPath(cluster) + "/workers/" + PathSegment(worker),
                     std::nullopt);
}

nbsdk::MaybeError PellorEndpoint::AddClusterSubnet(const std::string& cluster,
                                                   const std::string& subnet) {
  return makeRequest("PUT", clusterPath(cluster) + "/subnets/" + PathSegment(subnet), std::nullopt);
}

nbsdk::Result<lib::ServiceBindResponse> PellorEndpoint::BindServiceToNamespace(
    const std::string& cluster, const std::string& namespaceID, const std::string& instance) {
  const lib::ServiceBindRequest bind{SpaceID, instance, namespaceID};
  lib::ServiceBindResponse bound;
  if (nbsdk::MaybeError err =
          makeRequest("POST", clusterPath(cluster) + "/services", bind.JSON(), Target::JSON(bound)))
    return *err;
  return bound;
}

nbsdk::MaybeError PellorEndpoint::RegisterWebhook(const std::string& cluster,
                                                  const lib::ClusterWebhook& webhook) {
  JSONText discarded;
  return makeRequest("POST", clusterPath(cluster) + "/webhooks", webhook.JSON(),
                     Target::JSON(discarded));
}

nbsdk::Result<std::vector<std::string>> PellorEndpoint::GetDataCenters() {
  nbsdk::Result<TextList> list = fetch<TextList>(*this, "/datacenters");
  if (!list) return list.Err();
  return std::move(list->values);
}

nbsdk::Result<lib::MachineTypes> PellorEndpoint::GetDataCenterMachineTypes(
    const std::string& dataCenter) {
  return fetchList<lib::MachineTypes>(
      *this, "/datacenters/" + PathSegment(dataCenter) + "/machine-types", "MachineTypes");
}

nbsdk::Result<std::vector<lib::VLAN>> PellorEndpoint::GetDataCenterVLANs(
    const std::string& dataCenter) {
  return fetchList<std::vector<lib::VLAN>>(
      *this, "/datacenters/" + PathSegment(dataCenter) + "/vlans", "[]VLAN");
}

nbsdk::Result<std::vector<lib::Subnet>> PellorEndpoint::GetSubnets() {
  return fetchList<std::vector<lib::Subnet>>(*this, "/subnets", "[]Subnet");
}

// The infrastructure credentials travel in this client's headers, not in a
// body.
nbsdk::MaybeError PellorEndpoint::SetCredentials() {
  return makeRequest("POST", "/credentials", std::nullopt);
}

nbsdk::MaybeError PellorEndpoint::UnsetCredentials() {
  return makeRequest("DELETE", "/credentials", std::nullopt);
}

}  // namespace kelvane::resources::pellor
