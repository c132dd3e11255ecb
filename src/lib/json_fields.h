#pragma once

// Decoding helpers for the records that cross the wire. A record decodes from
// a JSON object (or null, which leaves it as it is); keys it does not list are
// ignored, missing keys and nulls leave the field's zero value, and a value of
// the wrong JSON type fails the whole decoding with a DecodeError.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvane::lib {

class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "object", "array", "string", "number", "bool" or "null".
const char* JSONKind(const nlohmann::json& j);

// Throws unless `j` is an object or null. Returns false for null.
bool ExpectObject(const nlohmann::json& j, const char* record);

// Each reads `key` of the object `j` into `out` when present and not null.
void ReadField(const nlohmann::json& j, const char* key, std::string& out, const char* record);
void ReadField(const nlohmann::json& j, const char* key, int64_t& out, const char* record);
void ReadField(const nlohmann::json& j, const char* key, bool& out, const char* record);
void ReadField(const nlohmann::json& j, const char* key, std::vector<std::string>& out,
               const char* record);

// Throws the DecodeError for a value of the wrong JSON type in `record.key`.
[[noreturn]] void FieldMismatch(const nlohmann::json& value, const char* record, const char* key,
                                const char* want);

// Reads a nested record through its from_json when present and not null.
// `type` names the nested record in the error text.
template <class T>
void ReadRecord(const nlohmann::json& j, const char* key, T& out, const char* record,
                const char* type) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  if (!it->is_object()) FieldMismatch(*it, record, key, type);
  from_json(*it, out);
}

// A JSON array of records: null gives an empty list, a null element the
// record's zero value, anything but an array fails. `type` names the list in
// the error text, e.g. "[]Cluster".
template <class T>
void ReadList(const nlohmann::json& j, std::vector<T>& out, const char* type) {
  if (j.is_null()) {
    out.clear();
    return;
  }
  if (!j.is_array())
    throw DecodeError(std::string("cannot unmarshal ") + JSONKind(j) + " into a value of type " +
                      type);
  std::vector<T> values;
  values.reserve(j.size());
  for (const auto& element : j) {
    T value{};
    from_json(element, value);
    values.push_back(std::move(value));
  }
  out = std::move(values);
}

}  // namespace kelvane::lib
