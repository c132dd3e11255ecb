/*
 * Builds and takes apart the wire formats the simulator tests deal in: Basic credentials, JWT
 * claims, zip archives and JSON error replies. ReadZip and ErrorReply record a GoogleTest failure
 * on unusable input and return an empty value, so the calling test keeps running. Claims records
 * none: an undecodable payload gives an empty object, and decoded text that is not JSON throws.
 */
#include "sim_fixture.h"

#include <zip.h>

#include "sim/jwt.h"

namespace kelvane::sim::testing {

std::string SimTest::BasicAuth(const std::string& id, const std::string& secret) {
  std::string encoded = Base64URLEncode(id + ":" + secret);
  // HTTP Basic uses the standard Base64 alphabet with padding, so the URL-safe characters are
  // swapped back and '=' fills the last group: 11 characters gain one.
  for (char& c : encoded) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (encoded.size() % 4 != 0) encoded += '=';
  return "Basic " + encoded;
}

nlohmann::json SimTest::Claims(const std::string& token) {
  std::string jwt = token;
  if (const auto blank = jwt.find(' '); blank != std::string::npos) jwt = jwt.substr(blank + 1);
  const auto first = jwt.find('.');
  const auto second = jwt.find('.', first + 1);
  const auto payload = Base64URLDecode(jwt.substr(first + 1, second - first - 1));
  if (!payload) return nlohmann::json::object();
  return nlohmann::json::parse(*payload);
}

std::map<std::string, ZipEntry> ReadZip(const std::string& bytes) {
  std::map<std::string, ZipEntry> out;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  // On success the archive takes over the source; on failure the source is still the caller's,
  // hence the separate free below.
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  if (archive == nullptr) {
    if (source) zip_source_free(source);
    ADD_FAILURE() << "not a zip archive";
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_index(archive, index, 0, &stat);
    ZipEntry e;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, index, 0, &system, &attributes);
    // The Unix mode sits in the upper 16 bits: 0x81ED0000 gives 0100755, a regular file with
    // rwxr-xr-x.
    e.mode = static_cast<mode_t>(attributes >> 16);
    e.content.resize(stat.size);
    if (zip_file_t* f = zip_fopen_index(archive, index, 0)) {
      zip_fread(f, e.content.data(), stat.size);
      zip_fclose(f);
    }
    out[stat.name] = e;
  }
  zip_discard(archive);
  return out;
}

nlohmann::json ErrorReply(const httplib::Result& r, int status) {
  if (!r) {
    ADD_FAILURE() << "no reply";
    return nlohmann::json::object();
  }
  EXPECT_EQ(r->status, status) << r->body;
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  auto j = nlohmann::json::parse(r->body, nullptr, false);
  if (!j.is_object()) {
    ADD_FAILURE() << "not a JSON object: " << r->body;
    return nlohmann::json::object();
  }
  // Exactly the four keys, in the service's order.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"code", "description", "incidentID", "type"}));
  // A parsed object lists its keys sorted, so the raw text has to show that incidentID comes
  // first.
  EXPECT_EQ(r->body.rfind("{\"incidentID\":", 0), 0u) << r->body;
  EXPECT_FALSE(j.value("incidentID", "").empty());
  EXPECT_FALSE(j.value("description", "").empty());
  return j;
}

}  // namespace kelvane::sim::testing
