#include "sim/bundle.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <zip.h>

#include <map>

#include "sim/certificate.h"
#include "sim_fixture.h"

namespace kelvane::sim {
namespace {

struct Entry {
  std::string content;
  mode_t mode = 0;
};

// Reads a zip held in memory: entry name -> content and recorded mode.
std::map<std::string, Entry> readZip(const std::string& bytes) {
  std::map<std::string, Entry> out;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  if (archive == nullptr) {
    if (source) zip_source_free(source);
    ADD_FAILURE() << "not a zip archive";
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_index(archive, index, 0, &stat);
    Entry e;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, index, 0, &system, &attributes);
    e.mode = static_cast<mode_t>(attributes >> 16);
    e.content.resize(stat.size);
    if (zip_file_t* f = zip_fopen_index(archive, index, 0)) {
      zip_fread(f, e.content.data(), stat.size);
      zip_fclose(f);
    }
    out[stat.name] = e;
  }
  zip_discard(archive);
  return out;
}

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
  EXPECT_NE(yml.content.find("current-context: c1\n"), std::string::npos);
  EXPECT_NE(yml.content.find("user: \"user@example.com\"\n"), std::string::npos);
  EXPECT_TRUE(isCertificate(entries.at("kubeConfig5a5a/ca-ams01-c1.pem").content));
}

class ConfigBundleAPITest : public testing::SimTest {};

TEST_F(ConfigBundleAPITest, TheServiceSendsTheClustersBundleAsAZip) {
  const testing::Session s = Login();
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
    if (name.size() > 4 && name.substr(name.size() - 4) == ".yml") yml = entry.content;
    if (name.back() == '/') dir = name;
  }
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
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);

  EXPECT_EQ(testing::ErrorReply(Get(s, "/v1/clusters/none/config"), 404).value("code", ""),
            "E0101");
}

}  // namespace
}  // namespace kelvane::sim
