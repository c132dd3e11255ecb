#include "nimbara-cli-sdk/nimbara/configuration/core_config/core_config.h"

#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <utility>

#include "nimbara-cli-sdk/nimbara/configuration/config_helpers/config_helpers.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/cf_config_data.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/iam_token_info.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/nb_config_data.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/record_codec.h"

namespace nbsdk::core_config {
namespace {

using configuration::Persistor;

// One file's record behind a read/write lock, loaded on first use.
template <class Record>
class recordStore {
 public:
  // Fills the record from the file. Sets `keep_file` when the file exists but
  // could not be read: it then must not be replaced by what we hold.
  using LoadStep = std::function<MaybeError(Persistor&, Record&, bool& keep_file)>;

  recordStore(std::shared_ptr<Persistor> persistor, ErrorHandler handler, Record initial,
              LoadStep load)
      : persistor_(std::move(persistor)),
        handler_(std::move(handler)),
        load_(std::move(load)),
        data_(std::move(initial)) {}

  // While the file could not be read, every read reports why: an earlier
  // report may have been caught by someone who could go on without the
  // file, and the caller now would otherwise take the little that was read
  // (often nothing: a logged-out user) for the file's content.
  template <class F>
  auto Read(F&& f) {
    std::shared_lock lock(mu_);
    MaybeError err = ensureLoaded();
    auto value = f(static_cast<const Record&>(data_));
    lock.unlock();
    report(err);
    return value;
  }

  // Forgets what was read, so that the next use reads the file again.
  void Reload(Record fresh) {
    std::unique_lock lock(mu_);
    std::lock_guard once(onceMu_);
    data_ = std::move(fresh);
    loaded_ = false;
    keepFile_ = false;
    unreadable_.reset();
  }

  // Every write saves the whole record, also when nothing changed; a failed
  // save keeps the change in memory.
  template <class F>
  void Write(F&& f) {
    std::unique_lock lock(mu_);
    MaybeError load_err = ensureLoaded();
    f(data_);
    MaybeError save_err;
    if (keepFile_) {
      load_err.reset();
      save_err = Error("configuration not saved, because it could not be loaded: " +
                       unreadable_->Message());
    } else {
      save_err = persistor_->Save(data_);
    }
    lock.unlock();
    report(load_err);
    report(save_err);
  }

 private:
  MaybeError ensureLoaded() {
    std::lock_guard once(onceMu_);
    if (loaded_) return unreadable_;
    loaded_ = true;
    MaybeError err = load_(*persistor_, data_, keepFile_);
    if (err && keepFile_) unreadable_ = err;
    return err;
  }

  void report(const MaybeError& err) const {
    if (err && handler_) handler_(*err);
  }

  std::shared_ptr<Persistor> persistor_;
  ErrorHandler handler_;
  LoadStep load_;
  std::shared_mutex mu_;
  std::mutex onceMu_;
  bool loaded_ = false;
  bool keepFile_ = false;
  MaybeError unreadable_;
  Record data_;
};

// One text claim of the UAA access token; empty when the token cannot be
// taken apart or the claim is missing or not a text.
std::string userClaim(const std::string& access_token, const char* claim) {
  auto claims = DecodeTokenClaims(access_token);
  if (!claims || !claims->is_object()) return "";
  auto it = claims->find(claim);
  if (it == claims->end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// The getter and setter of a FIELD entry of the host file's list
// (KELVANE_NB_CONFIG_ACCESSORS in core_config.h).
#define KELVANE_NB_FIELD(type, getter, setter, field)                  \
  type getter() {                                                      \
    return store_.Read([](const NBConfigData& d) { return d.field; }); \
  }                                                                    \
  void setter(SetterArg<type> v) {                                     \
    store_.Write([&](NBConfigData& d) { d.field = v; });               \
  }

// The host file.
class nbConfigRepository {
 public:
  nbConfigRepository(std::shared_ptr<Persistor> persistor, ErrorHandler handler)
      : store_(std::move(persistor), std::move(handler), NBConfigData{}, &loadHostFile) {}

  KELVANE_NB_CONFIG_ACCESSORS(KELVANE_NB_FIELD, KELVANE_CONFIG_NONE, KELVANE_CONFIG_NONE)

  // The list's PAIR and GETTER entries. CLIInfoEndpoint has a default, and
  // a new account drops the keys carried along from the old one.
  std::string CLIInfoEndpoint() {
    return store_.Read([](const NBConfigData& d) {
      return d.CLIInfoEndpoint.empty() ? std::string(kDefaultCLIInfoEndpoint) : d.CLIInfoEndpoint;
    });
  }
  void SetCLIInfoEndpoint(const std::string& v) {
    store_.Write([&](NBConfigData& d) { d.CLIInfoEndpoint = v; });
  }
  models::Account Account() {
    return store_.Read([](const NBConfigData& d) { return d.Account; });
  }
  void SetAccount(const models::Account& v) {
    store_.Write([&](NBConfigData& d) {
      d.Account = v;
      d.carried.account = nlohmann::ordered_json::object();
    });
  }
  bool HasAccount() {
    return store_.Read([](const NBConfigData& d) { return !d.Account.GUID.empty(); });
  }
  std::vector<models::PluginRepo> PluginRepos() {
    return store_.Read([](const NBConfigData& d) { return d.PluginRepos; });
  }

  std::optional<models::PluginRepo> PluginRepo(std::string_view name) {
    return store_.Read([name](const NBConfigData& d) -> std::optional<models::PluginRepo> {
      for (const auto& r : d.PluginRepos) {
        if (codec::EqualFold(r.Name, name)) return r;
      }
      return std::nullopt;
    });
  }
  void SetPluginRepo(const models::PluginRepo& v) {
    store_.Write([&](NBConfigData& d) {
      d.carried.pluginRepos.resize(d.PluginRepos.size());
      d.PluginRepos.push_back(v);
    });
  }
  void UnSetPluginRepo(std::string_view name) {
    store_.Write([&](NBConfigData& d) {
      for (size_t i = 0; i < d.PluginRepos.size(); ++i) {
        if (!codec::EqualFold(d.PluginRepos[i].Name, name)) continue;
        d.PluginRepos.erase(d.PluginRepos.begin() + static_cast<std::ptrdiff_t>(i));
        if (i < d.carried.pluginRepos.size()) {
          d.carried.pluginRepos.erase(d.carried.pluginRepos.begin() +
                                      static_cast<std::ptrdiff_t>(i));
        }
        return;
      }
    });
  }
  void ClearAPICache() {
    store_.Write([](NBConfigData& d) { d.Region.clear(); });
  }
  void Reload() { store_.Reload(NBConfigData{}); }
  void ClearSession() {
    store_.Write([](NBConfigData& d) {
      d.IAMToken.clear();
      d.IAMRefreshToken.clear();
      d.Account = {};
      d.carried.account = nlohmann::ordered_json::object();
    });
  }

 private:
  static MaybeError loadHostFile(Persistor& p, NBConfigData& d, bool& keep_file) {
    MaybeError err = p.Load(d);
    if (!err) return std::nullopt;
    if (err->Kind() == ErrorKind::NotExist) {
      d.PluginRepos = {{std::string(kNimbaraRepoName), std::string(kNimbaraRepoURL)}};
      return p.Save(d);
    }
    keep_file = true;
    return err;
  }

  recordStore<NBConfigData> store_;
};

#undef KELVANE_NB_FIELD

// The getter and setter of a FIELD entry of the Cloud Foundry file's list
// (KELVANE_CF_CONFIG_ACCESSORS in core_config.h).
#define KELVANE_CF_FIELD(type, getter, setter, field)           \
  type getter() override {                                      \
    return read([](const CFConfigData& d) { return d.field; }); \
  }                                                             \
  void setter(SetterArg<type> v) override {                     \
    write([&](CFConfigData& d) { d.field = v; });               \
  }

// The Cloud Foundry file, with the names the reader gives its operations.
class cfConfigAdapter : public CFConfigReadWriter {
 public:
  cfConfigAdapter(std::shared_ptr<Persistor> persistor, ErrorHandler handler)
      : persistor_(std::move(persistor)), handler_(std::move(handler)), store_(newStore()) {}

  KELVANE_CF_CONFIG_ACCESSORS(KELVANE_CF_FIELD, KELVANE_CONFIG_NONE, KELVANE_CONFIG_NONE)

  // The list's PAIR and GETTER entries. A file without a Doppler endpoint
  // gives the Loggregator one with "loggregator" made "doppler"; a new
  // organisation or space drops what belonged to the old one.
  std::string DopplerEndpoint() override {
    return read([](const CFConfigData& d) {
      if (!d.DopplerEndPoint.empty()) return d.DopplerEndPoint;
      std::string log = d.LoggregatorEndPoint;
      if (auto at = log.find("loggregator"); at != std::string::npos) {
        log.replace(at, std::string_view("loggregator").size(), "doppler");
      }
      return log;
    });
  }
  void SetDopplerEndpoint(const std::string& v) override {
    write([&](CFConfigData& d) { d.DopplerEndPoint = v; });
  }
  models::OrganizationFields OrganizationFields() override {
    return read([](const CFConfigData& d) { return d.OrganizationFields; });
  }
  void SetOrganizationFields(const models::OrganizationFields& v) override {
    write([&](CFConfigData& d) {
      d.ClearOrganization();
      d.OrganizationFields = v;
    });
  }
  models::SpaceFields SpaceFields() override {
    return read([](const CFConfigData& d) { return d.SpaceFields; });
  }
  void SetSpaceFields(const models::SpaceFields& v) override {
    write([&](CFConfigData& d) {
      d.ClearSpace();
      d.SpaceFields = v;
    });
  }
  bool HasAPIEndpoint() override {
    return read([](const CFConfigData& d) { return !d.APIVersion.empty() && !d.Target.empty(); });
  }
  bool HasOrganization() override {
    return read([](const CFConfigData& d) {
      return !d.OrganizationFields.GUID.empty() && !d.OrganizationFields.Name.empty();
    });
  }
  bool HasSpace() override {
    return read([](const CFConfigData& d) {
      return !d.SpaceFields.GUID.empty() && !d.SpaceFields.Name.empty();
    });
  }
  bool IsLoggedIn() override {
    return read([](const CFConfigData& d) { return !d.AccessToken.empty(); });
  }
  std::string UserEmail() override { return userClaim(UAAToken(), "email"); }
  std::string UserGUID() override { return userClaim(UAAToken(), "user_id"); }
  std::string Username() override { return userClaim(UAAToken(), "user_name"); }

  void ReloadCF() override {
    auto fresh = newStore();
    std::lock_guard lock(storeMu_);
    store_ = std::move(fresh);
  }
  // Logs the Cloud Foundry side out.
  void ClearSession() {
    write([](CFConfigData& d) {
      d.AccessToken.clear();
      d.RefreshToken.clear();
      d.ClearOrganization();
      d.ClearSpace();
    });
  }

 private:
  using Store = recordStore<CFConfigData>;

  std::shared_ptr<Store> newStore() {
    CFConfigData initial;
    if (!persistor_->Exists()) {
      initial.PluginRepos = {{std::string(kCFCommunityRepoName), std::string(kCFCommunityRepoURL)}};
    }
    return std::make_shared<Store>(
        persistor_, handler_, std::move(initial),
        [](Persistor& p, CFConfigData& d, bool& keep_file) {
          // The store creates a missing file itself; an error about a file
          // that is there means it could not be used.
          MaybeError err = p.Load(d);
          keep_file = err && (err->Kind() == ErrorKind::Permission || p.Exists());
          return err;
        });
  }
  std::shared_ptr<Store> current() {
    std::lock_guard lock(storeMu_);
    return store_;
  }
  template <class F>
  std::invoke_result_t<F, const CFConfigData&> read(F&& f) {
    return current()->Read(std::forward<F>(f));
  }
  template <class F>
  void write(F&& f) {
    current()->Write(std::forward<F>(f));
  }

  std::shared_ptr<Persistor> persistor_;
  ErrorHandler handler_;
  std::mutex storeMu_;
  std::shared_ptr<Store> store_;
};

#undef KELVANE_CF_FIELD

// The forwards of the lists' entries (core_config.h): each call goes to the
// class of its file, cf_ or nb_.
#define KELVANE_TO_CF_GETTER(type, getter, ...) \
  type getter() override {                      \
    return cf_->getter();                       \
  }
#define KELVANE_TO_CF_BOTH(type, getter, setter, ...) \
  KELVANE_TO_CF_GETTER(type, getter)                  \
  void setter(SetterArg<type> v) override {           \
    cf_->setter(v);                                   \
  }
#define KELVANE_TO_NB_GETTER(type, getter, ...) \
  type getter() override {                      \
    return nb_->getter();                       \
  }
#define KELVANE_TO_NB_BOTH(type, getter, setter, ...) \
  KELVANE_TO_NB_GETTER(type, getter)                  \
  void setter(SetterArg<type> v) override {           \
    nb_->setter(v);                                   \
  }

// The reader over both files.
class configRepository : public ReadWriter {
 public:
  configRepository(std::shared_ptr<cfConfigAdapter> cf, std::unique_ptr<nbConfigRepository> nb)
      : cf_(std::move(cf)), nb_(std::move(nb)) {}

  KELVANE_CF_CONFIG_ACCESSORS(KELVANE_TO_CF_BOTH, KELVANE_TO_CF_BOTH, KELVANE_TO_CF_GETTER)
  KELVANE_NB_CONFIG_ACCESSORS(KELVANE_TO_NB_BOTH, KELVANE_TO_NB_BOTH, KELVANE_TO_NB_GETTER)

  std::optional<models::PluginRepo> PluginRepo(std::string_view name) override {
    return nb_->PluginRepo(name);
  }
  void SetPluginRepo(const models::PluginRepo& v) override { nb_->SetPluginRepo(v); }
  void UnSetPluginRepo(std::string_view name) override { nb_->UnSetPluginRepo(name); }
  void ClearSession() override {
    // The Cloud Foundry side first; no operation holds both sides' locks.
    cf_->ClearSession();
    nb_->ClearSession();
  }
  void ClearAPIInfo() override {
    cf_->SetAPIEndpoint("");
    nb_->ClearAPICache();
  }
  void ReloadCF() override { cf_->ReloadCF(); }
  void Reload() override {
    cf_->ReloadCF();
    nb_->Reload();
  }

 private:
  std::shared_ptr<cfConfigAdapter> cf_;
  std::unique_ptr<nbConfigRepository> nb_;
};

#undef KELVANE_TO_CF_GETTER
#undef KELVANE_TO_CF_BOTH
#undef KELVANE_TO_NB_GETTER
#undef KELVANE_TO_NB_BOTH

}  // namespace

std::shared_ptr<ReadWriter> NewCoreConfig(ErrorHandler handler) {
  return NewCoreConfigFromPath(config_helpers::CFConfigFilePath(), config_helpers::ConfigFilePath(),
                               std::move(handler));
}

std::shared_ptr<ReadWriter> NewCoreConfigFromPath(const std::string& cf_config_path,
                                                  const std::string& nb_config_path,
                                                  ErrorHandler handler) {
  return NewCoreConfigFromPersistor(
      std::make_shared<configuration::CFConfigPersistor>(cf_config_path),
      std::make_shared<configuration::DiskPersistor>(nb_config_path), std::move(handler));
}

std::shared_ptr<ReadWriter> NewCoreConfigFromPersistor(
    std::shared_ptr<configuration::Persistor> cf_persistor,
    std::shared_ptr<configuration::Persistor> nb_persistor, ErrorHandler handler) {
  auto cf = std::make_shared<cfConfigAdapter>(std::move(cf_persistor), handler);
  auto nb = std::make_unique<nbConfigRepository>(std::move(nb_persistor), std::move(handler));
  return std::make_shared<configRepository>(std::move(cf), std::move(nb));
}

std::string HostLocale() {
  return NewCoreConfig([](const Error&) {})->Locale();
}

}  // namespace nbsdk::core_config
