#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "nimbara-cli-sdk/common/timing/timing.h"
#include "plugin/resources/pellor/output_file.h"
#include "plugin/resources/pellor/pellor.h"
#include "plugin/resources/pellor/service_fixture.h"
#include "plugin/resources/pellor/unzip.h"
#include "plugin/resources/pellor/zip_fixture.h"
#include "support/fake_context.h"
#include "support/os.h"
#include "support/process.h"

namespace kelvane::resources::pellor {
namespace {

namespace fs = std::filesystem;
using testing::Entry;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Reply;
using testing::ServiceServer;
using ::testing::StartsWith;
using testing::ZipBuilder;
using testing::ZipEntry;

std::string readFile(const std::string& path) {
  std::ifstream in(testsupport::U8Path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream(testsupport::U8Path(path), std::ios::binary) << data;
}

// Every path below `dir`, relative, with "/" between elements, sorted.
std::vector<std::string> tree(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  const fs::path root = testsupport::U8Path(dir);
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::u8string rel = fs::relative(it->path(), root).generic_u8string();
    out.emplace_back(rel.begin(), rel.end());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What a name that Windows reads as a drive would reach: a folder, made the
// current directory for the life of the object, holding a victim. Windows
// reads "D:victim" as victim in drive D's current directory. When the
// current directory is on another drive than the test's folder (under wine,
// drive Z is the Unix root, and the tests start there), the folder is made
// there, so that such a name also leaves the cluster's drive; otherwise it
// is the test's folder.
class Bystander {
 public:
  explicit Bystander(const std::string& testDir) : saved_(fs::current_path()) {
    fs::path folder = testsupport::U8Path(testDir);
    if (testsupport::OnWindows() && saved_.root_name() != folder.root_name()) {
      folder = saved_ / ("kelvane-bystander-" + std::to_string(testsupport::CurrentProcessID()));
      own_ = folder;
    }
    fs::create_directories(folder / "victim");
    victim_ = testsupport::U8String(folder / "victim");
    writeFile(victim_ + "/keep", "mine");
    fs::current_path(folder);
    drive = testsupport::OnWindows() ? testsupport::U8String(folder.root_name()).substr(0, 1) : "D";
  }
  ~Bystander() {
    std::error_code ec;
    fs::current_path(saved_, ec);
    if (!own_.empty()) fs::remove_all(own_, ec);
  }
  Bystander(const Bystander&) = delete;
  Bystander& operator=(const Bystander&) = delete;

  bool Untouched() const { return readFile(victim_ + "/keep") == "mine"; }

  std::string drive;  // the folder's drive letter

 private:
  fs::path saved_, own_;
  std::string victim_;
};

std::string bundle() {
  return ZipBuilder()
      .Dir("kubeConfig123/")
      .File("kubeConfig123/kube-config-dal10-c1.yml", "apiVersion: v1\n")
      .File("kubeConfig123/ca-dal10-c1.pem", "-----BEGIN CERTIFICATE-----\n", 0600)
      .Bytes();
}

class KubeConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context.iam_token = "Bearer iam-token-value";
    context.uaa_token = "bearer uaa-token-value";
    context.iam_refresh = "refresh-token-value";
    context.account_id = "acc";
    context.org.GUID = "org";
    context.space.GUID = "space";
    e = GetPellorEndpoint(context, "infra-user", "infra-key");
    e.BaseURL = server.URL() + "/v1";
    base = dir.path() + "/plugin/clusters";
    // Stands beside the base directory: nothing may ever be written here.
    outside = dir.path() + "/plugin";
  }

  testsupport::TempDir dir;
  testsupport::FakeContext context{dir.path()};
  ServiceServer server;
  PellorEndpoint e;
  std::string base, outside;
};

TEST_F(KubeConfigTest, DownloadsIntoAnEmptyBaseDirectory) {
  server.reply = Reply{200, bundle(), "application/zip"};
  nbsdk::Result<std::string> path = e.StoreKubeConfig("c1", base);
  ASSERT_TRUE(path.Ok()) << path.Err().Message();
  EXPECT_EQ(*path, base + "/c1/kube-config-dal10-c1.yml");
  EXPECT_EQ(readFile(*path), "apiVersion: v1\n");
  // The base directory was made with its parents; no archive and no
  // unpacking directory are left.
  EXPECT_EQ(tree(base),
            (std::vector<std::string>{"c1", "c1/ca-dal10-c1.pem", "c1/kube-config-dal10-c1.yml"}));
  EXPECT_EQ(tree(outside),
            (std::vector<std::string>{"clusters", "clusters/c1", "clusters/c1/ca-dal10-c1.pem",
                                      "clusters/c1/kube-config-dal10-c1.yml"}));

  const testing::Seen seen = server.Last();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/v1/clusters/c1/config");
  EXPECT_EQ(seen.Header("Authorization"), "Bearer iam-token-value");
  EXPECT_EQ(seen.Header("X-Auth-UAA-Token"), "bearer uaa-token-value");
  EXPECT_EQ(seen.Header("X-Auth-Refresh-Token"), "refresh-token-value");
  EXPECT_EQ(seen.Header("X-Auth-Resource-Account"), "acc");
  EXPECT_EQ(seen.Header("X-Auth-Resource-Org"), "org");
  EXPECT_EQ(seen.Header("X-Auth-Resource-Space"), "space");
  for (const char* absent :
       {"Accept", "Content-Type", "X-Auth-Ferrane-Username", "X-Auth-Ferrane-APIKey"})
    EXPECT_FALSE(seen.Has(absent)) << absent;
}

// A login that is still good must not fail the download because its access
// token expired: the tokens are checked and refreshed as for every request.
TEST_F(KubeConfigTest, AnExpiredTokenIsRefreshedBeforeTheDownload) {
  server.reply = Reply{200, bundle(), "application/zip"};
  std::vector<std::chrono::seconds> sleeps;
  for (bool uaa : {false, true}) {
    SetUp();
    context.iam_refreshes = context.uaa_refreshes = 0;
    (uaa ? context.uaa_token : context.iam_token) =
        (uaa ? "bearer " : "Bearer ") + testing::Token({{"exp", testing::Now() - 1}});
    e = GetPellorEndpoint(context, "", "");
    e.BaseURL = server.URL() + "/v1";
    e.Sleep = [&](std::chrono::seconds s) { sleeps.push_back(s); };
    sleeps.clear();
    nbsdk::Result<std::string> path = e.StoreKubeConfig("c1", base);
    ASSERT_TRUE(path.Ok()) << path.Err().Message();
    EXPECT_EQ(context.iam_refreshes, uaa ? 0 : 1);
    EXPECT_EQ(context.uaa_refreshes, uaa ? 1 : 0);
    EXPECT_EQ(sleeps, std::vector<std::chrono::seconds>{std::chrono::seconds(1)});
    const testing::Seen seen = server.Last();
    EXPECT_EQ(seen.Header(uaa ? "X-Auth-UAA-Token" : "Authorization"),
              uaa ? context.refreshed_uaa : context.refreshed_iam);
  }

  // A login that cannot be refreshed sends nothing and writes nothing.
  SetUp();
  context.refresh_fails = true;
  context.iam_token = "Bearer " + testing::Token({{"exp", testing::Now() - 1}});
  e = GetPellorEndpoint(context, "", "");
  e.BaseURL = server.URL() + "/v1";
  e.Sleep = [&](std::chrono::seconds s) { sleeps.push_back(s); };
  const std::size_t before = server.Requests().size();
  nbsdk::Result<std::string> path = e.StoreKubeConfig("c2", base);
  ASSERT_FALSE(path.Ok());
  EXPECT_EQ(path.Err().Message(),
            "Login token is expired. Please update tokens using 'nb login' and try again");
  EXPECT_EQ(server.Requests().size(), before);
  EXPECT_FALSE(fs::exists(testsupport::U8Path(base + "/c2")));
}

TEST_F(KubeConfigTest, TheDownloadedFilesAreTheOwnersOnly) {
  if (testsupport::OnWindows()) GTEST_SKIP() << "Windows files have no permission bits";
  server.reply = Reply{200,
                       ZipBuilder()
                           .Dir("kubeConfig123/", 0755)
                           .File("kubeConfig123/kube-config-dal10-c1.yml", "apiVersion: v1\n", 0644)
                           .Bytes(),
                       "application/zip"};
  ASSERT_TRUE(e.StoreKubeConfig("c1", base).Ok());
  EXPECT_EQ(testsupport::ModeOf(base + "/c1") & 0777, 0700u);
  EXPECT_EQ(testsupport::ModeOf(base + "/c1/kube-config-dal10-c1.yml") & 0777, 0600u);
}

TEST_F(KubeConfigTest, ASecondDownloadReplacesTheClusterDirectory) {
  server.reply = Reply{200, ZipBuilder()
                                .File("kubeConfig1/old.yml", "old")
                                .File("kubeConfig1/only-first.pem", "x")
                                .Bytes()};
  ASSERT_TRUE(e.StoreKubeConfig("c1", base).Ok());
  writeFile(base + "/c1/added-by-user.txt", "mine");
  fs::create_directories(base + "/c2");
  writeFile(base + "/c2/kube.yml", "other cluster");

  server.reply = Reply{200, ZipBuilder().File("kubeConfig2/new.yml", "new").Bytes()};
  nbsdk::Result<std::string> path = e.StoreKubeConfig("c1", base);
  ASSERT_TRUE(path.Ok()) << path.Err().Message();
  EXPECT_EQ(*path, base + "/c1/new.yml");
  EXPECT_EQ(tree(base), (std::vector<std::string>{"c1", "c1/new.yml", "c2", "c2/kube.yml"}));
  EXPECT_EQ(readFile(base + "/c2/kube.yml"), "other cluster");
}

TEST_F(KubeConfigTest, LayoutRules) {
  struct Case {
    const char* name;
    std::string archive;
    std::string want;  // a path below base, or the error text
  } cases[] = {
      {"first .yml in name order, anywhere in the name",
       ZipBuilder().File("kubeConfig/kube.yml", "k").File("kubeConfig/admin.yml.bak", "a").Bytes(),
       "c1/admin.yml.bak"},
      {"first kubeConfig directory in name order",
       ZipBuilder().File("kubeConfigB/b.yml", "").File("kubeConfigA/a.yml", "").Bytes(),
       "c1/a.yml"},
      {"top directory with another name", ZipBuilder().File("config/kube.yml", "").Bytes(),
       "Unable to locate extracted configuration directory"},
      {"a kubeConfig file is no directory", ZipBuilder().File("kubeConfig.yml", "").Bytes(),
       "Unable to locate extracted configuration directory"},
      {"no configuration file", ZipBuilder().File("kubeConfig/ca.pem", "").Bytes(),
       "Unable to locate kube config in zip archive"},
      {"an empty archive", ZipBuilder().Bytes(),
       "Unable to locate extracted configuration directory"},
  };
  for (const Case& c : cases) {
    fs::remove_all(base);
    server.reply = Reply{200, c.archive};
    nbsdk::Result<std::string> got = e.StoreKubeConfig("c1", base);
    if (c.want.starts_with("c1/")) {
      ASSERT_TRUE(got.Ok()) << c.name << ": " << got.Err().Message();
      EXPECT_EQ(*got, base + "/" + c.want) << c.name;
    } else {
      ASSERT_FALSE(got.Ok()) << c.name;
      EXPECT_EQ(got.Err().Message(), c.want) << c.name;
      // Only a cluster directory made by a later step can remain.
      for (const std::string& p : tree(base)) EXPECT_THAT(p, StartsWith("c1")) << c.name;
    }
  }
}

TEST_F(KubeConfigTest, AnErrorReplyBecomesTheErrorTextLiterally) {
  server.reply = Reply{404, "cluster c1 not found: 100% sure %s %d\n", "text/plain"};
  nbsdk::Result<std::string> got = e.StoreKubeConfig("c1", base);
  ASSERT_FALSE(got.Ok());
  EXPECT_EQ(got.Err().Message(), "cluster c1 not found: 100% sure %s %d\n");
  EXPECT_TRUE(tree(base).empty());
}

TEST_F(KubeConfigTest, UnusableClusterNamesAreRefusedBeforeAnything) {
  fs::create_directories(base + "/keep");
  writeFile(base + "/keep/kube.yml", "stays");
  server.reply = Reply{200, bundle()};
  const std::string names[] = {"", ".", "..", "a/b", "../keep", "a\\b", std::string("a\0b", 3),
                               "/"};
  for (const std::string& name : names) {
    nbsdk::Result<std::string> got = e.StoreKubeConfig(name, base);
    ASSERT_FALSE(got.Ok()) << name;
    EXPECT_THAT(got.Err().Message(), HasSubstr("cannot name a directory inside")) << name;
  }
  EXPECT_THAT(e.StoreKubeConfig("a/b", base).Err().Message(), HasSubstr("\"a/b\""));
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(tree(base), (std::vector<std::string>{"keep", "keep/kube.yml"}));
}

TEST_F(KubeConfigTest, HostileArchivesWriteNothingOutsideAndLeaveNoArchive) {
  std::string many;
  {
    ZipBuilder b;
    for (int i = 0; i <= kMaxArchiveEntries; ++i) b.File("kubeConfig/f" + std::to_string(i), "");
    many = b.Bytes();
  }
  const std::string good = bundle();
  // Every record after the first points at the first entry's bytes: one
  // stored entry unpacked two hundred times.
  std::string shared;
  {
    ZipBuilder b;
    const std::string data(100000, 'a');
    b.Add(Entry("kubeConfig/kube.yml", data, 0100644, true));
    for (int i = 1; i < 200; ++i) {
      ZipEntry alias = Entry("kubeConfig/copy" + std::to_string(i) + ".yml", data, 0100644, true);
      alias.centralOnlyAt = 0;
      b.Add(alias);
    }
    shared = b.Bytes();
  }
  // The second entry's header and data stand inside the first entry's data,
  // every header agreeing with its record.
  std::string quoted;
  {
    ZipEntry inner = Entry("kubeConfig/b.yml", std::string(1000, 'b'), 0100644);
    const ZipEntry outer = Entry("kubeConfig/a.yml", ZipBuilder::LocalEntry(inner), 0100644);
    inner.centralOnlyAt = static_cast<uint32_t>(30 + outer.name.size());
    quoted = ZipBuilder().Add(outer).Add(inner).Bytes();
  }
  // A deflated entry, followed by another, whose recorded compressed size is
  // off by `delta`: in both headers, or in the central directory only.
  const auto misrecorded = [](int delta, bool centralOnly) {
    ZipEntry kube = Entry("kubeConfig/kube.yml", std::string(5000, 'k'), 0100644, true);
    const uint32_t real =
        static_cast<uint32_t>(ZipBuilder::LocalEntry(kube).size() - 30 - kube.name.size());
    (centralOnly ? kube.centralCompressedSize : kube.compressedSize) = real + delta;
    return ZipBuilder().Add(kube).File("kubeConfig/z.yml", "z").Bytes();
  };
  // An entry whose headers claim `size` unpacked bytes in their 64-bit
  // fields; cut to 32 bits, 2^32 + 1 would be the one byte it holds.
  const auto claiming = [](uint64_t size) {
    ZipEntry big = Entry("kubeConfig/big.yml", "x", 0100644, /*deflate=*/true);
    big.zip64Size = size;
    return ZipBuilder().Add(big).Bytes();
  };
  struct Case {
    const char* name;
    std::string archive;
    std::string error;  // a part of the error text
  } cases[] = {
      {"parent step out of the destination",
       ZipBuilder().File("kubeConfig/kube.yml", "").File("../escaped.yml", "x").Bytes(),
       "zip entry \"../escaped.yml\" would be written outside the destination directory"},
      {"parent steps hidden deeper",
       ZipBuilder().File("kubeConfig/../../../escaped.yml", "x").Bytes(),
       "would be written outside"},
      {"backslash separators", ZipBuilder().File("kubeConfig\\..\\..\\escaped.yml", "x").Bytes(),
       "would be written outside"},
      {"link entry", ZipBuilder().Add(Entry("kubeConfig/link.yml", "/etc/passwd", 0120777)).Bytes(),
       "zip entry \"kubeConfig/link.yml\" is a link"},
      {"device entry", ZipBuilder().Add(Entry("kubeConfig/dev", "", 0020644)).Bytes(),
       "is not a regular file or directory"},
      // The file's name ends up in the line a user pastes into a shell.
      {"a line break in a name",
       ZipBuilder()
           .File("kubeConfig/kube.yml", "")
           .File("kubeConfig/k\nexport KUBECONFIG=stolen; touch PWN #.yml", "")
           .Bytes(),
       "has a control character in its name"},
      {"a carriage return in a name", ZipBuilder().File("kubeConfig/k\rhidden.yml", "").Bytes(),
       "has a control character in its name"},
      // The archive library refuses this one itself, when it opens it.
      {"an escape in a directory name", ZipBuilder().File("kubeConfig\x1b[2J/kube.yml", "").Bytes(),
       "Zip archive inconsistent"},
      {"a tab in a name", ZipBuilder().File("kubeConfig/k\t.yml", "").Bytes(),
       "has a control character in its name"},
      {"a C1 control in a name", ZipBuilder().File("kubeConfig/k\u009b.yml", "").Bytes(),
       "has a control character in its name"},
      {"entry expanding beyond its declared size",
       ZipBuilder()
           .Add(Entry("kubeConfig/bomb.yml", std::string(4 << 20, '\0'), 0100644, true, 100))
           .Bytes(),
       "zip entry \"kubeConfig/bomb.yml\" unpacks to more than its declared 100 bytes"},
      {"declared sizes beyond the limit",
       ZipBuilder()
           .Add(Entry("kubeConfig/a.yml", "x", 0100644, false, 0x7fffffffu))
           .Add(Entry("kubeConfig/b.yml", "x", 0100644, false, 0x7fffffffu))
           .Bytes(),
       "zip archive unpacks to more than " + std::to_string(kMaxUnpackedBytes) + " bytes"},
      {"an entry claiming 4 GiB + 1", claiming((uint64_t{1} << 32) + 1),
       "zip archive unpacks to more than " + std::to_string(kMaxUnpackedBytes) + " bytes"},
      {"an entry claiming 8 GiB", claiming(uint64_t{1} << 33),
       "zip archive unpacks to more than " + std::to_string(kMaxUnpackedBytes) + " bytes"},
      {"an entry claiming 2^63 - 1", claiming(uint64_t{INT64_MAX}),
       "zip archive unpacks to more than " + std::to_string(kMaxUnpackedBytes) + " bytes"},
      {"honest entries over the unpacked limit",
       ZipBuilder()
           .Add(Entry("kubeConfig/a.yml", std::string(kMaxUnpackedBytes / 2, '\0'), 0100644, true))
           .Add(Entry("kubeConfig/b.yml", std::string(kMaxUnpackedBytes / 2 + 1, '\0'), 0100644,
                      true))
           .Bytes(),
       "zip archive unpacks to more than " + std::to_string(kMaxUnpackedBytes) + " bytes"},
      {"records sharing one entry's data", shared, "Not a zip archive"},
      {"an entry's data holding another entry", quoted,
       "entries \"kubeConfig/a.yml\" and \"kubeConfig/b.yml\" overlap"},
      {"central directory claims more compressed bytes", misrecorded(8, true),
       "Zip archive inconsistent"},
      {"both headers claim more compressed bytes", misrecorded(8, false),
       "entries \"kubeConfig/kube.yml\" and \"kubeConfig/z.yml\" overlap"},
      {"both headers claim fewer compressed bytes", misrecorded(-8, false),
       "8 bytes after entry \"kubeConfig/kube.yml\" belong to no entry"},
      {"an uncompressed size larger than the data",
       ZipBuilder().Add(Entry("kubeConfig/kube.yml", "short", 0100644, false, 50)).Bytes(),
       "zip entry \"kubeConfig/kube.yml\""},
      {"thousands of entries", many, "zip archive holds 1025 entries"},
      {"not a zip", "this is not an archive", "Not a zip archive"},
      {"empty reply", "", "Not a zip archive"},
      {"truncated archive", good.substr(0, good.size() / 2), "Not a zip archive"},
      {"truncated entry data", good.substr(0, 60) + good.substr(good.size() - 150),
       "Zip archive inconsistent"},
  };
  for (const Case& c : cases) {
    fs::remove_all(outside);
    server.reply = Reply{200, c.archive, "application/zip"};
    nbsdk::Result<std::string> got = e.StoreKubeConfig("c1", base);
    ASSERT_FALSE(got.Ok()) << c.name;
    EXPECT_THAT(got.Err().Message(), HasSubstr(c.error)) << c.name;
    EXPECT_EQ(tree(outside), std::vector<std::string>{"clusters"}) << c.name;
  }
}

// A part holding a colon is a drive to Windows ("C:victim" is victim in
// drive C's current directory, "C:" that directory itself) or a stream of
// another file; the library's path joins then leave the folder, and such
// bundles made the clean-up delete folders elsewhere or go round forever.
// Parts that Windows would turn into other names go with them, on every
// system: the service's bundles hold none.
TEST_F(KubeConfigTest, EntryNamesThatWindowsReadsAsAnotherPathAreRefused) {
  const Bystander bystander(dir.path());
  const std::string& away = bystander.drive;
  // The drive of the cluster's folder itself.
  const std::string own = testsupport::OnWindows() ? dir.path().substr(0, 1) : "C";
  struct Case {
    std::vector<std::string> entries;  // after an ordinary kubeConfig/kube.yml
    std::string error;                 // a part of the error text
  } cases[] = {
      {{away + ":victim/", away + ":victim/x.pem"}, "\"" + away + ":victim\" holds a colon"},
      {{"kubeConfig/" + away + ":victim/"}, "\"" + away + ":victim\" holds a colon"},
      {{own + ":victim/"}, "\"" + own + ":victim\" holds a colon"},
      {{own + ":\\x"}, "\"" + own + ":\" holds a colon"},
      {{own + ":x"}, "\"" + own + ":x\" holds a colon"},
      {{"\\\\.\\" + own + ":\\x"}, "\"" + own + ":\" holds a colon"},
      {{"kubeConfig/kube.yml:hidden"}, "\"kube.yml:hidden\" holds a colon"},
      {{"kubeConfig./kube.yml"}, "\"kubeConfig.\" ends in a dot or a blank"},
      {{"kubeConfig/ca.pem."}, "\"ca.pem.\" ends in a dot or a blank"},
      {{"kubeConfig/ca.pem "}, "\"ca.pem \" ends in a dot or a blank"},
      {{"kubeConfig/.../ca.pem"}, "\"...\" ends in a dot or a blank"},
      {{"kubeConfig/a<b.pem"}, "which Windows refuses in a name"},
      {{"kubeConfig/a>b.pem"}, "which Windows refuses in a name"},
      {{"kubeConfig/a\"b.pem"}, "which Windows refuses in a name"},
      {{"kubeConfig/a|b.pem"}, "which Windows refuses in a name"},
      {{"kubeConfig/a?.pem"}, "which Windows refuses in a name"},
      {{"kubeConfig/*.pem"}, "which Windows refuses in a name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries[0]);
    fs::remove_all(testsupport::U8Path(outside));
    ZipBuilder archive;
    archive.File("kubeConfig/kube.yml", "apiVersion: v1\n");
    for (const std::string& name : c.entries) {
      if (name.back() == '/') {
        archive.Dir(name);
      } else {
        archive.File(name, "x");
      }
    }
    server.reply = Reply{200, archive.Bytes(), "application/zip"};
    nbsdk::Result<std::string> got = e.StoreKubeConfig("c1", base);
    ASSERT_TRUE(bystander.Untouched());
    ASSERT_FALSE(got.Ok());
    EXPECT_THAT(got.Err().Message(), HasSubstr(c.error));
    EXPECT_THAT(got.Err().Message(), HasSubstr("; the bundle was not unpacked"));
    EXPECT_EQ(tree(outside), std::vector<std::string>{"clusters"});
  }
}

// Windows opens a device for these names in whatever folder they stand:
// "kubeConfig/CON" wrote the bundle's bytes to the console, "COM1" to a
// serial port. Names that only look alike are files like any other.
TEST_F(KubeConfigTest, EntryNamesOfWindowsDevicesAreRefused) {
  // NUL comes first: were it written, nothing would notice.
  const std::string devices[] = {
      "kubeConfig/NUL",         "kubeConfig/nul.yml",   "kubeConfig/NUL ",
      "kubeConfig/nul.",        "kubeConfig/nul.x.yml", "kubeConfig/CON",
      "kubeConfig/Con.pem",     "kubeConfig/conout$",   "kubeConfig/prn/ca.pem",
      "kubeConfig/lpt9.tar.gz", "kubeConfig/COM1",      "kubeConfig/com0.pem",
      "kubeConfig/com\u00b9",   "kubeConfig/AUX",       "aux/",
  };
  for (const std::string& name : devices) {
    SCOPED_TRACE(name);
    fs::remove_all(testsupport::U8Path(outside));
    ZipBuilder archive;
    archive.File("kubeConfig/kube.yml", "apiVersion: v1\n");
    if (name.back() == '/') {
      archive.Dir(name);
    } else {
      archive.File(name, "bytes for the device");
    }
    server.reply = Reply{200, archive.Bytes(), "application/zip"};
    nbsdk::Result<std::string> got = e.StoreKubeConfig("c1", base);
    ASSERT_FALSE(got.Ok());
    EXPECT_THAT(got.Err().Message(), HasSubstr("zip entry \"" + name + "\""));
    EXPECT_THAT(got.Err().Message(), HasSubstr("is the name of a Windows device"));
    EXPECT_EQ(tree(outside), std::vector<std::string>{"clusters"});
  }

  fs::remove_all(testsupport::U8Path(outside));
  const std::vector<std::string> alike = {
      "kubeConfig/ca-dal10-nul.pem", "kubeConfig/com10.pem", "kubeConfig/console.yml",
      "kubeConfig/lpt.pem",          "kubeConfig/nul-1.pem", "kubeConfig/prn_backup.pem"};
  ZipBuilder archive;
  for (const std::string& name : alike) archive.File(name, "x");
  server.reply = Reply{200, archive.Bytes(), "application/zip"};
  nbsdk::Result<std::string> got = e.StoreKubeConfig("c1", base);
  ASSERT_TRUE(got.Ok()) << got.Err().Message();
  EXPECT_EQ(tree(base),
            (std::vector<std::string>{"c1", "c1/ca-dal10-nul.pem", "c1/com10.pem", "c1/console.yml",
                                      "c1/lpt.pem", "c1/nul-1.pem", "c1/prn_backup.pem"}));
}

// An older download could leave such names in a cluster's directory.
// Replacing the directory removes them with it and reaches nothing else.
TEST_F(KubeConfigTest, ReplacingAClusterDirectoryRemovesWhatAnOlderDownloadLeftThereOnly) {
  const Bystander bystander(dir.path());
  const std::string& away = bystander.drive;
  const std::string own = testsupport::OnWindows() ? dir.path().substr(0, 1) : "C";
  server.reply = Reply{200, bundle(), "application/zip"};
  // As the unpacking of an older version made them: folders that the
  // library's removal took for one elsewhere, and one that it took for the
  // folder it stood in, round and round.
  const std::vector<std::string> left[] = {
      {away + ":victim/"}, {own + ":victim/"}, {own + ":/", own + ":/x.pem"}};
  for (const std::vector<std::string>& names : left) {
    SCOPED_TRACE(names[0]);
    ASSERT_TRUE(e.StoreKubeConfig("c1", base).Ok());
    for (const std::string& name : names) {
      const std::string path = base + "/c1/" + name;
      if (name.back() == '/') {
        ASSERT_FALSE(MakeDirectory(path.substr(0, path.size() - 1), 0700).has_value());
      } else {
        auto file = OutputFile::Create(path, 0600);
        ASSERT_TRUE(file.Ok()) << file.Err().Message();
        ASSERT_FALSE((*file)->Close().has_value());
      }
    }
    nbsdk::Result<std::string> got = e.StoreKubeConfig("c1", base);
    ASSERT_TRUE(bystander.Untouched());
    ASSERT_TRUE(got.Ok()) << got.Err().Message();
    EXPECT_EQ(tree(base), (std::vector<std::string>{"c1", "c1/ca-dal10-c1.pem",
                                                    "c1/kube-config-dal10-c1.yml"}));
  }
}

// Windows drops trailing dots and blanks and does not tell names apart by
// case, so "prod." and "PROD" opened the directory of "prod", and their
// downloads replaced the files that prod's merged entry points at. Other
// systems keep each name apart, and the names keep their directories.
TEST_F(KubeConfigTest, ClusterNamesThatWindowsFoldsTogetherDoNotShareADirectory) {
  server.reply = Reply{200, bundle(), "application/zip"};
  nbsdk::Result<std::string> first = e.StoreKubeConfig("prod", base);
  ASSERT_TRUE(first.Ok()) << first.Err().Message();
  EXPECT_EQ(*first, base + "/prod/kube-config-dal10-c1.yml");
  writeFile(*first, "prod's own");

  struct Case {
    std::string name;
    std::string windowsError;  // a part of the error text on Windows
  } cases[] = {
      {"PROD", "would take it for \"prod\""},
      {"Prod", "would take it for \"prod\""},
      {"prod.", "it ends in a dot or a blank"},
      {"prod ", "it ends in a dot or a blank"},
      {"prod. .", "it ends in a dot or a blank"},
      {"con", "it is the name of a Windows device"},
      {"a:b", "it holds a colon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t requests = server.Requests().size();
    nbsdk::Result<std::string> got = e.StoreKubeConfig(c.name, base);
    if (testsupport::OnWindows()) {
      ASSERT_FALSE(got.Ok());
      EXPECT_THAT(got.Err().Message(), HasSubstr("cluster name or id \"" + c.name +
                                                 "\" cannot name a directory inside"));
      EXPECT_THAT(got.Err().Message(), HasSubstr(c.windowsError));
      EXPECT_EQ(server.Requests().size(), requests);
    } else {
      ASSERT_TRUE(got.Ok()) << got.Err().Message();
      EXPECT_EQ(*got, base + "/" + c.name + "/kube-config-dal10-c1.yml");
    }
    EXPECT_EQ(readFile(*first), "prod's own");
  }

  nbsdk::Result<std::string> again = e.StoreKubeConfig("prod", base);
  ASSERT_TRUE(again.Ok()) << again.Err().Message();
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(readFile(*again), "apiVersion: v1\n");
}

TEST_F(KubeConfigTest, AFailedTransferLeavesNoArchive) {
  int port;
  {
    ServiceServer gone;
    port = std::stoi(gone.URL().substr(gone.URL().rfind(':') + 1));
  }
  e.BaseURL = "http://127.0.0.1:" + std::to_string(port) + "/v1";
  nbsdk::Result<std::string> got = e.StoreKubeConfig("c1", base);
  ASSERT_FALSE(got.Ok());
  EXPECT_THAT(got.Err().Message(), HasSubstr("Get \"http://127.0.0.1:"));
  EXPECT_TRUE(tree(base).empty());

  // The reply announces more than it sends, then the connection ends.
  server.handle = [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100000, "application/zip",
                             [](std::size_t, std::size_t, httplib::DataSink& sink) {
                               sink.write("PK\x03\x04", 4);
                               return false;
                             });
  };
  e.BaseURL = server.URL() + "/v1";
  const std::string archive = base + "/direct.zip";
  nbsdk::MaybeError err = e.DownloadBinary("/clusters/c1/config", archive);
  ASSERT_TRUE(err.has_value());
  EXPECT_FALSE(fs::exists(archive));
  got = e.StoreKubeConfig("c1", base);
  ASSERT_FALSE(got.Ok());
  EXPECT_TRUE(tree(base).empty());
}

// A reply that goes on past any bundle's size is cut off there, with or
// without a length, and leaves nothing behind: it never fills the disk, nor
// writes past offsets a 32-bit build could count.
TEST_F(KubeConfigTest, AnArchiveLargerThanAnyBundleIsRefused) {
  const auto block = std::make_shared<const std::string>(1 << 20, 'z');
  const auto sent = std::make_shared<std::atomic<uint64_t>>(0);
  // Never more than a little past the limit, whatever the client does.
  const auto provide = [block, sent](std::size_t, httplib::DataSink& sink) {
    if (*sent > kMaxArchiveBytes + block->size()) return false;
    *sent += block->size();
    return sink.write(block->data(), block->size());
  };
  struct Case {
    const char* name;
    std::optional<std::size_t> length;
  } cases[] = {
      {"chunked", std::nullopt},
      {"a length just past the limit", static_cast<std::size_t>(kMaxArchiveBytes + 1)},
      {"the largest length a 32-bit server can send", 0xffffffffu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *sent = 0;
    server.handle = [provide, length = c.length](const httplib::Request&, httplib::Response& res) {
      if (!length) return res.set_chunked_content_provider("application/zip", provide);
      res.set_content_provider(
          *length, "application/zip",
          [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            return provide(offset, sink);
          });
    };
    nbsdk::Result<std::string> got = e.StoreKubeConfig("c1", base);
    ASSERT_FALSE(got.Ok());
    EXPECT_EQ(got.Err().Message(), "the configuration archive is larger than " +
                                       std::to_string(kMaxArchiveBytes) + " bytes");
    EXPECT_TRUE(tree(base).empty());
  }
}

// Entries whose sizes follow their data, as streaming archivers write them.
TEST_F(KubeConfigTest, ABundleWithDataDescriptorsUnpacks) {
  ZipEntry kube = Entry("kubeConfig/kube.yml", std::string(3000, 'k'), 0100644, true);
  ZipEntry ca = Entry("kubeConfig/ca.pem", "pem", 0100600);
  kube.dataDescriptor = ca.dataDescriptor = true;
  server.reply = Reply{200, ZipBuilder().Add(kube).Add(ca).Bytes(), "application/zip"};
  nbsdk::Result<std::string> got = e.StoreKubeConfig("c1", base);
  ASSERT_TRUE(got.Ok()) << got.Err().Message();
  EXPECT_EQ(readFile(*got), std::string(3000, 'k'));
  EXPECT_EQ(readFile(base + "/c1/ca.pem"), "pem");
}

// The download gives up on a service that stops sending, before or after
// the reply's headers, and leaves nothing behind.
TEST_F(KubeConfigTest, AStalledDownloadEndsAtTheIdleLimit) {
  const auto release = std::make_shared<std::atomic<bool>>(false);
  const auto hold = [release] {
    for (int i = 0; i < 400 && !*release; ++i)
      nbsdk::timing::SleepFor(std::chrono::milliseconds(20));
  };
  server.handle = [hold](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/zip",
                                     [hold](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset == 0) return sink.write("PK\x03\x04", 4);
                                       hold();
                                       return false;
                                     });
  };
  testsupport::HeadServer mute([hold](const std::string&) {
    hold();
    return std::string();
  });
  struct Case {
    std::string service;
    std::string phase;
  } cases[] = {
      {server.URL(), "while reading body"},
      {mute.URL(), "while awaiting headers"},
  };
  e.IdleTimeout = std::chrono::seconds(1);
  for (const Case& c : cases) {
    e.BaseURL = c.service + "/v1";
    const auto start = std::chrono::steady_clock::now();
    nbsdk::Result<std::string> got = e.StoreKubeConfig("c1", base);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got.Ok()) << c.service;
    EXPECT_EQ(got.Err().Message(), "Get \"" + c.service +
                                       "/v1/clusters/c1/config\": stalled: no data received for "
                                       "1s (idle limit), " +
                                       c.phase);
    EXPECT_LT(took, std::chrono::milliseconds(3500)) << c.service;
    EXPECT_TRUE(tree(base).empty()) << c.service;
  }
  *release = true;
}

// A directory that cannot be made or written is named as the cause, not the
// archive that could then not be created. A regular file where a directory
// should be stops root as well as anyone else.
TEST_F(KubeConfigTest, AnUnwritableBaseDirectoryIsNamed) {
  writeFile(dir.path() + "/file", "not a directory");
  const std::string blocked = dir.path() + "/file/plugin/clusters";
  nbsdk::Result<std::string> got = e.StoreKubeConfig("c1", blocked);
  ASSERT_FALSE(got.Ok());
  EXPECT_THAT(got.Err().Message(), StartsWith("Unable to create the directory " + blocked + ": "));
  EXPECT_THAT(got.Err().Message(), Not(HasSubstr("kubeConfig-")));
  EXPECT_TRUE(server.Requests().empty());

  const std::string missing = base + "/missing";
  nbsdk::MaybeError err = e.DownloadBinary("/clusters/c1/config", missing + "/direct.zip");
  ASSERT_TRUE(err.has_value());
  EXPECT_THAT(err->Message(), StartsWith("Unable to write into the directory " + missing + ": "));
}

TEST(Unzip, UnpacksStoredAndDeflatedEntriesBelowTheDestination) {
  testsupport::TempDir dir;
  const std::string archive = dir.path() + "/a.zip";
  writeFile(archive,
            ZipBuilder()
                .Dir("kubeConfig/", 0750)
                .Add(Entry("kubeConfig/dos.yml", "d", 0))
                .Add(Entry("kubeConfig/deflated.yml", std::string(5000, 'a'), 0100644, true))
                .Bytes());
  const std::string dest = dir.path() + "/out/deeper";
  ASSERT_FALSE(unzip(archive, dest).has_value());
  EXPECT_EQ(readFile(dest + "/kubeConfig/dos.yml"), "d");
  EXPECT_EQ(readFile(dest + "/kubeConfig/deflated.yml"), std::string(5000, 'a'));
  EXPECT_EQ(tree(dest), (std::vector<std::string>{"kubeConfig", "kubeConfig/deflated.yml",
                                                  "kubeConfig/dos.yml"}));
}

// A bundle holds the cluster's bearer token and key: nothing unpacked is
// open to other users, whatever the archive records, even with no
// file-creation mask to help.
TEST(Unzip, WhatIsUnpackedIsTheOwnersAlone) {
  if (testsupport::OnWindows()) GTEST_SKIP() << "Windows files have no permission bits";
  testsupport::TempDir dir;
  const std::string archive = dir.path() + "/a.zip";
  writeFile(archive, ZipBuilder()
                         .Dir("kubeConfig/", 0777)
                         .File("kubeConfig/run.sh", "#!/bin/sh\n", 0755)
                         .File("kubeConfig/kube.yml", "token: t\n", 0666)
                         .File("kubeConfig/key.pem", "k", 0400)
                         .File("kubeConfig/implied/ca.pem", "c", 0644)
                         .Bytes());
  const std::string dest = dir.path() + "/out/deeper";
  const unsigned mask = testsupport::SetCreationMask(0);
  const nbsdk::MaybeError err = unzip(archive, dest);
  testsupport::SetCreationMask(mask);
  ASSERT_FALSE(err.has_value()) << err->Message();
  for (const char* d : {"", "/kubeConfig", "/kubeConfig/implied"})
    EXPECT_EQ(testsupport::ModeOf(dest + d), 0700u) << d;
  for (const char* f : {"run.sh", "kube.yml", "key.pem", "implied/ca.pem"})
    EXPECT_EQ(testsupport::ModeOf(dest + "/kubeConfig/" + f), 0600u) << f;
}

TEST(Unzip, RefusesToWriteThroughLinks) {
  if (testsupport::OnWindows()) {
    GTEST_SKIP() << "making a symbolic link takes a privilege on Windows that users' runs lack";
  }
  // A link already standing inside the destination is not followed.
  testsupport::TempDir dir;
  const std::string archive = dir.path() + "/a.zip";
  const std::string victim = dir.path() + "/victim";
  fs::create_directories(victim);
  const std::string linked = dir.path() + "/linked";
  fs::create_directories(linked);
  fs::create_directory_symlink(victim, linked + "/kubeConfig");
  fs::create_symlink(victim + "/file.yml", linked + "/file.yml");
  for (const char* name : {"kubeConfig/kube.yml", "file.yml"}) {
    writeFile(archive, ZipBuilder().File(name, "x").Bytes());
    nbsdk::MaybeError err = unzip(archive, linked);
    ASSERT_TRUE(err.has_value()) << name;
  }
  EXPECT_TRUE(fs::is_empty(victim));
}

}  // namespace
}  // namespace kelvane::resources::pellor
