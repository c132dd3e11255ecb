#pragma once

#include <cstdint>
#include <string>

namespace nbsdk::models {

// The quota of an organisation. The file's "total_reserved_route_ports" has
// no counterpart here: nothing reads it, the configuration store carries it.
struct QuotaFields {
  std::string GUID;
  std::string Name;
  int64_t MemoryLimitInMB = 0;
  int64_t InstanceMemoryLimitInMB = 0;
  int RoutesLimit = 0;
  int ServicesLimit = 0;
  bool NonBasicServicesAllowed = false;
  int AppInstanceLimit = 0;

  friend bool operator==(const QuotaFields&, const QuotaFields&) = default;
};

struct OrganizationFields {
  std::string GUID;
  std::string Name;
  QuotaFields QuotaDefinition;

  friend bool operator==(const OrganizationFields&, const OrganizationFields&) = default;
};

}  // namespace nbsdk::models
