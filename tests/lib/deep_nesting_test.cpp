// Service error replies and tokens nested deeper than the JSON depth limit
// are refused as malformed ones are; just inside it they still decode.

#include <gtest/gtest.h>

#include <string>

#include "lib/claims.h"
#include "lib/error_response.h"
#include "nimbara-cli-sdk/common/json_depth/json_depth.h"
#include "lib/jwt_fixture.h"

namespace kelvane::lib {
namespace {

using nbsdk::json_depth::kMaxDepth;

// An object with the given members first and then "x", whose value nests
// `levels` arrays: its deepest value is at depth levels + 1.
std::string objectWith(const std::string& members, int levels) {
  const auto n = static_cast<size_t>(levels);
  return "{" + members + R"(,"x":)" + std::string(n, '[') + std::string(n, ']') + "}";
}

TEST(DeepNesting, ErrorReplyIsRefusedAsAMalformedOneIs) {
  const std::string members = R"("incidentID":"r1","code":"E1")";
  auto inside = ParseErrorResponse(objectWith(members, kMaxDepth - 1));
  ASSERT_TRUE(inside.Ok()) << inside.Err().Message();
  EXPECT_EQ(inside->ReqID, "r1");

  auto deep = ParseErrorResponse(objectWith(members, kMaxDepth));
  ASSERT_FALSE(deep.Ok());
  // Column of the bracket past the limit: the members, "{" and ',"x":'.
  EXPECT_EQ(deep.Err().Message(),
            "[json.exception.parse_error.101] parse error at line 1, column " +
                std::to_string(members.size() + 6 + kMaxDepth) +
                ": syntax error while parsing value - nesting deeper than 64 levels");
}

TEST(DeepNesting, TokenPartsTooDeepAreUnreadable) {
  const std::string header = R"({"alg":"RS256","typ":"JWT"})";
  const std::string claims = R"("sub":"me","exp":4102444800)";
  const auto token = [](const std::string& head, const std::string& payload) {
    return testing::Base64URL(head) + "." + testing::Base64URL(payload) + ".c2ln";
  };
  struct Case {
    const char* name;
    std::string token;
    std::string error;    // empty when the token is read
    std::string subject;  // what is read of the claims
  } cases[] = {
      {"inside", token(header, objectWith(claims, kMaxDepth - 1)), "", "me"},
      // Unreadable claims count as not set, as with any malformed payload.
      {"claims too deep", token(header, objectWith(claims, kMaxDepth)), "", ""},
      {"header too deep", token(objectWith(R"("alg":"RS256")", kMaxDepth), objectWith(claims, 0)),
       "token malformed", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = parseJWTToken(c.token);
    if (!c.error.empty()) {
      ASSERT_FALSE(read.Ok());
      EXPECT_EQ(read.Err().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(read.Ok()) << read.Err().Message();
    EXPECT_EQ(read->Subject, c.subject);
  }
}

}  // namespace
}  // namespace kelvane::lib
