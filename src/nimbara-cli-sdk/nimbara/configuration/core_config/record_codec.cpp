/*
 * Reads JSON values into typed fields and writes the account and repository objects back. A
 * Decoder is used for one pass over a document: its readers leave the target alone on a bad value
 * and record the first mismatch, which the caller fetches with Err at the end. Keys without a
 * field go into side objects, which the Encode functions append after the known keys.
 */
#include "nimbara-cli-sdk/nimbara/configuration/core_config/record_codec.h"

#include "nimbara-cli-sdk/common/json_depth/json_depth.h"

namespace nbsdk::core_config::codec {
namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only numbers show their value; a string appears just as its type, so its content stays out of
// the error message.
std::string describe(const ojson& v) {
  return v.is_number() ? "number " + v.dump() : std::string(v.type_name());
}

}  // namespace

bool EqualFold(std::string_view a, std::string_view b) {
  // Equal lengths are also what keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

int MatchField(std::string_view key, std::initializer_list<std::string_view> names) {
  int i = 0;
  for (std::string_view n : names) {
    if (EqualFold(key, n)) return i;
    ++i;
  }
  return -1;
}

void Decoder::mismatch(std::string_view field, const ojson& v, std::string_view want) {
  // Later mismatches are dropped, so the message names the first bad value in document order.
  if (err_) return;
  err_ = Error("cannot decode " + describe(v) + " into field \"" + std::string(field) +
               "\" of type " + std::string(want));
}

void Decoder::String(const ojson& v, std::string& out, std::string_view field) {
  if (v.is_null()) return;
  if (v.is_string()) {
    out = v.get<std::string>();
    return;
  }
  mismatch(field, v, "string");
}

void Decoder::Bool(const ojson& v, bool& out, std::string_view field) {
  if (v.is_null()) return;
  if (v.is_boolean()) {
    out = v.get<bool>();
    return;
  }
  mismatch(field, v, "boolean");
}

void Decoder::Number(const ojson& v, std::string& out, std::string_view field) {
  if (v.is_null()) return;
  if (v.is_number()) {
    // This is the library's own rendering: 1.50 in the file becomes "1.5". A number given as a
    // string keeps its spelling below.
    out = v.dump();
    return;
  }
  if (v.is_string()) {
    // A number written as a string is accepted when the string is one.
    const auto& s = v.get_ref<const std::string&>();
    auto parsed = json_depth::Parse<ojson>(s, false);
    // The parser skips blanks around a value, so " 12" would count as a number without the checks
    // on both ends.
    if (!parsed.is_discarded() && parsed.is_number() && !s.empty() && s.front() != ' ' &&
        s.back() != ' ') {
      out = s;
      return;
    }
  }
  mismatch(field, v, "number");
}

// False covers both null and a wrong type; only the latter sets the error.
bool Decoder::Object(const ojson& v, std::string_view field) {
  if (v.is_null()) return false;
  if (v.is_object()) return true;
  mismatch(field, v, "object");
  return false;
}

bool Decoder::TopLevel(const ojson& v) {
  if (v.is_null()) return false;
  if (v.is_object()) return true;
  if (!err_) err_ = Error("cannot decode " + describe(v) + " into a configuration record");
  return false;
}

void Decoder::Account(const ojson& v, models::Account& out, ojson& extra, std::string_view field) {
  if (!Object(v, field)) return;
  // Reached only for an object, so a null or mistyped account keeps the earlier fields and extra
  // keys.
  extra = ojson::object();
  for (const auto& [key, value] : v.items()) {
    switch (MatchField(key, {"GUID", "Name"})) {
      case 0:
        String(value, out.GUID, "GUID");
        break;
      case 1:
        String(value, out.Name, "Name");
        break;
      default:
        extra[key] = value;
    }
  }
}

void Decoder::PluginRepos(const ojson& v, std::vector<models::PluginRepo>& out,
                          std::vector<ojson>& extra, std::string_view field) {
  if (!Array(v, out, field)) {
    // Array has already emptied out for a null; extra must follow, since the two lists are paired
    // by index. A wrong type leaves both untouched.
    if (v.is_null()) extra.clear();
    return;
  }
  out.clear();
  extra.clear();
  for (const auto& item : v) {
    models::PluginRepo repo;
    ojson kept = ojson::object();
    if (Object(item, field)) {
      for (const auto& [key, value] : item.items()) {
        switch (MatchField(key, {"Name", "URL"})) {
          case 0:
            String(value, repo.Name, "Name");
            break;
          case 1:
            String(value, repo.URL, "URL");
            break;
          default:
            kept[key] = value;
        }
      }
    }
    // A null or mistyped item still adds an empty entry to both lists. [{"name":"a","x":1}, null]
    // gives two repos, with kept objects {"x":1} and {}.
    out.push_back(std::move(repo));
    extra.push_back(std::move(kept));
  }
}

void AppendKept(ojson& out, const ojson& kept) {
  if (!kept.is_object()) return;
  for (const auto& [key, value] : kept.items()) {
    // A key already written wins over a kept one, so kept data cannot overwrite a field's current
    // value.
    if (!out.contains(key)) out[key] = value;
  }
}

ojson EncodeAccount(const models::Account& a, const ojson& extra) {
  ojson out = ojson::object();
  out["GUID"] = a.GUID;
  out["Name"] = a.Name;
  AppendKept(out, extra);
  return out;
}

ojson EncodePluginRepos(const std::vector<models::PluginRepo>& repos,
                        const std::vector<ojson>& extra) {
  ojson out = ojson::array();
  for (size_t i = 0; i < repos.size(); ++i) {
    ojson r = ojson::object();
    r["Name"] = repos[i].Name;
    r["URL"] = repos[i].URL;
    // Entries added to repos after decoding may have no partner in extra and get only the two
    // known keys. Code that removes or reorders repos must do the same to extra, or kept keys land
    // on another entry.
    if (i < extra.size()) AppendKept(r, extra[i]);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace nbsdk::core_config::codec
