#pragma once

// Decoding helpers for the host's configuration records. The host CLI writes
// these files, so they follow its reading rules: keys match fields without
// regard to letter case, a null leaves the field alone, a key that matches no
// field is kept aside (the caller writes it back), and a value of the wrong
// type is an error that does not stop the other keys from being read.

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/nimbara/models/account.h"
#include "nimbara-cli-sdk/nimbara/models/organization.h"
#include "nimbara-cli-sdk/nimbara/models/plugin_repo.h"
#include "nimbara-cli-sdk/nimbara/models/space.h"

namespace nbsdk::core_config::codec {

using ojson = nlohmann::ordered_json;

bool EqualFold(std::string_view a, std::string_view b);

// Index of the name the key matches regardless of ASCII letter case; -1 when none.
int MatchField(std::string_view key, std::initializer_list<std::string_view> names);

// Keeps the first type mismatch and lets decoding go on.
class Decoder {
 public:
  void String(const ojson& v, std::string& out, std::string_view field);
  void Bool(const ojson& v, bool& out, std::string_view field);
  void Int(const ojson& v, int& out, std::string_view field) { integer(v, out, field); }
  void Int64(const ojson& v, int64_t& out, std::string_view field) { integer(v, out, field); }
  void Uint(const ojson& v, unsigned& out, std::string_view field) { integer(v, out, field); }
  // A number kept as its text.
  void Number(const ojson& v, std::string& out, std::string_view field);
  // True when v is an object to read; a null is skipped; anything else is a mismatch.
  bool Object(const ojson& v, std::string_view field);
  // True when v is an array to read; a null clears `cleared` (a null list
  // reads as empty); anything else is a mismatch.
  template <class List>
  bool Array(const ojson& v, List& cleared, std::string_view field) {
    if (v.is_null()) {
      cleared.clear();
      return false;
    }
    if (v.is_array()) return true;
    mismatch(field, v, "array");
    return false;
  }
  // The top level of a file: an object, or null (which fills nothing).
  bool TopLevel(const ojson& v);

  void Account(const ojson& v, models::Account& out, ojson& extra, std::string_view field);
  void PluginRepos(const ojson& v, std::vector<models::PluginRepo>& out, std::vector<ojson>& extra,
                   std::string_view field);

  const MaybeError& Err() const { return err_; }

 private:
  template <class T>
  void integer(const ojson& v, T& out, std::string_view field) {
    if (v.is_null()) return;
    if (v.is_number_unsigned()) {
      uint64_t u = v.get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<T>::max())) {
        out = static_cast<T>(u);
        return;
      }
    } else if (v.is_number_integer()) {
      int64_t i = v.get<int64_t>();
      if (i >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
          (i < 0 ||
           static_cast<uint64_t>(i) <= static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
        out = static_cast<T>(i);
        return;
      }
    }
    mismatch(field, v, std::numeric_limits<T>::is_signed ? "integer" : "unsigned integer");
  }
  void mismatch(std::string_view field, const ojson& v, std::string_view want);

  MaybeError err_;
};

// Writers: the known keys in their order, then the kept ones in theirs.
ojson EncodeAccount(const models::Account& a, const ojson& extra);
ojson EncodePluginRepos(const std::vector<models::PluginRepo>& repos,
                        const std::vector<ojson>& extra);
void AppendKept(ojson& out, const ojson& kept);

}  // namespace nbsdk::core_config::codec
