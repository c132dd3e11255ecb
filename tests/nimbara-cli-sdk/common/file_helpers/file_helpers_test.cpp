/*
 * These tests run the file helpers against real files in a scratch directory made afresh in each
 * test, then look at the disk to see what the helpers left there. Calls that depend on missing
 * privileges, a size limit or sudden death run in a child process, which answers with a string the
 * parent checks. Reads must give every byte or an error of a fitting kind. Atomic writes must
 * leave either the complete old text or a complete new one under the name, and no stray temporary
 * file beside it. Cases about permission bits are skipped on Windows.
 */
#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "nimbara-cli-sdk/nimbara/configuration/scratch.h"
#include "support/os.h"

namespace nbsdk::file_helpers {
namespace {

using kltest::ModeOf;
using kltest::ScratchDir;
using testsupport::SetMode;

constexpr const char* kNoModes = "Windows files have no permission bits";

// Counts entries of every kind directly inside the directory, without descending, so a hidden
// temporary file raises the number as well.
int filesIn(const std::string& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(testsupport::U8Path(dir))) {
    (void)e;
    ++n;
  }
  return n;
}

TEST(FileExists, TellsWhetherTheStatusCanBeRead) {
  ScratchDir dir;
  kltest::WriteFile(dir / "file", "x");
  std::filesystem::create_directory(dir / "sub");
  // The last case holds a NUL byte inside the path. Cut at that byte, as a C string is, it would
  // name the existing "file"; the answer must be false all the same. "file/below" asks for
  // something beneath a plain file, which has no status to read either.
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
  if (testsupport::OnWindows()) GTEST_SKIP() << kNoModes;
  ScratchDir dir;
  SetMode(dir.path(), 0755);
  kltest::WriteFile(dir / "closed/file", "x");
  // Only the owner may search "closed", while the scratch directory itself stays open to all, so
  // the child's lookup fails at this one step and not earlier on the path.
  SetMode(dir / "closed", 0700);
  std::string file = dir / "closed/file";
  EXPECT_EQ(kltest::InChild([&] { return FileExists(file) ? "seen" : ""; }, true), "");
}

TEST(ReadFile, ReportsWhyItCouldNotRead) {
  ScratchDir dir;
  auto missing = ReadFile(dir / "missing");
  ASSERT_FALSE(missing.Ok());
  EXPECT_EQ(missing.Err().Kind(), ErrorKind::NotExist);
  EXPECT_NE(missing.Err().Message().find(dir / "missing"), std::string::npos);

  // A directory is there but has no text to give, so the error must not be of the NotExist kind.
  auto directory = ReadFile(dir.path());
  ASSERT_FALSE(directory.Ok());
  EXPECT_EQ(directory.Err().Kind(), ErrorKind::Generic);
}

// Sizes around the room a read starts with and the steps it grows by.
std::string patterned(size_t size) {
  std::string text(size, '\0');
  // The pattern repeats every 23 bytes, which does not divide a power of two. Byte 4096 is
  // therefore 'c' (4096 % 23 is 2) and not 'a' again, so a block that is lost, doubled or
  // misplaced changes the text.
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 23);
  return text;
}

TEST(ReadFile, GivesEveryByteOfAFileWhateverItsSize) {
  ScratchDir dir;
  for (size_t size : {0, 1, 4095, 4096, 4097, 8193, 65536, 65537, 300000}) {
    const std::string text = patterned(size);
    kltest::WriteFile(dir / "file", text);
    auto got = ReadFile(dir / "file");
    ASSERT_TRUE(got.Ok()) << size << ": " << got.Err().Message();
    EXPECT_EQ(got->size(), size);
    // Compared as a truth value so that a failure does not print up to 300000 bytes twice.
    EXPECT_TRUE(*got == text) << size;
  }
}

TEST(ReadFile, RefusesAFileLargerThanTheLimit) {
  ScratchDir dir;
  const std::string path = dir / "big";
  {
    std::ofstream big(testsupport::U8Path(path), std::ios::binary);
    // Seeking to the limit and putting one byte there makes a file of kMaxReadSize + 1 bytes, the
    // smallest that must be refused, without writing all the bytes before it.
    big.seekp(static_cast<std::streamoff>(kMaxReadSize));
    big.put('x');
  }
  auto got = ReadFile(path);
  ASSERT_FALSE(got.Ok());
  EXPECT_EQ(got.Err().Message(), "read " + path + ": file is larger than " +
                                     std::to_string(kMaxReadSize) + " bytes");
}

#ifndef _WIN32
// A pipe has no size to go by: its room grows as the bytes come.
TEST(ReadFile, GivesEveryByteOfAPipe) {
  ScratchDir dir;
  const std::string fifo = dir / "fifo";
  for (size_t size : {0, 4096, 4097, 20000}) {
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = patterned(size);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread while ReadFile runs in this one. For size 0 it opens and closes at once, and the
    // reader sees an immediate end of file.
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      if (fd < 0) return;
      for (size_t done = 0; done < text.size();) {
        // Pieces of at most 1000 bytes make the text arrive in steps: 4097 bytes take at least
        // five writes, the last of 97. Counting by n also copes with short writes.
        const ssize_t n = ::write(fd, text.data() + done, std::min<size_t>(1000, text.size() - done));
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::close(fd);
    });
    auto got = ReadFile(fifo);
    // Joined before the assertions below: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the program. The name is removed here too, since mkfifo
    // fails on one that exists.
    writer.join();
    ::unlink(fifo.c_str());
    ASSERT_TRUE(got.Ok()) << size << ": " << got.Err().Message();
    EXPECT_TRUE(*got == text) << size;
  }
}
#endif

TEST(ReadFile, AFileThatMayNotBeReadIsAPermissionError) {
  if (testsupport::OnWindows()) GTEST_SKIP() << kNoModes;
  ScratchDir dir;
  SetMode(dir.path(), 0755);
  kltest::WriteFile(dir / "secret", "x");
  SetMode(dir / "secret", 0600);
  std::string secret = dir / "secret";
  // The child gives back an empty string for the expected permission error and otherwise a text
  // saying what happened instead, which then shows up in the failure.
  EXPECT_EQ(kltest::InChild(
                [&]() -> std::string {
                  auto r = ReadFile(secret);
                  if (r.Ok()) return "read it";
                  return r.Err().Kind() == ErrorKind::Permission ? "" : r.Err().Message();
                },
                true),
            "");
}

// MkdirAll returns an optional error, so a false value means success; WriteFileAtomic below
// follows the same convention.
TEST(MkdirAll, CreatesMissingParents) {
  ScratchDir dir;
  // Both separators, as Windows paths mix them.
  ASSERT_FALSE(MkdirAll(dir / "a/b/c", 0700));
  EXPECT_TRUE(std::filesystem::is_directory(testsupport::U8Path(dir / "a/b/c")));
  EXPECT_FALSE(MkdirAll(dir / "a/b", 0700)) << "an existing directory is fine";
  if (testsupport::OnWindows()) {
    ASSERT_FALSE(MkdirAll(dir.path() + "\\x\\y", 0700));
    EXPECT_TRUE(std::filesystem::is_directory(testsupport::U8Path(dir / "x/y")));
  }

  // A plain file in the way is an error both as a parent and as the last name: that the name
  // exists is enough only when it is a directory.
  kltest::WriteFile(dir / "f", "x");
  EXPECT_TRUE(MkdirAll(dir / "f/g", 0700));
  EXPECT_TRUE(MkdirAll(dir / "f", 0700));
}

TEST(MkdirAll, GivesTheMode) {
  if (testsupport::OnWindows()) GTEST_SKIP() << kNoModes;
  ScratchDir dir;
  testsupport::SetCreationMask(022);
  ASSERT_FALSE(MkdirAll(dir / "a/b/c", 0700));
  // The parent made on the way gets the requested mode too, not only the last directory. The mask
  // 022 takes nothing from 0700.
  EXPECT_EQ(ModeOf(dir / "a"), 0700u);
  EXPECT_EQ(ModeOf(dir / "a/b/c"), 0700u);
}

TEST(WriteFileAtomic, ReplacesAnExistingFileAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  ASSERT_FALSE(WriteFileAtomic(dir / "new", "one", 0600));
  EXPECT_EQ(kltest::ReadFile(dir / "new"), "one");

  // The old text is much longer than the new one, so overwriting without truncating would leave a
  // tail of 'b's.
  kltest::WriteFile(dir / "old", std::string(10000, 'b'));
  const auto before = testsupport::FileIdentity(dir / "old");
  ASSERT_FALSE(WriteFileAtomic(dir / "old", "after", 0600));
  EXPECT_EQ(kltest::ReadFile(dir / "old"), "after");
  EXPECT_NE(testsupport::FileIdentity(dir / "old"), before) << "a new file took the name";
  EXPECT_EQ(filesIn(dir.path()), 2) << "no temporary file left behind";
}

TEST(WriteFileAtomic, NewFileGetsTheModeAndOldOneKeepsItsOwn) {
  if (testsupport::OnWindows()) GTEST_SKIP() << kNoModes;
  ScratchDir dir;
  ASSERT_FALSE(WriteFileAtomic(dir / "new", "one", 0600));
  EXPECT_EQ(ModeOf(dir / "new"), 0600u);

  kltest::WriteFile(dir / "old", "before");
  // The mode passed to the call is for new files only: 0640 must survive a save that asks for
  // 0600.
  SetMode(dir / "old", 0640);
  ASSERT_FALSE(WriteFileAtomic(dir / "old", "after", 0600));
  EXPECT_EQ(ModeOf(dir / "old"), 0640u);
}

TEST(WriteFileAtomic, KeepsASymbolicLinkAndWritesWhereItPoints) {
  if (testsupport::OnWindows()) {
    GTEST_SKIP() << "making a symbolic link takes a privilege on Windows that users' runs lack";
  }
  ScratchDir dir;
  kltest::WriteFile(dir / "real/config.json", "before");
  // Renaming a new file over the link's own name would turn the link into a plain file and leave
  // the real one stale, so the link has to be resolved before the replacement.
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
  if (testsupport::OnWindows()) {
    GTEST_SKIP() << "needs a file size limit, permission bits and a child without privileges";
  }
  // Each case blocks the save in another way. In the last one the directory is writable, so a
  // rename over the 0444 file would succeed; the refusal has to come from the file's own
  // permissions. The setup function is handed to InChild along with the call, and may be empty.
  struct Case {
    const char* name;
    bool unprivileged;
    std::function<void()> setup;
    unsigned dir_mode;
    unsigned file_mode;
  } cases[] = {
      {"file size limit", false, testsupport::LimitFileSize(16), 0755, 0666},
      {"read-only directory", true, {}, 0555, 0666},
      {"read-only file", true, {}, 0777, 0444},
  };
  const std::string old_content = "{\n  \"IAMToken\": \"bearer old\"\n}";
  const std::string new_content(4096, 'n');
  for (const auto& c : cases) {
    ScratchDir dir;
    SetMode(dir.path(), 0755);
    std::string home = dir / "home";
    kltest::WriteFile(home + "/config.json", old_content);
    SetMode(home + "/config.json", c.file_mode);
    SetMode(home, c.dir_mode);
    std::string file = home + "/config.json";
    std::string got = kltest::InChild(
        [&]() -> std::string {
          auto err = WriteFileAtomic(file, new_content, 0600);
          return err ? "" : "the write succeeded";
        },
        c.unprivileged, c.setup);
    EXPECT_EQ(got, "") << c.name;
    EXPECT_EQ(kltest::ReadFile(file), old_content) << c.name;
    // Write permission comes back to the directory, without which an ordinary user could not
    // delete what is in it.
    SetMode(home, 0755);
    EXPECT_EQ(filesIn(home), 1) << c.name << ": no temporary file left behind";
  }
}

TEST(WriteFileAtomic, ConcurrentWritersLeaveOneCompleteVersion) {
  ScratchDir dir;
  const std::string file = dir / "config.json";
  // Different letters and lengths make a mixture visible: b written over a in place would give
  // 50000 'b's followed by 50000 'a's. Every save must also succeed while the other thread is
  // saving the same file.
  const std::string a(100000, 'a');
  const std::string b(50000, 'b');
  auto writer = [&](const std::string& content) {
    for (int i = 0; i < 30; ++i) {
      auto err = WriteFileAtomic(file, content, 0600);
      ASSERT_FALSE(err) << err->Message();
    }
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

// A save killed before its rename leaves its temporary file with the tokens
// in it; the next save of the same file takes such leftovers away, and only
// those.
TEST(WriteFileAtomic, RemovesLeftoverTemporaryFilesOfTheSameFileOnly) {
  ScratchDir dir;
  const bool windows = testsupport::OnWindows();
  // Off Windows a leftover is a dot, the file's name, ".tmp-" and exactly six letters or digits,
  // so five, seven or a dash among them do not match. On Windows it is the name, ".tmp-" and
  // exactly three numbers joined by dashes, with nothing after them.
  struct Case {
    std::string name;
    bool leftover;
  } cases[] = {
      {windows ? "config.json.tmp-4242-118233-1" : ".config.json.tmp-aB3xZ9", true},
      {windows ? "config.json.tmp-7-8-9" : ".config.json.tmp-XXXXXX", true},
      {windows ? "config.json.tmp-42-1" : ".config.json.tmp-aB3xZ", false},
      {windows ? "config.json.tmp-4x-1-1" : ".config.json.tmp-aB3xZ9a", false},
      {windows ? "other.json.tmp-4242-118233-1" : ".other.json.tmp-aB3xZ9", false},
      {windows ? "config.json.tmp-4242-118233-1.keep" : ".config.json.tmp-aB3-Z9", false},
      {"config.json.bak", false},
  };
  kltest::WriteFile(dir / "config.json", "old");
  // All these files hold the same text, so only the name can decide which are removed.
  for (const auto& c : cases) kltest::WriteFile(dir / c.name, "{\"IAMToken\": \"bearer t\"}");

  ASSERT_FALSE(WriteFileAtomic(dir / "config.json", "new", 0600));
  EXPECT_EQ(kltest::ReadFile(dir / "config.json"), "new");
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(dir / c.name), !c.leftover) << c.name;
  }
}

// The temporary file has no name while it is written, where the system
// allows: a process killed in the middle of a save leaves nothing behind.
TEST(WriteFileAtomic, AWriterKilledWhileWritingLeavesNoTemporaryFile) {
  if (testsupport::OnWindows()) {
    GTEST_SKIP() << "Windows has no unnamed files; the next save removes what a killed one left";
  }
  ScratchDir dir;
  SetMode(dir.path(), 0755);
  const std::string file = dir / "config.json";
  kltest::WriteFile(file, "old");
  const std::string outcome = kltest::InChild(
      [&]() -> std::string {
        auto err = WriteFileAtomic(file, std::string(4096, 'n'), 0600);
        return err ? "" : "the write was not stopped";
      },
      false, testsupport::DieAtFileSize(16));
  // What InChild returns for a child that died is left open; the check only rules out that the
  // save ran to its end.
  EXPECT_NE(outcome, "the write was not stopped");
  EXPECT_EQ(kltest::ReadFile(file), "old");
  EXPECT_EQ(filesIn(dir.path()), 1) << "a temporary file outlived the process";
}

}  // namespace
}  // namespace nbsdk::file_helpers
