// The plug-in's settings file, read through the settings store with every
// typed getter on every key it holds, then changed and written back. The
// store sits on an in-memory file so that a run costs no disk access.

#include <memory>

#include "fuzz_support.h"
#include "nimbara-cli-sdk/plugin/plugin_config.h"
#include "nimbara-cli-sdk/plugin/run_failure.h"

namespace {

using nbsdk::configuration::Persistable;

class MemoryFile : public nbsdk::configuration::Persistor {
 public:
  explicit MemoryFile(std::string text) : text_(std::move(text)) {}
  nbsdk::MaybeError Load(Persistable& target) override { return target.DecodeJSON(text_); }
  nbsdk::MaybeError Save(const Persistable& source) override {
    auto text = source.EncodeJSON();
    if (!text.Ok()) return text.Err();
    text_ = *text;
    return std::nullopt;
  }
  bool Exists() const override { return true; }
  const std::string& Contents() const { return text_; }

 private:
  std::string text_;
};

void ReadEveryWay(nbsdk::plugin::pluginConfigImpl& settings, const std::string& key) {
  (void)settings.Exists(key);
  (void)settings.Get(key);
  (void)settings.GetBool(key);
  (void)settings.GetBoolWithDefault(key, true);
  (void)settings.GetFloat(key);
  (void)settings.GetFloatSlice(key);
  (void)settings.GetFloatWithDefault(key, 1.5);
  (void)settings.GetInt(key);
  (void)settings.GetIntSlice(key);
  (void)settings.GetIntWithDefault(key, 7);
  (void)settings.GetString(key);
  (void)settings.GetStringMap(key);
  (void)settings.GetStringMapString(key);
  (void)settings.GetStringSlice(key);
  (void)settings.GetStringWithDefault(key, "default");
  (void)settings.GetWithDefault(key, nlohmann::json::array());
  (void)settings.GetSlice(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(kelvane::fuzz::Text(data, size));

  nbsdk::plugin::pluginConfigImpl::settingsMap parsed;
  const bool readable = !parsed.DecodeJSON(text) && parsed.values.is_object();

  auto file = std::make_shared<MemoryFile>(text);
  nbsdk::plugin::pluginConfigImpl settings(file);
  try {
    ReadEveryWay(settings, "absent");
    if (readable) {
      size_t n = 0;
      for (const auto& [key, value] : parsed.values.items()) {
        if (++n > 32) break;
        ReadEveryWay(settings, key);
      }
    }
    if (!settings.Set("LatestVersion", "1.2.3")) {
      // The store wrote its whole map; the next run must be able to read it.
      nbsdk::plugin::pluginConfigImpl::settingsMap back;
      if (back.DecodeJSON(file->Contents()) || !back.values.is_object())
        kelvane::fuzz::Fail("written settings do not read back");
    }
  } catch (const nbsdk::plugin::RunFailure&) {
    // An unreadable settings file ends the run with a message: the intended way.
  }
  return 0;
}
