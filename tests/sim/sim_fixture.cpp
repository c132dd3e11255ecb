#include "sim_fixture.h"

#include "sim/jwt.h"

namespace kelvane::sim::testing {

std::string SimTest::BasicAuth(const std::string& id, const std::string& secret) {
  std::string encoded = Base64URLEncode(id + ":" + secret);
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
  EXPECT_EQ(r->body.rfind("{\"incidentID\":", 0), 0u) << r->body;
  EXPECT_FALSE(j.value("incidentID", "").empty());
  EXPECT_FALSE(j.value("description", "").empty());
  return j;
}

}  // namespace kelvane::sim::testing
