/*
 * Reads typed fields out of a JSON object for the from_json functions of records. A missing or
 * null key leaves the target as it was, so defaults set beforehand survive, and a value of the
 * wrong kind throws a DecodeError naming record, key and wanted type. Callers run ExpectObject
 * first and stop when it returns false, which means the whole value was null.
 */
#include "lib/json_fields.h"

#include <cmath>
#include <limits>

namespace kelvane::lib {
namespace {

[[noreturn]] void Mismatch(const nlohmann::json& value, const char* record, const char* key,
                           const char* want) {
  throw DecodeError(std::string("cannot unmarshal ") + JSONKind(value) + " into field " + record +
                    "." + key + " of type " + want);
}

}  // namespace

void FieldMismatch(const nlohmann::json& value, const char* record, const char* key,
                   const char* want) {
  Mismatch(value, record, key, want);
}

const char* JSONKind(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::object:
      return "object";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::boolean:
      return "bool";
    case nlohmann::json::value_t::null:
      return "null";
    // Signed, unsigned and floating-point values share this one name.
    default:
      return "number";
  }
}

bool ExpectObject(const nlohmann::json& j, const char* record) {
  if (j.is_null()) return false;
  if (!j.is_object())
    throw DecodeError(std::string("cannot unmarshal ") + JSONKind(j) + " into a value of type " +
                      record);
  return true;
}

void ReadField(const nlohmann::json& j, const char* key, std::string& out, const char* record) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  if (!it->is_string()) Mismatch(*it, record, key, "string");
  out = it->get<std::string>();
}

void ReadField(const nlohmann::json& j, const char* key, int64_t& out, const char* record) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  if (it->is_number_integer()) {
    if (it->is_number_unsigned() &&
        it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      Mismatch(*it, record, key, "int");
    out = it->get<int64_t>();
    return;
  }
  if (it->is_number_float()) {
    // A number with a fraction or exponent does not fit an integer field.
    double d = it->get<double>();
    // Whole values pass however they were written: 1e3 is stored as 1000, while 1.5 throws. The
    // size limit keeps the cast below within int64_t, where it is defined.
    if (std::trunc(d) != d || std::fabs(d) > 9.2e18) Mismatch(*it, record, key, "int");
    out = static_cast<int64_t>(d);
    return;
  }
  Mismatch(*it, record, key, "int");
}

void ReadField(const nlohmann::json& j, const char* key, bool& out, const char* record) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  if (!it->is_boolean()) Mismatch(*it, record, key, "bool");
  out = it->get<bool>();
}

void ReadField(const nlohmann::json& j, const char* key, std::vector<std::string>& out,
               const char* record) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  if (!it->is_array()) Mismatch(*it, record, key, "[]string");
  // Filled apart from out, so a bad element throws with out unchanged and a good list replaces the
  // old content. A null element becomes an empty text: ["a", null] gives "a" and "".
  std::vector<std::string> values;
  values.reserve(it->size());
  for (const auto& v : *it) {
    if (v.is_null()) {
      values.emplace_back();
      continue;
    }
    if (!v.is_string()) Mismatch(v, record, key, "string");
    values.push_back(v.get<std::string>());
  }
  out = std::move(values);
}

}  // namespace kelvane::lib
