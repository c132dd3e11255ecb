/*
 * Checks how a token's text is decoded into claims and how those claims are then judged against a
 * given time. Each case builds its own tokens with the fixture's Token and Base64URL, or fills in
 * the claims directly, so no state passes between cases. Decoding and judging are separate steps:
 * parsing fails on the token's shape or header, while Valid reports a time limit that is not met.
 * ParseAndVerifySignature adds the user claims to the registered ones and refuses when it is
 * handed a configuration.
 */
#include "lib/claims.h"

#include <gtest/gtest.h>

#include <limits>

#include "lib/jwt_fixture.h"

namespace kelvane::lib {
namespace {

using testing::Base64URL;
using testing::Token;

TEST(ParseJWTToken, ReadsTheRegisteredClaims) {
  // The three times all differ, so a claim stored in the wrong field would be noticed.
  const std::string token = Token({{"exp", 2000000000},
                                   {"iat", 1500000000},
                                   {"nbf", 1500000001},
                                   {"aud", {"kl", "other"}},
                                   {"iss", "https://iam.example"},
                                   {"sub", "user-1"},
                                   {"jti", "id-9"}});
  nbsdk::Result<RegisteredClaims> c = parseJWTToken(token);
  // ASSERT, because the lines below read the claims, which a failed result does not have.
  ASSERT_TRUE(c.Ok()) << c.Err().Message();
  EXPECT_EQ(c->ExpiresAt, 2000000000);
  EXPECT_EQ(c->IssuedAt, 1500000000);
  EXPECT_EQ(c->NotBefore, 1500000001);
  EXPECT_EQ(c->Audience, (std::vector<std::string>{"kl", "other"}));
  EXPECT_EQ(c->Issuer, "https://iam.example");
  EXPECT_EQ(c->Subject, "user-1");
  EXPECT_EQ(c->ID, "id-9");
}

TEST(ParseJWTToken, PrefixAndShapeRules) {
  const std::string good = Token({{"exp", 1234}});
  // Sound Base64URL around text that is not JSON, as opposed to the "!!!" header below, which
  // fails already at the Base64URL step.
  const std::string badHeader = Base64URL("not json") + "." + Base64URL("{}") + ".sig";
  // The two messages tell two stages apart. "cannot parse token" means the text does not have
  // exactly three dot-separated parts, as with "a.b" or a fourth ".extra". "token malformed" means
  // there are three but the first does not decode to a JSON object: "[1]" is JSON yet an array,
  // and a prefix that is not recognised stays in front of the header and spoils it. Trailing "="
  // padding on the header is accepted.
  struct Case {
    std::string token;
    std::string error;  // empty: decodes with exp 1234
  } cases[] = {
      {good, ""},
      {"bearer " + good, ""},
      {"Bearer " + good, ""},
      // Only the two spellings above are a prefix.
      {"BEARER " + good, "token malformed"},
      {"bearer  " + good, "token malformed"},
      {"", "cannot parse token"},
      {"a.b", "cannot parse token"},
      {good + ".extra", "cannot parse token"},
      {badHeader, "token malformed"},
      {Base64URL("[1]") + "." + Base64URL("{}") + ".sig", "token malformed"},
      {"!!!." + Base64URL("{}") + ".sig", "token malformed"},
      {Base64URL("{\"alg\":\"none\"}") + "=." + Base64URL("{\"exp\":1234}") + ".sig", ""},
  };
  for (const Case& c : cases) {
    nbsdk::Result<RegisteredClaims> got = parseJWTToken(c.token);
    if (c.error.empty()) {
      ASSERT_TRUE(got.Ok()) << c.token << ": " << got.Err().Message();
      EXPECT_EQ(got->ExpiresAt, 1234) << c.token;
    } else {
      ASSERT_FALSE(got.Ok()) << c.token;
      EXPECT_EQ(got.Err().Message(), c.error) << c.token;
    }
  }
}

TEST(ParseJWTToken, UnreadableClaimsCountAsNotSet) {
  const std::string header = Base64URL(R"({"alg":"none"})");
  // The header is good in each row and only the claims part is bad: not JSON, not Base64URL, an
  // array, values of the wrong type, a number beyond 64 bits, and a byte that is not valid UTF-8.
  // Unlike a bad header, none of these is an error.
  const std::string cases[] = {
      header + "." + Base64URL("not json") + ".sig",
      header + ".%%%.sig",
      header + "." + Base64URL("[1,2]") + ".sig",
      header + "." + Base64URL(R"({"exp":"tomorrow","iat":true,"nbf":[1],"aud":7})") + ".sig",
      header + "." + Base64URL(R"({"exp":1e300})") + ".sig",
      header + "." + Base64URL("{\"sub\":\"\xff\"}") + ".sig",
  };
  for (const std::string& token : cases) {
    nbsdk::Result<RegisteredClaims> got = parseJWTToken(token);
    ASSERT_TRUE(got.Ok()) << token << ": " << got.Err().Message();
    EXPECT_EQ(got->ExpiresAt, 0) << token;
    EXPECT_EQ(got->IssuedAt, 0) << token;
    EXPECT_EQ(got->NotBefore, 0) << token;
    EXPECT_TRUE(got->Audience.empty()) << token;
    // A time of 0 counts as not set and puts no limit on the token, so Valid has nothing to
    // report.
    EXPECT_FALSE(got->Valid(testing::Now()).has_value()) << token;
  }
}

TEST(RegisteredClaims, TimeChecksHaveNoLeeway) {
  const int64_t now = 1700000000;
  // Each limit includes its own second: exp equal to now still passes and now - 1 fails, while iat
  // and nbf pass at now and fail at now + 1.
  struct Case {
    int64_t exp, iat, nbf;
    bool valid;
  } cases[] = {
      {0, 0, 0, true},        {now, 0, 0, true},
      {now - 1, 0, 0, false}, {0, now, 0, true},
      {0, now + 1, 0, false}, {0, 0, now, true},
      {0, 0, now + 1, false}, {now + 60, now - 60, now - 60, true},
  };
  for (const Case& c : cases) {
    RegisteredClaims claims;
    claims.ExpiresAt = c.exp;
    claims.IssuedAt = c.iat;
    claims.NotBefore = c.nbf;
    // Valid returns an error or nothing, so a value means the claims were rejected; hence the
    // negation.
    EXPECT_EQ(!claims.Valid(now).has_value(), c.valid)
        << "exp " << c.exp << " iat " << c.iat << " nbf " << c.nbf;
  }
}

// An expiry far in the past, however far, is reported, not overflowed.
TEST(RegisteredClaims, AnExpiryAtTheEndOfTheRangeIsReportedWithoutOverflow) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  const int64_t min = std::numeric_limits<int64_t>::min();
  // The age is now minus exp, capped at the largest int64_t. For -1 at max it would be one more
  // than that, so the cap applies; for min at -1 it is exactly that value and just fits; for -5 at
  // 5 it is a plain 10. The expiries are negative because 0 would mean not set.
  struct Case {
    int64_t exp, now;
    const char* message;
  } cases[] = {
      {-1, max, "token is expired by 9223372036854775807s"},
      {min, 1700000000, "token is expired by 9223372036854775807s"},
      {min, -1, "token is expired by 9223372036854775807s"},
      {-5, 5, "token is expired by 10s"},
  };
  for (const Case& c : cases) {
    RegisteredClaims claims;
    claims.ExpiresAt = c.exp;
    const nbsdk::MaybeError error = claims.Valid(c.now);
    ASSERT_TRUE(error.has_value()) << c.exp << " at " << c.now;
    EXPECT_EQ(error->Message(), c.message) << c.exp << " at " << c.now;
  }
}

TEST(RegisteredClaims, AudienceAndIssuerChecks) {
  RegisteredClaims c;
  // The second argument says whether the claim is required. With nothing set, false lets the check
  // pass and true makes it fail; the issuer and expiry checks below fail on a missing claim in the
  // same way.
  EXPECT_TRUE(c.VerifyAudience("kl", false));
  EXPECT_FALSE(c.VerifyAudience("kl", true));
  EXPECT_FALSE(c.VerifyIssuer("iam", true));
  EXPECT_FALSE(c.VerifyExpiresAt(5, true));
  c.Audience = {"a", "kl"};
  c.Issuer = "iam";
  EXPECT_TRUE(c.VerifyAudience("kl", true));
  // An entry has to match whole: "k" is only the start of "kl".
  EXPECT_FALSE(c.VerifyAudience("k", true));
  EXPECT_TRUE(c.VerifyIssuer("iam", true));
  // Not being required excuses a missing issuer, not a different one.
  EXPECT_FALSE(c.VerifyIssuer("ia", false));
}

TEST(ParseAndVerifySignature, ReadsTheUserClaimsBesideTheRegisteredOnes) {
  // Members the claims have no field for, "extra" inside the account and "unknown" at the top, are
  // there to be passed over without an error.
  const std::string token =
      "bearer " + Token({{"user_id", "u-1"},
                         {"id", "iam-2"},
                         {"email", "a@b.c"},
                         {"account", {{"bss", "acc-3"}, {"ims", "ims-4"}, {"extra", 1}}},
                         {"exp", 99},
                         {"unknown", {1, 2}}});
  nbsdk::Result<UAAClaims> c = ParseAndVerifySignature(token);
  ASSERT_TRUE(c.Ok()) << c.Err().Message();
  EXPECT_EQ(c->UserID, "u-1");
  EXPECT_EQ(c->IAMID, "iam-2");
  EXPECT_EQ(c->Email, "a@b.c");
  ASSERT_TRUE(c->Account.has_value());
  EXPECT_EQ(c->Account->BSS, "acc-3");
  EXPECT_EQ(c->Account->IMS, "ims-4");
  EXPECT_EQ(c->Registered.ExpiresAt, 99);
  // The user claims follow the same expiry rule as the registered ones: 99 is the last second that
  // passes, 100 is too late.
  EXPECT_FALSE(c->Valid(99).has_value());
  EXPECT_TRUE(c->Valid(100).has_value());

  EXPECT_EQ(ParseAndVerifySignature("x.y").Err().Message(), "cannot parse token");
  // An account that is a string and not an object is left unset, and the token still decodes.
  EXPECT_FALSE(ParseAndVerifySignature(Token({{"account", "flat"}}))->Account.has_value());
}

TEST(ParseAndVerifySignature, RefusesToPretendItChecksASignature) {
  const ServiceConfig config{"key"};
  // Passing a configuration is what asks for the signature check. The same kind of token decodes
  // without one, so the error here comes from the request and not from the token.
  nbsdk::Result<UAAClaims> c = ParseAndVerifySignature(Token({{"exp", 1}}), &config);
  ASSERT_FALSE(c.Ok());
  EXPECT_EQ(c.Err().Message(), "token signature verification is not available");
}

}  // namespace
}  // namespace kelvane::lib
