/*
 * Tests the URL-safe Base64 coding and the signer of HS256 tokens, the latter by altering a valid
 * token in several ways and expecting Verify to return nothing.
 */
#include "sim/jwt.h"

#include <gtest/gtest.h>

namespace kelvane::sim {
namespace {

TEST(Base64URL, RoundTripsEveryTailLengthWithoutPadding) {
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  // Prefixes of 0 to 8 bytes cover each remainder modulo 3.
  const std::string bytes("\x00\xff\xfe?>~ab", 8);
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::string data = bytes.substr(0, n);
    const std::string encoded = Base64URLEncode(data);
    EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos) << encoded;
    EXPECT_EQ(Base64URLDecode(encoded), data);
  }
  EXPECT_EQ(Base64URLDecode("YWI="), "ab");
  EXPECT_EQ(Base64URLDecode("a*b"), std::nullopt);
  // Five characters leave one over after a group of four, and its six bits cannot fill a byte.
  EXPECT_EQ(Base64URLDecode("abcde"), std::nullopt);
}

TEST(JWTSigner, VerifiesOnlyItsOwnUntouchedHS256Tokens) {
  const JWTSigner signer;
  const std::string token = signer.Sign({{"sub", "u"}, {"exp", 10}});
  const auto claims = signer.Verify(token);
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->at("sub"), "u");

  EXPECT_FALSE(JWTSigner().Verify(token)) << "another process's key";
  const std::string payload = Base64URLEncode(R"({"sub":"admin","exp":10})");
  const std::size_t first = token.find('.');
  const std::size_t last = token.rfind('.');
  EXPECT_FALSE(signer.Verify(token.substr(0, first + 1) + payload + token.substr(last)));
  const std::string none = Base64URLEncode(R"({"alg":"none"})") + "." + payload + ".";
  EXPECT_FALSE(signer.Verify(none));
  EXPECT_FALSE(signer.Verify(token + ".x"));
  EXPECT_FALSE(signer.Verify(token.substr(0, last)));
}

}  // namespace
}  // namespace kelvane::sim
