/*
 * Holds a plug-in's settings as one JSON object in memory and mirrors it to disk through a
 * persistor. Each operation takes mu_, shared for reads and exclusive for changes, then passes
 * ensureLoaded before touching data_; a change ends with save. The typed getters all go through
 * Get, which hands back a copy, so conversion runs with no lock held. The convert functions return
 * nothing on a mismatch, and the getters turn that into a default or an empty container plus a
 * TypeError.
 */
#include "nimbara-cli-sdk/plugin/plugin_config.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "nimbara-cli-sdk/common/strfmt/strfmt.h"
#include "nimbara-cli-sdk/plugin/run_failure.h"

namespace nbsdk::plugin {

using nlohmann::json;

std::string TypeError::Message() const {
  return strfmt::Sprintf("plugin config: %s - unable to convert value to type %s.", Key,
                         ExpectedType);
}

namespace convert {
namespace {

// Shortest text that reads back as the same double, never with an exponent.
std::string formatNumber(double d) {
  char buf[512];  // the longest fixed form of a double is a little over 300 digits
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (ec != std::errc()) return json(d).dump();
  return std::string(buf, end);
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is above every base parseInt uses, so its single test against the base rejects foreign
  // characters as well as digits too large for it.
  return 99;
}

// Optional sign; base 16 after 0x or 0X, base 8 after a leading 0, else 10.
std::optional<int> parseInt(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // The bare text 0 has size one and stays decimal. 010 gives 8, 0x1F gives 31, and 09 fails
  // because 9 is no octal digit.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // The negative side reaches one further: with a 32-bit int, -2147483648 is accepted but
  // 2147483648 is not.
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  long long n = 0;
  for (char c : s) {
    int d = digitValue(c);
    if (d >= base) return std::nullopt;
    n = n * base + d;
    // Tested after each digit, so n is within the limit before the next multiplication and the
    // long long cannot overflow, however long the text.
    if (n > limit) return std::nullopt;
  }
  return static_cast<int>(negative ? -n : n);
}

// A decimal floating-point text: sign, fraction, exponent, inf, infinity, nan.
std::optional<double> parseFloat(std::string_view s) {
  // from_chars takes a minus but no plus, so one plus is dropped here. Before a second sign it
  // stays, which makes +-5 fail instead of reading as -5.
  if (s.size() >= 2 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  if (s.empty() || s.find('(') != std::string_view::npos) return std::nullopt;
  double d = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
  if (ptr != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too small to hold is zero (or nearly); too large is out of range.
    std::string copy(s);
    // from_chars leaves d untouched and does not say which end was passed. strtod does: 1e-400
    // comes back as zero and is kept, 1e400 as infinity and is refused. The copy supplies the
    // terminating null a string_view may lack.
    d = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(d)) return std::nullopt;
    return d;
  }
  if (ec != std::errc()) return std::nullopt;
  return d;
}

bool oneOf(std::string_view s, std::initializer_list<std::string_view> options) {
  for (auto o : options) {
    if (s == o) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> ToString(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return formatNumber(v.get<double>());
  return std::nullopt;
}

// Only the listed spellings count, so "yes" fails. A JSON number fails too, even 1, while the
// string "1" is true.
std::optional<bool> ToBool(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  if (oneOf(s, {"1", "t", "T", "TRUE", "true", "True"})) return true;
  if (oneOf(s, {"0", "f", "F", "FALSE", "false", "False"})) return false;
  return std::nullopt;
}

std::optional<int> ToInt(const json& v) {
  if (v.is_number()) {
    double d = std::trunc(v.get<double>());
    // Truncation goes towards zero, so 3.9 gives 3 and -3.9 gives -3. The range is tested on the
    // double because casting one that does not fit an int is undefined.
    if (d < static_cast<double>(INT_MIN) || d > static_cast<double>(INT_MAX)) return std::nullopt;
    return static_cast<int>(d);
  }
  if (v.is_string()) return parseInt(v.get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<double> ToFloat(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return parseFloat(v.get_ref<const std::string&>());
  return std::nullopt;
}

}  // namespace convert

namespace {

// An absent value gives the default without an error. A value that does not convert gives the
// default too, but with err set, so only err tells the two apart.
template <class T, class Conv>
Converted<T> scalar(const std::optional<json>& v, const std::string& key, T def,
                    const char* type_name, Conv conv) {
  if (!v) return {std::move(def), std::nullopt};
  if (auto got = conv(*v)) return {std::move(*got), std::nullopt};
  return {std::move(def), TypeError{key, type_name}};
}

// All or nothing: read as ints, [1, "2"] gives 1 and 2, while [1, "x"] gives an empty list and the
// error, dropping the 1 already converted. A lone scalar is not wrapped into a list.
template <class T, class Conv>
Converted<std::vector<T>> slice(const std::optional<json>& v, const std::string& key,
                                const char* type_name, Conv conv) {
  if (!v) return {{}, std::nullopt};
  if (!v->is_array()) return {{}, TypeError{key, type_name}};
  std::vector<T> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    auto got = conv(item);
    if (!got) return {{}, TypeError{key, type_name}};
    out.push_back(std::move(*got));
  }
  return {std::move(out), std::nullopt};
}

}  // namespace

MaybeError pluginConfigImpl::settingsMap::DecodeJSON(std::string_view text) {
  auto doc = configuration::ParseJSON<json>(text);
  if (!doc) return doc.Err();
  // A file holding null has no settings in it; it reads and writes as "{}".
  if (doc->is_null()) return std::nullopt;
  if (!doc->is_object()) {
    return Error(std::string("cannot decode ") + doc->type_name() + " into a map of settings");
  }
  // Merges key by key, so entries already in values stay unless the text names them too.
  for (auto& [key, value] : doc->items()) values[key] = std::move(value);
  return std::nullopt;
}

Result<std::string> pluginConfigImpl::settingsMap::EncodeJSON() const {
  return configuration::IndentJSON(values);
}

pluginConfigImpl::pluginConfigImpl(std::shared_ptr<configuration::Persistor> persistor)
    : persistor_(std::move(persistor)) {}

// Call with mu_ held and before any access to data_. Readers hold mu_ only shared, so several may
// arrive together; onceMu_ lets one of them load while the rest wait for the result.
void pluginConfigImpl::ensureLoaded() {
  std::lock_guard once(onceMu_);
  if (!loaded_) {
    // Set before the load, so a failed load is not tried again; later calls raise the message kept
    // in loadFailure_.
    loaded_ = true;
    MaybeError err = persistor_->Load(data_);
    // A missing file is no failure by itself: the still empty map is written to create it, and
    // only a failed write leaves an error.
    if (err && err->Kind() == ErrorKind::NotExist) err = persistor_->Save(data_);
    if (err) loadFailure_ = err->Message();
  }
  // The store never answers from, or writes over, a file it could not read.
  if (loadFailure_) RaiseFailure(*loadFailure_);
}

MaybeError pluginConfigImpl::save() {
  if (auto err = persistor_->Save(data_)) {
    return Error(strfmt::Sprintf("unable to save plugin config: %v", err->Message()));
  }
  return std::nullopt;
}

std::optional<json> pluginConfigImpl::Get(const std::string& key) {
  std::shared_lock lock(mu_);
  ensureLoaded();
  auto it = data_.values.find(key);
  // A stored null counts as absent, so the typed getters answer it with their default and no
  // error.
  if (it == data_.values.end() || it->is_null()) return std::nullopt;
  return *it;
}

json pluginConfigImpl::GetWithDefault(const std::string& key, json def) {
  auto v = Get(key);
  return v ? std::move(*v) : std::move(def);
}

bool pluginConfigImpl::Exists(const std::string& key) {
  return Get(key).has_value();
}

MaybeError pluginConfigImpl::Set(const std::string& key, json value) {
  std::unique_lock lock(mu_);
  ensureLoaded();
  // Storing null keeps the key in the map and the file, although Get and Exists then report it
  // absent; Erase takes the key out.
  data_.values[key] = std::move(value);
  return save();
}

MaybeError pluginConfigImpl::Erase(const std::string& key) {
  std::unique_lock lock(mu_);
  ensureLoaded();
  data_.values.erase(key);
  return save();
}

Converted<std::string> pluginConfigImpl::GetStringWithDefault(const std::string& key,
                                                              std::string def) {
  return scalar(Get(key), key, std::move(def), "string", convert::ToString);
}
Converted<bool> pluginConfigImpl::GetBoolWithDefault(const std::string& key, bool def) {
  return scalar(Get(key), key, def, "bool", convert::ToBool);
}
Converted<int> pluginConfigImpl::GetIntWithDefault(const std::string& key, int def) {
  return scalar(Get(key), key, def, "int", convert::ToInt);
}
Converted<double> pluginConfigImpl::GetFloatWithDefault(const std::string& key, double def) {
  return scalar(Get(key), key, def, "float64", convert::ToFloat);
}
Converted<std::string> pluginConfigImpl::GetString(const std::string& key) {
  return GetStringWithDefault(key, "");
}
Converted<bool> pluginConfigImpl::GetBool(const std::string& key) {
  return GetBoolWithDefault(key, false);
}
Converted<int> pluginConfigImpl::GetInt(const std::string& key) {
  return GetIntWithDefault(key, 0);
}
Converted<double> pluginConfigImpl::GetFloat(const std::string& key) {
  return GetFloatWithDefault(key, 0);
}

// Items are passed on unconverted, nulls and mixed types included, so only a value that is not an
// array gives an error.
Converted<std::vector<json>> pluginConfigImpl::GetSlice(const std::string& key) {
  return slice<json>(Get(key), key, "[]interface{}",
                     [](const json& item) { return std::optional<json>(item); });
}
Converted<std::vector<std::string>> pluginConfigImpl::GetStringSlice(const std::string& key) {
  return slice<std::string>(Get(key), key, "[]string", convert::ToString);
}
Converted<std::vector<int>> pluginConfigImpl::GetIntSlice(const std::string& key) {
  return slice<int>(Get(key), key, "[]int", convert::ToInt);
}
Converted<std::vector<double>> pluginConfigImpl::GetFloatSlice(const std::string& key) {
  return slice<double>(Get(key), key, "[]float64", convert::ToFloat);
}

Converted<json::object_t> pluginConfigImpl::GetStringMap(const std::string& key) {
  auto v = Get(key);
  if (!v) return {{}, std::nullopt};
  if (!v->is_object()) return {{}, TypeError{key, "map[string]interface{}"}};
  return {v->get<json::object_t>(), std::nullopt};
}

Converted<std::map<std::string, std::string>> pluginConfigImpl::GetStringMapString(
    const std::string& key) {
  auto v = Get(key);
  if (!v) return {{}, std::nullopt};
  if (!v->is_object()) return {{}, TypeError{key, "map[string]string"}};
  std::map<std::string, std::string> out;
  for (const auto& [k, item] : v->items()) {
    auto s = convert::ToString(item);
    // One member without a text form, such as null or a nested object, fails the whole map. The
    // error names the setting's key, not the member's.
    if (!s) return {{}, TypeError{key, "map[string]string"}};
    out.emplace(k, std::move(*s));
  }
  return {std::move(out), std::nullopt};
}

}  // namespace nbsdk::plugin
