/*
 * Pins how the credential command picks a document version and writes the document kubectl reads.
 * ExecCredentialVersion maps the request text to one of two version strings or to an error, and
 * ExecCredentialJSON combines a version, a token and an expiry in seconds since 1970. The tests
 * call the two separately, so neither depends on the other's result.
 */
#include "plugin/commands/exec_credential.h"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

namespace kelvane::commands {
namespace {

// Text that cannot be read as an object with a textual apiVersion gives v1, not an error. The last
// row is well formed and names v1beta1, so its length alone must bring it back to v1.
TEST(ExecCredentialVersion, TheVersionKubectlAsksForOrV1) {
  const struct {
    const char* what;
    std::string info;
    const char* version;
  } cases[] = {
      {"no information", "", kExecCredentialV1},
      {"v1", R"({"apiVersion":"client.authentication.k8s.io/v1","kind":"ExecCredential"})",
       kExecCredentialV1},
      {"v1beta1",
       R"({"kind":"ExecCredential","apiVersion":"client.authentication.k8s.io/v1beta1","spec":{"interactive":false}})",
       kExecCredentialV1Beta1},
      {"not JSON", "{", kExecCredentialV1},
      {"not an object", R"(["client.authentication.k8s.io/v1beta1"])", kExecCredentialV1},
      {"a version that is not a text", R"({"apiVersion": 1})", kExecCredentialV1},
      {"nested past any document", std::string(100000, '['), kExecCredentialV1},
      {"longer than any document",
       R"({"apiVersion":"client.authentication.k8s.io/v1beta1","pad":")" + std::string(70000, 'x') +
           "\"}",
       kExecCredentialV1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto version = ExecCredentialVersion(c.info);
    // An assertion, because the next line dereferences the result.
    ASSERT_TRUE(version.Ok()) << version.Err().Message();
    EXPECT_EQ(*version, c.version);
  }
}

TEST(ExecCredentialVersion, AVersionItCannotWriteIsNamed) {
  for (const std::string asked :
       {"client.authentication.k8s.io/v1alpha1", "client.authentication.k8s.io/v2", ""}) {
    SCOPED_TRACE(asked);
    // An empty apiVersion is still a text, so it is refused, whereas empty information as a whole
    // falls back to v1.
    const auto version = ExecCredentialVersion(nlohmann::json{{"apiVersion", asked}}.dump());
    ASSERT_FALSE(version.Ok());
    EXPECT_EQ(version.Err().Message(),
              "The Kubernetes CLI asked for an ExecCredential of \"" + asked +
                  "\"; this command writes client.authentication.k8s.io/v1 and "
                  "client.authentication.k8s.io/v1beta1.");
  }
}

TEST(ExecCredentialJSON, TheDocumentKubectlReads) {
  EXPECT_EQ(ExecCredentialJSON(kExecCredentialV1, "eyJ.a.b", 1797587414),
            R"({
  "apiVersion": "client.authentication.k8s.io/v1",
  "kind": "ExecCredential",
  "status": {
    "token": "eyJ.a.b",
    "expirationTimestamp": "2026-12-18T09:50:14Z"
  }
})");
  // An expiry is written from 1 up to 253402300799, the last second with a four-digit year; one
  // second more leaves the key out.
  const struct {
    int64_t expiresAt;
    const char* shown;  // nullptr: left out
  } cases[] = {
      {0, nullptr},
      {-1, nullptr},
      {1, "1970-01-01T00:00:01Z"},
      {2147483648, "2038-01-19T03:14:08Z"},
      {4102444800, "2100-01-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, nullptr},
      {INT64_MAX, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expiresAt);
    const auto doc =
        nlohmann::json::parse(ExecCredentialJSON(kExecCredentialV1Beta1, "t\"ok\\en", c.expiresAt));
    EXPECT_EQ(doc["apiVersion"], kExecCredentialV1Beta1);
    EXPECT_EQ(doc["status"]["token"], "t\"ok\\en");
    if (c.shown) {
      EXPECT_EQ(doc["status"]["expirationTimestamp"], c.shown);
    } else {
      // The document is const, and indexing a missing key of a const object is undefined, so its
      // absence is asked for with contains.
      EXPECT_FALSE(doc["status"].contains("expirationTimestamp")) << doc;
    }
  }
}

}  // namespace
}  // namespace kelvane::commands
