// Commands run side by side, as scripts and CI jobs run them, all finding
// the login's access tokens expired, against token services that take each
// refresh token once.

#include <gmock/gmock.h>
#include <httplib.h>

#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;

TEST_F(E2ETest, ParallelCommandsWithExpiredTokensRefreshOnceAndAllSucceed) {
  const int runs = 20;
  ExpireStoredAccessTokens();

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
