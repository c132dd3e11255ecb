#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "nimbara-cli-sdk/nimbara/configuration/scratch.h"

namespace nbsdk::file_helpers {
namespace {

using kltest::ModeOf;
using kltest::ScratchDir;

int filesIn(const std::string& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  return n;
}

TEST(FileExists, TellsWhetherTheStatusCanBeRead) {
  ScratchDir dir;
  kltest::WriteFile(dir / "file", "x");
  std::filesystem::create_directory(dir / "sub");
  struct Case {
    std::string path;
    bool exists;
  } cases[] = {
      {dir / "file", true},
      {dir / "sub", true},
      {dir / "missing", false},
      {dir / "file/below", false},
      {"", false},
      {dir / "file" + std::string("\0x", 2), false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
}

TEST(FileExists, FalseWhenTheDirectoryMayNotBeSearched) {
  ScratchDir dir;
  ::chmod(dir.path().c_str(), 0755);
  kltest::WriteFile(dir / "closed/file", "x");
  ::chmod((dir / "closed").c_str(), 0700);
  std::string file = dir / "closed/file";
  EXPECT_EQ(kltest::InChild([&] { return FileExists(file) ? "seen" : ""; }, true), "");
}

TEST(ReadFile, ReportsWhyItCouldNotRead) {
  ScratchDir dir;
  auto missing = ReadFile(dir / "missing");
  ASSERT_FALSE(missing.Ok());
  EXPECT_EQ(missing.Err().Kind(), ErrorKind::NotExist);
  EXPECT_NE(missing.Err().Message().find(dir / "missing"), std::string::npos);

  auto directory = ReadFile(dir.path());
  ASSERT_FALSE(directory.Ok());
  EXPECT_EQ(directory.Err().Kind(), ErrorKind::Generic);

  ::chmod(dir.path().c_str(), 0755);
  kltest::WriteFile(dir / "secret", "x");
  ::chmod((dir / "secret").c_str(), 0600);
  std::string secret = dir / "secret";
  EXPECT_EQ(kltest::InChild(
                [&]() -> std::string {
                  auto r = ReadFile(secret);
                  if (r.Ok()) return "read it";
                  return r.Err().Kind() == ErrorKind::Permission ? "" : r.Err().Message();
                },
                true),
            "");
}

TEST(MkdirAll, CreatesMissingParentsWithTheMode) {
  ScratchDir dir;
  ::umask(022);
  ASSERT_FALSE(MkdirAll(dir / "a/b/c", 0700));
  EXPECT_EQ(ModeOf(dir / "a"), 0700u);
  EXPECT_EQ(ModeOf(dir / "a/b/c"), 0700u);
  EXPECT_FALSE(MkdirAll(dir / "a/b", 0700)) << "an existing directory is fine";

  kltest::WriteFile(dir / "f", "x");
  EXPECT_TRUE(MkdirAll(dir / "f/g", 0700));
  EXPECT_TRUE(MkdirAll(dir / "f", 0700));
}

TEST(WriteFileAtomic, NewFileGetsTheModeAndOldOneKeepsItsOwn) {
  ScratchDir dir;
  ASSERT_FALSE(WriteFileAtomic(dir / "new", "one", 0600));
  EXPECT_EQ(ModeOf(dir / "new"), 0600u);
  EXPECT_EQ(kltest::ReadFile(dir / "new"), "one");

  kltest::WriteFile(dir / "old", "before");
  ::chmod((dir / "old").c_str(), 0640);
  ASSERT_FALSE(WriteFileAtomic(dir / "old", "after", 0600));
  EXPECT_EQ(ModeOf(dir / "old"), 0640u);
  EXPECT_EQ(kltest::ReadFile(dir / "old"), "after");
  EXPECT_EQ(filesIn(dir.path()), 2) << "no temporary file left behind";
}

TEST(WriteFileAtomic, KeepsASymbolicLinkAndWritesWhereItPoints) {
  ScratchDir dir;
  kltest::WriteFile(dir / "real/config.json", "before");
  std::filesystem::create_symlink(dir / "real/config.json", dir / "link.json");
  ASSERT_FALSE(WriteFileAtomic(dir / "link.json", "after", 0600));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.json"));
  EXPECT_EQ(kltest::ReadFile(dir / "real/config.json"), "after");
}

TEST(WriteFileAtomic, RefusesToReplaceADirectory) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "config.json");
  EXPECT_TRUE(WriteFileAtomic(dir / "config.json", "x", 0600));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "config.json"));
}

// The write fails part-way; the old file must come through untouched.
TEST(WriteFileAtomic, FailedWriteLeavesTheOldFileIntact) {
  struct Case {
    const char* name;
    bool unprivileged;
    std::function<void()> setup;
    unsigned dir_mode;
    unsigned file_mode;
  } cases[] = {
      {"file size limit", false,
       [] {
         ::signal(SIGXFSZ, SIG_IGN);
         struct rlimit lim {
           16, 16
         };
         ::setrlimit(RLIMIT_FSIZE, &lim);
       },
       0755, 0666},
      {"read-only directory", true, {}, 0555, 0666},
      {"read-only file", true, {}, 0777, 0444},
  };
  const std::string old_content = "{\n  \"IAMToken\": \"bearer old\"\n}";
  const std::string new_content(4096, 'n');
  for (const auto& c : cases) {
    ScratchDir dir;
    ::chmod(dir.path().c_str(), 0755);
    std::string home = dir / "home";
    kltest::WriteFile(home + "/config.json", old_content);
    ::chmod((home + "/config.json").c_str(), c.file_mode);
    ::chmod(home.c_str(), c.dir_mode);
    std::string file = home + "/config.json";
    std::string got = kltest::InChild(
        [&]() -> std::string {
          auto err = WriteFileAtomic(file, new_content, 0600);
          return err ? "" : "the write succeeded";
        },
        c.unprivileged, c.setup);
    EXPECT_EQ(got, "") << c.name;
    EXPECT_EQ(kltest::ReadFile(file), old_content) << c.name;
    ::chmod(home.c_str(), 0755);
    EXPECT_EQ(filesIn(home), 1) << c.name << ": no temporary file left behind";
  }
}

TEST(WriteFileAtomic, ConcurrentWritersLeaveOneCompleteVersion) {
  ScratchDir dir;
  const std::string file = dir / "config.json";
  const std::string a(100000, 'a');
  const std::string b(50000, 'b');
  auto writer = [&](const std::string& content) {
    for (int i = 0; i < 30; ++i) ASSERT_FALSE(WriteFileAtomic(file, content, 0600));
  };
  std::thread ta(writer, a);
  std::thread tb(writer, b);
  ta.join();
  tb.join();
  auto got = kltest::ReadFile(file);
  ASSERT_TRUE(got);
  EXPECT_TRUE(*got == a || *got == b) << "size " << got->size();
  EXPECT_EQ(filesIn(dir.path()), 1);
}

}  // namespace
}  // namespace nbsdk::file_helpers
