#pragma once

// The host configuration reader: the user's login state from the host CLI's
// two files, the host file (region, IAM tokens, account, plug-in
// repositories) and the Cloud Foundry file (endpoints, UAA tokens,
// organisation and space, locale, trace and colour settings).
//
// Each file is loaded once, on the first operation that needs it, and written
// back whole on every change. Getters and setters return no errors: load and
// save failures go to the error handler given at creation, which is called
// after the operation has released its lock (so it may raise the run's
// failure). A file that exists but could not be read or decoded is never
// overwritten, the Cloud Foundry file included: every later read reports the
// load's error again, later changes stay in memory and the handler hears why
// they were not saved. Only a missing file is created from the defaults.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/nimbara/configuration/persistor.h"
#include "nimbara-cli-sdk/nimbara/models/account.h"
#include "nimbara-cli-sdk/nimbara/models/organization.h"
#include "nimbara-cli-sdk/nimbara/models/plugin_repo.h"
#include "nimbara-cli-sdk/nimbara/models/space.h"

namespace nbsdk::core_config {

using ErrorHandler = std::function<void(const Error&)>;

// The host file's repository entry for a new file.
inline constexpr std::string_view kNimbaraRepoName = "Nimbara";
inline constexpr std::string_view kNimbaraRepoURL = "https://plugins.nimbara.cloud";
// The Cloud Foundry file's repository entry for a new file.
inline constexpr std::string_view kCFCommunityRepoName = "CF-Community";
inline constexpr std::string_view kCFCommunityRepoURL = "https://plugins.cloudfoundry.org";
// What CLIInfoEndpoint gives while the host file has none.
inline constexpr std::string_view kDefaultCLIInfoEndpoint = "https://clis.nimbara.cloud/info";

// The getters and setters of both files, each named once here, one list a
// file: the interfaces below declare them from these lists, and
// core_config.cpp makes from them the file classes' plain accessors and the
// forwards that send each call to the class of its file. An entry is one of
//   FIELD(type, Getter, Setter, field): Getter() returns the record's member
//     `field`; Setter(v) assigns it and writes the file;
//   PAIR(type, Getter, Setter): a getter and a setter that do more than
//     that, written by hand in the file's class;
//   GETTER(type, Getter): a getter with no setter, written by hand there.
// Offering one more member of a record as a getter and a setter takes one
// FIELD line here.

// The Cloud Foundry file: record CFConfigData, class cfConfigAdapter.
#define KELVANE_CF_CONFIG_ACCESSORS(FIELD, PAIR, GETTER)                                       \
  FIELD(std::string, APIEndpoint, SetAPIEndpoint, Target)                                      \
  FIELD(std::string, APIVersion, SetAPIVersion, APIVersion)                                    \
  FIELD(std::string, AuthenticationEndpoint, SetAuthenticationEndpoint, AuthorizationEndpoint) \
  FIELD(std::string, ColorEnabled, SetColorEnabled, ColorEnabled)                              \
  FIELD(bool, IsSSLDisabled, SetSSLDisabled, SSLDisabled)                                      \
  FIELD(std::string, Locale, SetLocale, Locale)                                                \
  FIELD(std::string, LoggregatorEndpoint, SetLoggregatorEndpoint, LoggregatorEndPoint)         \
  FIELD(std::string, MinCFCLIVersion, SetMinCFCLIVersion, MinCLIVersion)                       \
  FIELD(std::string, MinRecommendedCFCLIVersion, SetMinRecommendedCFCLIVersion,                \
        MinRecommendedCLIVersion)                                                              \
  FIELD(std::string, RoutingAPIEndpoint, SetRoutingAPIEndpoint, RoutingAPIEndpoint)            \
  FIELD(std::string, SSHOAuthClient, SetSSHOAuthClient, SSHOAuthClient)                        \
  FIELD(std::string, Trace, SetTrace, Trace)                                                   \
  FIELD(std::string, UAAEndpoint, SetUAAEndpoint, UaaEndpoint)                                 \
  FIELD(std::string, UAARefreshToken, SetUAARefreshToken, RefreshToken)                        \
  FIELD(std::string, UAAToken, SetUAAToken, AccessToken)                                       \
  PAIR(std::string, DopplerEndpoint, SetDopplerEndpoint)                                       \
  PAIR(models::OrganizationFields, OrganizationFields, SetOrganizationFields)                  \
  PAIR(models::SpaceFields, SpaceFields, SetSpaceFields)                                       \
  GETTER(bool, HasAPIEndpoint)                                                                 \
  GETTER(bool, HasOrganization)                                                                \
  GETTER(bool, HasSpace)                                                                       \
  GETTER(bool, IsLoggedIn)                                                                     \
  GETTER(std::string, UserEmail)                                                               \
  GETTER(std::string, UserGUID)                                                                \
  GETTER(std::string, Username)

// The host file: record NBConfigData, class nbConfigRepository.
#define KELVANE_NB_CONFIG_ACCESSORS(FIELD, PAIR, GETTER)                                    \
  FIELD(std::string, Region, SetRegion, Region)                                             \
  FIELD(std::string, IAMToken, SetIAMToken, IAMToken)                                       \
  FIELD(std::string, IAMRefreshToken, SetIAMRefreshToken, IAMRefreshToken)                  \
  FIELD(int, HTTPTimeout, SetHTTPTimeout, HTTPTimeout)                                      \
  FIELD(bool, CheckCLIVersionDisabled, SetCheckCLIVersionDisabled, CheckCLIVersionDisabled) \
  FIELD(bool, UsageStatsDisabled, SetUsageStatsDisabled, UsageStatsDisabled)                \
  PAIR(std::string, CLIInfoEndpoint, SetCLIInfoEndpoint)                                    \
  PAIR(models::Account, Account, SetAccount)                                                \
  GETTER(bool, HasAccount)                                                                  \
  GETTER(std::vector<models::PluginRepo>, PluginRepos)

// How the lists' setters take their value: numbers and flags by copy, the
// rest by const reference (int v, bool v, const std::string& v).
template <class T>
using SetterArg = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

// What an entry declares in the interfaces; the trailing arguments that a
// declaration does not need are dropped.
#define KELVANE_CONFIG_DECLARE_GETTER(type, getter, ...) virtual type getter() = 0;
#define KELVANE_CONFIG_DECLARE_SETTER(type, getter, setter, ...) \
  virtual void setter(SetterArg<type> v) = 0;
#define KELVANE_CONFIG_DECLARE_BOTH(type, getter, setter, ...) \
  KELVANE_CONFIG_DECLARE_GETTER(type, getter)                  \
  KELVANE_CONFIG_DECLARE_SETTER(type, getter, setter)
// For the entries of a kind that a use of a list leaves out.
#define KELVANE_CONFIG_NONE(...)

// Every getter of both files.
class Reader {
 public:
  virtual ~Reader() = default;
  KELVANE_CF_CONFIG_ACCESSORS(KELVANE_CONFIG_DECLARE_GETTER, KELVANE_CONFIG_DECLARE_GETTER,
                              KELVANE_CONFIG_DECLARE_GETTER)
  KELVANE_NB_CONFIG_ACCESSORS(KELVANE_CONFIG_DECLARE_GETTER, KELVANE_CONFIG_DECLARE_GETTER,
                              KELVANE_CONFIG_DECLARE_GETTER)
  // The first entry whose name equals `name` regardless of letter case.
  virtual std::optional<models::PluginRepo> PluginRepo(std::string_view name) = 0;
};

class SessionClearer {
 public:
  virtual ~SessionClearer() = default;
  // Logs out: the UAA tokens, organisation and space (Cloud Foundry file),
  // then the IAM tokens and the account (host file).
  virtual void ClearSession() = 0;
};

class ReadWriter : public Reader, public SessionClearer {
 public:
  // Every setter of both files.
  KELVANE_CF_CONFIG_ACCESSORS(KELVANE_CONFIG_DECLARE_SETTER, KELVANE_CONFIG_DECLARE_SETTER,
                              KELVANE_CONFIG_NONE)
  KELVANE_NB_CONFIG_ACCESSORS(KELVANE_CONFIG_DECLARE_SETTER, KELVANE_CONFIG_DECLARE_SETTER,
                              KELVANE_CONFIG_NONE)
  // Appends; duplicates are not looked for.
  virtual void SetPluginRepo(const models::PluginRepo& v) = 0;
  // Removes the first entry whose name equals `name` regardless of letter
  // case; the file is written also when none does.
  virtual void UnSetPluginRepo(std::string_view name) = 0;
  // Empties the API endpoint (Cloud Foundry file), then the region (host file).
  virtual void ClearAPIInfo() = 0;
  // Reads the Cloud Foundry file again on its next use.
  virtual void ReloadCF() = 0;
  // Reads both files again on their next use: another process may have
  // changed them since.
  virtual void Reload() = 0;
};

// The Cloud Foundry file's side of the reader.
class CFConfigReadWriter {
 public:
  virtual ~CFConfigReadWriter() = default;
  KELVANE_CF_CONFIG_ACCESSORS(KELVANE_CONFIG_DECLARE_BOTH, KELVANE_CONFIG_DECLARE_BOTH,
                              KELVANE_CONFIG_DECLARE_GETTER)
  virtual void ReloadCF() = 0;
};

#undef KELVANE_CONFIG_DECLARE_GETTER
#undef KELVANE_CONFIG_DECLARE_SETTER
#undef KELVANE_CONFIG_DECLARE_BOTH

// Over the files at their usual places (config_helpers). No file is read here.
std::shared_ptr<ReadWriter> NewCoreConfig(ErrorHandler handler);
std::shared_ptr<ReadWriter> NewCoreConfigFromPath(const std::string& cf_config_path,
                                                  const std::string& nb_config_path,
                                                  ErrorHandler handler);
std::shared_ptr<ReadWriter> NewCoreConfigFromPersistor(
    std::shared_ptr<configuration::Persistor> cf_persistor,
    std::shared_ptr<configuration::Persistor> nb_persistor, ErrorHandler handler);

// The locale the user chose in the host CLI, read through a reader of its
// own that ignores every error; empty when none was chosen or the file cannot
// be read. Whether it names a translation bundle is the caller's question.
std::string HostLocale();

}  // namespace nbsdk::core_config
