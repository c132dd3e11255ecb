#include "sim/bundle.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <map>

#include "sim/certificate.h"
#include "sim_fixture.h"

namespace kelvane::sim {
namespace {

using Entry = testing::ZipEntry;
const auto readZip = testing::ReadZip;

// True when OpenSSL can parse a PEM certificate from the text. It reads the first one only and
// checks neither signature nor dates.
bool isCertificate(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  X509_free(cert);
  return cert != nullptr;
}

TEST(ConfigBundle, HoldsOneKubeConfigDirectoryWithTheConfigurationAndItsCertificate) {
  const auto ca = MakeSelfSignedCertificate("c1 cluster CA");
  ASSERT_TRUE(ca);
  BundleContents bundle{"c1",
                        "ams01",
                        "https://ams01.example.localhost:30001",
                        ca->certificate,
                        "user@example.com",
                        "0123abcd",
                        "5a5a"};
  const auto zip = MakeConfigBundle(bundle);
  ASSERT_TRUE(zip);
  const auto entries = readZip(*zip);

  ASSERT_EQ(entries.size(), 3u);
  ASSERT_TRUE(entries.count("kubeConfig5a5a/"));
  EXPECT_TRUE(S_ISDIR(entries.at("kubeConfig5a5a/").mode));
  ASSERT_TRUE(entries.count("kubeConfig5a5a/kube-config-ams01-c1.yml"));
  ASSERT_TRUE(entries.count("kubeConfig5a5a/ca-ams01-c1.pem"));
  const Entry& yml = entries.at("kubeConfig5a5a/kube-config-ams01-c1.yml");
  EXPECT_EQ(yml.mode, S_IFREG | 0644);
  EXPECT_NE(yml.content.find("    server: https://ams01.example.localhost:30001\n"),
            std::string::npos);
  EXPECT_NE(yml.content.find("    certificate-authority: ca-ams01-c1.pem\n"), std::string::npos);
  EXPECT_NE(yml.content.find("current-context: \"c1\"\n"), std::string::npos);
  EXPECT_NE(yml.content.find("user: \"user@example.com\"\n"), std::string::npos);
  EXPECT_TRUE(isCertificate(entries.at("kubeConfig5a5a/ca-ams01-c1.pem").content));
}

class ConfigBundleAPITest : public testing::SimTest {};

TEST_F(ConfigBundleAPITest, TheServiceSendsTheClustersBundleAsAZip) {
  const testing::Session s = Login();
  // The data center is sent empty, yet the file names looked for below contain ams01.
  ASSERT_EQ(
      Post(
          s, "/v1/clusters",
          R"({"name":"c1","machineType":"free","dataCenter":"","privateVlan":"","publicVlan":"","workerNum":1,"billing":"hourly","isolation":"public"})")
          ->status,
      201);
  const std::string server = nlohmann::json::parse(Get(s, "/v1/clusters/c1")->body).at("serverURL");
  auto r = Get(s, "/v1/clusters/c1/config");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/zip");
  const auto entries = readZip(r->body);
  std::string yml, dir;
  for (const auto& [name, entry] : entries) {
    // The length test comes first because size() - 4 wraps around for a shorter name, and substr
    // would then throw.
    if (name.size() > 4 && name.substr(name.size() - 4) == ".yml") yml = entry.content;
    if (name.back() == '/') dir = name;
  }
  // With no directory entry dir stays empty, and this fails too.
  EXPECT_EQ(dir.rfind("kubeConfig", 0), 0u);
  EXPECT_NE(yml.find("server: " + server + "\n"), std::string::npos) << yml;

  // The certificate authority stays the cluster's own across downloads.
  const auto again = readZip(Get(s, "/v1/clusters/c1/config")->body);
  std::string first, second;
  for (const auto& [name, entry] : entries) {
    if (name.find("/ca-ams01-c1.pem") != std::string::npos) first = entry.content;
  }
  for (const auto& [name, entry] : again) {
    if (name.find("/ca-ams01-c1.pem") != std::string::npos) second = entry.content;
  }
  // Without this, two downloads both lacking the certificate would compare equal as empty strings.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);

  EXPECT_EQ(testing::ErrorReply(Get(s, "/v1/clusters/none/config"), 404).value("code", ""),
            "E0101");
}

}  // namespace
}  // namespace kelvane::sim
