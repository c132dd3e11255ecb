/*
 * Tests of injected failures: each test restarts the simulator with fault rules or a latency in
 * its options, then sends requests and checks what a client sees. A rule is used up by the
 * requests it matches, so the order of requests within a test decides which reply each one gets.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "sim_fixture.h"

namespace kelvane::sim::testing {
namespace {

class FaultsTest : public SimTest {};

TEST_F(FaultsTest, FailedRequestsAnswerTheGivenStatusThenTheServiceReturns) {
  Options options;
  // The first rule covers two requests: the two 503 checks below use it up and the third request
  // gets 200.
  options.faults = {FaultRule{"/v1/clusters", 2, false, 503, std::nullopt},
                    FaultRule{"/nb/list/kelvane", 1, false, 200, std::string("not json")}};
  Restart(options, "");
  const Session s = Login();
  ErrorReply(Get(s, "/v1/clusters"), 503);
  auto r = Client().Get("/v1/clusters");  // no identity at all: the fault comes first
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(Get(s, "/v1/clusters")->status, 200);

  r = Client().Get("/nb/list/kelvane");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "not json");
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain");
  EXPECT_NE(Client().Get("/nb/list/kelvane")->body, "not json");
}

TEST_F(FaultsTest, ADroppedRequestGetsNoReplyAtAll) {
  Options options;
  options.faults = {FaultRule{"/v1/config", 1, true, 0, std::nullopt}};
  Restart(options, "");
  auto r = Client().Get("/v1/config");
  EXPECT_FALSE(r);
  EXPECT_NE(r.error(), httplib::Error::Success);
  r = Client().Get("/v1/config");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(log_.str().find("GET /v1/config dropped"), std::string::npos) << log_.str();
}

TEST_F(FaultsTest, LatencyDelaysEveryReply) {
  Options options;
  options.latencyMs = 150;
  Restart(options, "");
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(Client().Get("/v1/config"));
  // Only a lower bound is checked, as a busy machine may take longer than 150 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(150));
}

}  // namespace
}  // namespace kelvane::sim::testing
