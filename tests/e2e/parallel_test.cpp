// Commands run side by side, as scripts and CI jobs run them, all finding
// the login's access tokens expired, against token services that take each
// refresh token once.

#include <gmock/gmock.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "lib/jwt_fixture.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;

std::optional<std::string> fromBase64URL(const std::string& in) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '-') {
      v = 62;
    } else if (c == '_') {
      v = 63;
    } else {
      return std::nullopt;
    }
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

// The stored token ("type token") with its times moved an hour back, so
// that it has expired a minute ago. The signature no longer fits, which the
// plug-in, checking times only, does not notice: it refreshes first.
std::string expired(const std::string& stored) {
  const std::size_t blank = stored.find(' ');
  const std::string token = stored.substr(blank + 1);
  const std::size_t dot1 = token.find('.');
  const std::size_t dot2 = token.find('.', dot1 + 1);
  const auto payload = fromBase64URL(token.substr(dot1 + 1, dot2 - dot1 - 1));
  if (!payload) {
    ADD_FAILURE() << "a stored token is not a JWT";
    return stored;
  }
  nlohmann::ordered_json claims = nlohmann::ordered_json::parse(*payload);
  const long now = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
  claims["iat"] = now - 3660;
  claims["exp"] = now - 60;
  return stored.substr(0, blank + 1) + token.substr(0, dot1 + 1) +
         kelvane::lib::testing::Base64URL(claims.dump()) + token.substr(dot2);
}

void writeJSON(const std::string& path, const nlohmann::json& doc) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << doc.dump(2);
}

TEST_F(E2ETest, ParallelCommandsWithExpiredTokensRefreshOnceAndAllSucceed) {
  const int runs = 20;
  nlohmann::json host = HostFile();
  nlohmann::json cf = CFFile();
  host["IAMToken"] = expired(host.value("IAMToken", ""));
  cf["AccessToken"] = expired(cf.value("AccessToken", ""));
  writeJSON(Home() + "/.nimbara/config.json", host);
  writeJSON(Home() + "/.nimbara/.cf/config.json", cf);

  std::vector<ProcessResult> results(runs);
  std::vector<std::thread> threads;
  for (int i = 0; i < runs; ++i) {
    threads.emplace_back([this, &results, i] { results[i] = RunKl({"clusters"}); });
  }
  for (std::thread& t : threads) t.join();

  int failed = 0;
  for (const ProcessResult& r : results) {
    if (r.exit_code != 0) {
      ++failed;
      ADD_FAILURE() << Describe(r);
    } else {
      EXPECT_THAT(r.out, HasSubstr("OK\n"));
    }
    ExpectNoTokens(r);
  }
  EXPECT_EQ(failed, 0) << "of " << runs << " parallel runs";

  httplib::Client sim(BaseURL());
  auto stats = sim.Get("/sim/stats");
  ASSERT_TRUE(stats);
  ASSERT_EQ(stats->status, 200);
  const nlohmann::json counts = nlohmann::json::parse(stats->body);
  for (const char* service : {"uaa", "iam"}) {
    EXPECT_LE(counts[service]["refreshes"].get<int>(), 1) << service << ": " << stats->body;
    EXPECT_EQ(counts[service]["refused"].get<int>(), 0) << service << ": " << stats->body;
  }
  EXPECT_GE(counts["iam"]["refreshes"].get<int>() + counts["uaa"]["refreshes"].get<int>(), 1)
      << "the expired tokens were never refreshed: " << stats->body;
}

}  // namespace
}  // namespace e2e
