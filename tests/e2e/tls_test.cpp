// The service, the token services and the configuration download over
// HTTPS, with certificate verification on, against a simulator whose
// certificate only a CA file the case names can vouch for. On Windows this
// is the system's own TLS (Schannel) at work.

#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

class TLSTest : public E2ETest {
 protected:
  static void SetUpTestSuite() {
    certs_ = new testsupport::TempDir();
    // Host names, not 127.0.0.1: curl with Schannel does not match an IP
    // address against the certificate's names.
    const ProcessResult made = MakeCertificate(
        certs_->path(), {"localhost", "api.localhost", "iam.localhost", "uaa.localhost"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }
  static std::string CAFile() { return certs_->path() + "/cert.pem"; }

  std::vector<std::string> SimOptions() const override {
    return {"--deploy-delay", "0",         "--tls-cert",
            CAFile(),         "--tls-key", certs_->path() + "/key.pem"};
  }
  bool LogInAtStart() const override { return false; }

  void SetUp() override {
    E2ETest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* setting : {"KELVANE_SERVICE_ENDPOINT", "KELVANE_STAGE_SERVICE_ENDPOINT",
                                "KELVANE_PLUGIN_REPO", "KELVANE_STAGE_PLUGIN_REPO"}) {
      Env()[setting] = Service();
    }
    Env()["SSL_CERT_FILE"] = CAFile();
    const ProcessResult login =
        RunNb({"login", "-a", "https://api.localhost:" + std::to_string(Sim().Port()), "-u",
               "user@example.com", "-p", "password"});
    ASSERT_EQ(login.exit_code, 0) << Describe(login);
  }

  // The simulator by a name its certificate holds.
  std::string Service() { return "https://localhost:" + std::to_string(Sim().Port()); }

  static testsupport::TempDir* certs_;
};

testsupport::TempDir* TLSTest::certs_ = nullptr;

TEST_F(TLSTest, EveryRequestVerifiesTheServiceWithTheNamedAuthority) {
  ASSERT_EQ(BaseURL().rfind("https://", 0), 0u) << BaseURL();
  ProcessResult r = RunKl({"api", Service()});
  ASSERT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_EQ(r.out, "Setting api endpoint to " + Service() + "...\nOK\n");

  r = RunKl({"cluster-create", "--name", "c1"});
  ASSERT_EQ(r.exit_code, 0) << Describe(r);

  // Expired access tokens: the plug-in refreshes them at the token services,
  // over HTTPS too, before the next request.
  ExpireStoredAccessTokens();
  const std::vector<std::string> before = StoredTokens();
  r = RunKl({"clusters"});
  ASSERT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_NE(r.out.find("c1 "), std::string::npos) << r.out;
  EXPECT_NE(StoredTokens(), before) << "the expired tokens were not refreshed";

  r = RunKl({"cluster-config", "c1"});
  ASSERT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_NE(r.out.find("kube-config-ams01-c1.yml"), std::string::npos) << r.out;
  ExpectNoTokens(r);
}

TEST_F(TLSTest, AServiceNoTrustedAuthorityVouchesForIsRefused) {
  if (PluginOnWindows()) {
    GTEST_SKIP() << "wine's Schannel accepts a certificate that no trusted authority signed "
                    "when no CA file is named; only Windows itself can show the refusal";
  }
  ASSERT_EQ(RunKl({"api", Service()}).exit_code, 0);
  // The plug-in alone loses the CA file: nb's login above still used it.
  Env().erase("SSL_CERT_FILE");
  const ProcessResult r = RunKl({"datacenters"});
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_NE(r.out.find("FAILED"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("certificate"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace e2e
