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

// Every getter of both files.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual std::string APIEndpoint() = 0;
  virtual std::string APIVersion() = 0;
  virtual models::Account Account() = 0;
  virtual std::string AuthenticationEndpoint() = 0;
  virtual std::string CLIInfoEndpoint() = 0;
  virtual bool CheckCLIVersionDisabled() = 0;
  virtual std::string ColorEnabled() = 0;
  virtual std::string DopplerEndpoint() = 0;
  virtual int HTTPTimeout() = 0;
  virtual bool HasAPIEndpoint() = 0;
  virtual bool HasAccount() = 0;
  virtual bool HasOrganization() = 0;
  virtual bool HasSpace() = 0;
  virtual std::string IAMRefreshToken() = 0;
  virtual std::string IAMToken() = 0;
  virtual bool IsLoggedIn() = 0;
  virtual bool IsSSLDisabled() = 0;
  virtual std::string Locale() = 0;
  virtual std::string LoggregatorEndpoint() = 0;
  virtual std::string MinCFCLIVersion() = 0;
  virtual std::string MinRecommendedCFCLIVersion() = 0;
  virtual models::OrganizationFields OrganizationFields() = 0;
  // The first entry whose name equals `name` regardless of letter case.
  virtual std::optional<models::PluginRepo> PluginRepo(std::string_view name) = 0;
  virtual std::vector<models::PluginRepo> PluginRepos() = 0;
  virtual std::string Region() = 0;
  virtual std::string RoutingAPIEndpoint() = 0;
  virtual std::string SSHOAuthClient() = 0;
  virtual models::SpaceFields SpaceFields() = 0;
  virtual std::string Trace() = 0;
  virtual std::string UAAEndpoint() = 0;
  virtual std::string UAARefreshToken() = 0;
  virtual std::string UAAToken() = 0;
  virtual bool UsageStatsDisabled() = 0;
  virtual std::string UserEmail() = 0;
  virtual std::string UserGUID() = 0;
  virtual std::string Username() = 0;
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
  // Empties the API endpoint (Cloud Foundry file), then the region (host file).
  virtual void ClearAPIInfo() = 0;
  // Reads the Cloud Foundry file again on its next use.
  virtual void ReloadCF() = 0;
  // Reads both files again on their next use: another process may have
  // changed them since.
  virtual void Reload() = 0;
  virtual void SetAPIEndpoint(const std::string& v) = 0;
  virtual void SetAPIVersion(const std::string& v) = 0;
  virtual void SetAccount(const models::Account& v) = 0;
  virtual void SetAuthenticationEndpoint(const std::string& v) = 0;
  virtual void SetCLIInfoEndpoint(const std::string& v) = 0;
  virtual void SetCheckCLIVersionDisabled(bool v) = 0;
  virtual void SetColorEnabled(const std::string& v) = 0;
  virtual void SetDopplerEndpoint(const std::string& v) = 0;
  virtual void SetHTTPTimeout(int v) = 0;
  virtual void SetIAMRefreshToken(const std::string& v) = 0;
  virtual void SetIAMToken(const std::string& v) = 0;
  virtual void SetLocale(const std::string& v) = 0;
  virtual void SetLoggregatorEndpoint(const std::string& v) = 0;
  virtual void SetMinCFCLIVersion(const std::string& v) = 0;
  virtual void SetMinRecommendedCFCLIVersion(const std::string& v) = 0;
  virtual void SetOrganizationFields(const models::OrganizationFields& v) = 0;
  // Appends; duplicates are not looked for.
  virtual void SetPluginRepo(const models::PluginRepo& v) = 0;
  virtual void SetRegion(const std::string& v) = 0;
  virtual void SetRoutingAPIEndpoint(const std::string& v) = 0;
  virtual void SetSSHOAuthClient(const std::string& v) = 0;
  virtual void SetSSLDisabled(bool v) = 0;
  virtual void SetSpaceFields(const models::SpaceFields& v) = 0;
  virtual void SetTrace(const std::string& v) = 0;
  virtual void SetUAAEndpoint(const std::string& v) = 0;
  virtual void SetUAARefreshToken(const std::string& v) = 0;
  virtual void SetUAAToken(const std::string& v) = 0;
  virtual void SetUsageStatsDisabled(bool v) = 0;
  // Removes the first entry whose name equals `name` regardless of letter
  // case; the file is written also when none does.
  virtual void UnSetPluginRepo(std::string_view name) = 0;
};

// The Cloud Foundry file's side of the reader.
class CFConfigReadWriter {
 public:
  virtual ~CFConfigReadWriter() = default;
  virtual std::string APIEndpoint() = 0;
  virtual std::string APIVersion() = 0;
  virtual std::string AuthenticationEndpoint() = 0;
  virtual std::string ColorEnabled() = 0;
  virtual std::string DopplerEndpoint() = 0;
  virtual bool HasAPIEndpoint() = 0;
  virtual bool HasOrganization() = 0;
  virtual bool HasSpace() = 0;
  virtual bool IsLoggedIn() = 0;
  virtual bool IsSSLDisabled() = 0;
  virtual std::string Locale() = 0;
  virtual std::string LoggregatorEndpoint() = 0;
  virtual std::string MinCFCLIVersion() = 0;
  virtual std::string MinRecommendedCFCLIVersion() = 0;
  virtual models::OrganizationFields OrganizationFields() = 0;
  virtual void ReloadCF() = 0;
  virtual std::string RoutingAPIEndpoint() = 0;
  virtual std::string SSHOAuthClient() = 0;
  virtual void SetAPIEndpoint(const std::string& v) = 0;
  virtual void SetAPIVersion(const std::string& v) = 0;
  virtual void SetAuthenticationEndpoint(const std::string& v) = 0;
  virtual void SetColorEnabled(const std::string& v) = 0;
  virtual void SetDopplerEndpoint(const std::string& v) = 0;
  virtual void SetLocale(const std::string& v) = 0;
  virtual void SetLoggregatorEndpoint(const std::string& v) = 0;
  virtual void SetMinCFCLIVersion(const std::string& v) = 0;
  virtual void SetMinRecommendedCFCLIVersion(const std::string& v) = 0;
  virtual void SetOrganizationFields(const models::OrganizationFields& v) = 0;
  virtual void SetRoutingAPIEndpoint(const std::string& v) = 0;
  virtual void SetSSHOAuthClient(const std::string& v) = 0;
  virtual void SetSSLDisabled(bool v) = 0;
  virtual void SetSpaceFields(const models::SpaceFields& v) = 0;
  virtual void SetTrace(const std::string& v) = 0;
  virtual void SetUAAEndpoint(const std::string& v) = 0;
  virtual void SetUAARefreshToken(const std::string& v) = 0;
  virtual void SetUAAToken(const std::string& v) = 0;
  virtual models::SpaceFields SpaceFields() = 0;
  virtual std::string Trace() = 0;
  virtual std::string UAAEndpoint() = 0;
  virtual std::string UAARefreshToken() = 0;
  virtual std::string UAAToken() = 0;
  virtual std::string UserEmail() = 0;
  virtual std::string UserGUID() = 0;
  virtual std::string Username() = 0;
};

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
