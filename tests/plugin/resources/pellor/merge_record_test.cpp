/*
 * Checks how a record of kubeconfig merges is saved, read back and edited. Load takes a directory,
 * and each test has a temporary one of its own, so a record starts empty unless the test has put a
 * file there. Add and Forget change the object in memory, and Save is what lets a later Load see
 * the changes. Contents that cannot be used are expected to load as an empty record, not as an
 * error.
 */
#include "plugin/resources/pellor/merge_record.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "support/os.h"
#include "support/process.h"

namespace kelvane::resources::pellor {
namespace {

namespace fs = std::filesystem;
using testsupport::U8Path;

class MergeRecordTest : public testing::Test {
 protected:
  // The stale-record cases plant their text at this path. If it differed from the path Load reads,
  // those cases would pass merely because no file was found.
  std::string File() const { return dir_.path() + "/kubeconfig-merges.json"; }
  testsupport::TempDir dir_;
};

TEST_F(MergeRecordTest, WhatIsSavedIsFoundByIdOrNameAndIsTheOwnersOnly) {
  MergeRecord record = MergeRecord::Load(dir_.path());
  record.Add("c0ffee", "alpha",
             {"/home/u/.kube/config", "nb-kl_acc_alpha", "https://a.example:6443"});
  record.Add("beef", "beta", {"/home/u/.kube/config", "nb-kl_acc_beta", ""});
  ASSERT_FALSE(record.Save());
  if (!testsupport::OnWindows()) {
    EXPECT_EQ(fs::status(U8Path(File())).permissions(), fs::perms(0600));
  }
  const MergeRecord read = MergeRecord::Load(dir_.path());
  for (const char* key : {"c0ffee", "alpha"}) {
    const MergedCluster* found = read.Find(key);
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(found->id, "c0ffee");
    EXPECT_EQ(found->merges, (std::vector<MergedEntries>{{"/home/u/.kube/config", "nb-kl_acc_alpha",
                                                          "https://a.example:6443"}}));
  }
  EXPECT_TRUE(read.Wrote("/home/u/.kube/config", "nb-kl_acc_beta"));
  // File and entry name must match together: the same name in another file does not count as
  // written.
  EXPECT_FALSE(read.Wrote("/other/config", "nb-kl_acc_beta"));
  EXPECT_EQ(read.Find("gamma"), nullptr);
}

// A cluster merged again into the same file under another name keeps one
// set of entries there; one merged over another's entries takes them over.
TEST_F(MergeRecordTest, AMergeReplacesWhatItOverwrote) {
  MergeRecord record = MergeRecord::Load(dir_.path());
  record.Add("c0ffee", "alpha", {"/k", "old", ""});
  record.Add("c0ffee", "alpha", {"/other", "old", ""});
  record.Add("c0ffee", "alpha", {"/k", "new", ""});
  record.Add("beef", "beta", {"/k", "shared", ""});
  // Before this call c0ffee holds {/other, old} and {/k, new}, the latter having replaced {/k,
  // old}. The call drops {/k, new} and takes {/k, shared} from beef, which is left without merges
  // and so is no longer found.
  record.Add("c0ffee", "alpha", {"/k", "shared", ""});
  EXPECT_EQ(record.Find("c0ffee")->merges,
            (std::vector<MergedEntries>{{"/other", "old", ""}, {"/k", "shared", ""}}));
  EXPECT_EQ(record.Find("beta"), nullptr);
  // With a file, Forget drops only that file's entries; without one, the whole cluster goes.
  record.Forget("c0ffee", "/other");
  EXPECT_EQ(record.Find("c0ffee")->merges, (std::vector<MergedEntries>{{"/k", "shared", ""}}));
  record.Forget("c0ffee");
  EXPECT_TRUE(record.Clusters().empty());
}

TEST_F(MergeRecordTest, AMissingUnreadableOrStaleRecordHoldsNothing) {
  const struct {
    const char* name;
    const char* text;  // nothing: no file
  } cases[] = {
      {"missing", nullptr},
      {"not JSON", "{\"layout\": 1, \"clusters\": ["},
      {"another layout", R"({"layout": 2, "clusters": [{"id": "c0ffee", "name": "alpha",
          "merges": [{"file": "/k", "name": "n"}]}]})"},
      {"a merge without its name", R"({"layout": 1, "clusters": [{"id": "c0ffee",
          "name": "alpha", "merges": [{"file": "/k"}]}]})"},
      {"not an object", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing a file that does not exist is no error, so the first pass works too.
    fs::remove(U8Path(File()));
    if (c.text) std::ofstream(U8Path(File())) << c.text;
    const MergeRecord record = MergeRecord::Load(dir_.path());
    EXPECT_TRUE(record.Clusters().empty());
    EXPECT_EQ(record.Find("c0ffee"), nullptr);
  }
  // A record that is a directory cannot be read either.
  fs::remove(U8Path(File()));
  fs::create_directories(U8Path(File()));
  EXPECT_TRUE(MergeRecord::Load(dir_.path()).Clusters().empty());
}

}  // namespace
}  // namespace kelvane::resources::pellor
