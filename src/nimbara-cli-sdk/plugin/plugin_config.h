#pragma once

// The plugin settings store: the plug-in's own key/value file, config.json in
// its plug-in directory. Loaded on first use, written back whole (keys in byte
// order) after every change, never re-read within the run.

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/nimbara/configuration/persistor.h"

namespace nbsdk::plugin {

// A stored value that does not convert to the type a getter asks for.
struct TypeError {
  std::string Key;
  std::string ExpectedType;  // "string", "bool", "int", "[]string", ...

  // "plugin config: <key> - unable to convert value to type <type>."
  std::string Message() const;
  nbsdk::Error ToError() const { return nbsdk::Error(Message()); }
};

// A getter's answer: the converted value, or the default (an empty list or
// map for those getters) together with the TypeError.
template <class T>
struct Converted {
  T value;
  std::optional<TypeError> err;
};

// Every operation runs the store's load step first. When the settings file
// exists but cannot be read or is not a JSON object, that step raises the
// run's failure (the file is left as it is), on the first operation and on
// every later one.
class PluginConfig {
 public:
  virtual ~PluginConfig() = default;
  // Removes the key (if there) and writes the file.
  virtual MaybeError Erase(const std::string& key) = 0;
  // False for an absent key and for one holding null.
  virtual bool Exists(const std::string& key) = 0;
  // The stored value; nothing when absent or null.
  virtual std::optional<nlohmann::json> Get(const std::string& key) = 0;
  virtual Converted<bool> GetBool(const std::string& key) = 0;
  virtual Converted<bool> GetBoolWithDefault(const std::string& key, bool def) = 0;
  virtual Converted<double> GetFloat(const std::string& key) = 0;
  virtual Converted<std::vector<double>> GetFloatSlice(const std::string& key) = 0;
  virtual Converted<double> GetFloatWithDefault(const std::string& key, double def) = 0;
  virtual Converted<int> GetInt(const std::string& key) = 0;
  virtual Converted<std::vector<int>> GetIntSlice(const std::string& key) = 0;
  virtual Converted<int> GetIntWithDefault(const std::string& key, int def) = 0;
  virtual Converted<std::string> GetString(const std::string& key) = 0;
  virtual Converted<nlohmann::json::object_t> GetStringMap(const std::string& key) = 0;
  virtual Converted<std::map<std::string, std::string>> GetStringMapString(
      const std::string& key) = 0;
  virtual Converted<std::vector<std::string>> GetStringSlice(const std::string& key) = 0;
  virtual Converted<std::string> GetStringWithDefault(const std::string& key, std::string def) = 0;
  virtual nlohmann::json GetWithDefault(const std::string& key, nlohmann::json def) = 0;
  // Stores the value and writes the file; a failed write keeps the value in
  // memory for the next successful one.
  virtual MaybeError Set(const std::string& key, nlohmann::json value) = 0;
};

class pluginConfigImpl : public PluginConfig {
 public:
  explicit pluginConfigImpl(std::shared_ptr<configuration::Persistor> persistor);

  MaybeError Erase(const std::string& key) override;
  bool Exists(const std::string& key) override;
  std::optional<nlohmann::json> Get(const std::string& key) override;
  Converted<bool> GetBool(const std::string& key) override;
  Converted<bool> GetBoolWithDefault(const std::string& key, bool def) override;
  Converted<double> GetFloat(const std::string& key) override;
  Converted<std::vector<double>> GetFloatSlice(const std::string& key) override;
  Converted<double> GetFloatWithDefault(const std::string& key, double def) override;
  Converted<int> GetInt(const std::string& key) override;
  Converted<std::vector<int>> GetIntSlice(const std::string& key) override;
  Converted<int> GetIntWithDefault(const std::string& key, int def) override;
  Converted<std::string> GetString(const std::string& key) override;
  Converted<nlohmann::json::object_t> GetStringMap(const std::string& key) override;
  Converted<std::map<std::string, std::string>> GetStringMapString(const std::string& key) override;
  Converted<std::vector<std::string>> GetStringSlice(const std::string& key) override;
  Converted<std::string> GetStringWithDefault(const std::string& key, std::string def) override;
  nlohmann::json GetWithDefault(const std::string& key, nlohmann::json def) override;
  MaybeError Set(const std::string& key, nlohmann::json value) override;

  Converted<std::vector<nlohmann::json>> GetSlice(const std::string& key);

  // The settings map as the file store sees it.
  struct settingsMap : configuration::Persistable {
    nlohmann::json values = nlohmann::json::object();
    MaybeError DecodeJSON(std::string_view text) override;
    Result<std::string> EncodeJSON() const override;
  };

 private:
  void ensureLoaded();
  MaybeError save();

  std::mutex onceMu_;
  bool loaded_ = false;
  std::optional<std::string> loadFailure_;
  std::shared_mutex mu_;
  settingsMap data_;
  std::shared_ptr<configuration::Persistor> persistor_;
};

// The conversion rules of the typed getters, on a present value; nothing when
// the value does not convert.
namespace convert {
std::optional<std::string> ToString(const nlohmann::json& v);
std::optional<bool> ToBool(const nlohmann::json& v);
std::optional<int> ToInt(const nlohmann::json& v);
std::optional<double> ToFloat(const nlohmann::json& v);
}  // namespace convert

}  // namespace nbsdk::plugin
