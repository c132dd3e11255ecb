/*
 * Checks that a lock on a file and a lock on a directory admit one holder at a time and come free
 * both on release and when the holding process dies. An attempt has two outcomes to keep apart: an
 * error when the lock could not be tried, and a result whose Held() is false when someone else has
 * it. The death test starts this same binary again as a child, which takes both locks in a
 * directory named by an environment variable and reports through a file there.
 */
#include "nimbara-cli-sdk/common/file_lock/file_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "nimbara-cli-sdk/common/timing/timing.h"
#include "nimbara-cli-sdk/nimbara/configuration/scratch.h"
#include "support/os.h"
#include "support/process.h"

namespace nbsdk::file_lock {
namespace {

using kltest::ScratchDir;

// The two kinds of lock, tried the same ways.
struct Kind {
  const char* name;
  std::function<Result<Lock>(const ScratchDir&)> take;
};

const Kind kKinds[] = {
    {"lock file", [](const ScratchDir& dir) { return TryLockFile(dir / "tokens.lock"); }},
    {"directory", [](const ScratchDir& dir) { return TryLockDirectory(dir.path()); }},
};

// Makes one attempt and reports whether it was turned away. On an error ASSERT_TRUE leaves only
// the lambda, so held stays false and true is returned, with the test already marked as failed.
bool heldElsewhere(const Kind& kind, const ScratchDir& dir) {
  // Another thread: a Windows directory lock lets its own thread in again.
  bool held = false;
  std::thread([&] {
    auto other = kind.take(dir);
    ASSERT_TRUE(other) << other.Err().Message();
    held = other->Held();
  }).join();
  return !held;
}

TEST(FileLock, TwoHoldersExcludeEachOther) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    ScratchDir dir;
    auto first = kind.take(dir);
    ASSERT_TRUE(first) << first.Err().Message();
    ASSERT_TRUE(first->Held());
    EXPECT_TRUE(heldElsewhere(kind, dir));
    first->Release();
    EXPECT_FALSE(heldElsewhere(kind, dir)) << "free again once released";
  }
}

TEST(FileLock, TwoOpensOfOneLockFileInOneThreadExcludeEachOther) {
  ScratchDir dir;
  auto first = TryLockFile(dir / "tokens.lock");
  ASSERT_TRUE(first && first->Held());
  auto second = TryLockFile(dir / "tokens.lock");
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->Held());
}

TEST(FileLock, WaitGetsTheLockWhenItsHolderLetsGoAndGivesUpAfterItsPatience) {
  ScratchDir dir;
  const std::string path = dir / "tokens.lock";
  auto holder = TryLockFile(path);
  ASSERT_TRUE(holder && holder->Held());

  // The holder keeps the lock throughout this wait, so running out of patience must give an error
  // and not a Lock that is not held.
  auto late = Wait([&] { return TryLockFile(path); }, std::chrono::milliseconds(100));
  ASSERT_FALSE(late);
  EXPECT_NE(late.Err().Message().find("timed out"), std::string::npos) << late.Err().Message();

  std::thread release([&] {
    nbsdk::timing::SleepFor(std::chrono::milliseconds(100));
    holder->Release();
  });
  auto got = Wait([&] { return TryLockFile(path); }, std::chrono::seconds(30));
  // Joined before the next ASSERT, which may return from the test: destroying a thread that is
  // still joinable ends the whole program.
  release.join();
  ASSERT_TRUE(got) << got.Err().Message();
  EXPECT_TRUE(got->Held());
}

TEST(FileLock, AMissingDirectoryIsAnError) {
  ScratchDir dir;
  EXPECT_FALSE(TryLockFile(dir / "missing/tokens.lock"));
  if (!testsupport::OnWindows()) {
    // A Windows directory lock is a named mutex, which needs no directory.
    EXPECT_FALSE(TryLockDirectory(dir / "missing"));
  }
}

constexpr const char* kHoldVariable = "KELVANE_TEST_HOLD_LOCKS";

// The child of the next test: takes both locks of the directory it is given,
// says so, and waits to be killed.
TEST(FileLockChild, HoldsBothLocksUntilKilled) {
  const auto dir = testsupport::GetEnv(kHoldVariable);
  if (!dir) GTEST_SKIP() << "runs only as the child process of FileLock.ADeadHoldersLocksAreFree";
  auto file = TryLockFile(*dir + "/tokens.lock");
  auto directory = TryLockDirectory(*dir);
  ASSERT_TRUE(file && file->Held() && directory && directory->Held());
  {
    // The ID goes to a temporary name first and the stream is closed before the rename. The parent
    // polls for "ready" and parses it at once, so it must never find that file empty or half
    // written.
    std::ofstream ready(testsupport::U8Path(*dir + "/ready.tmp"));
    ready << testsupport::CurrentProcessID();
  }
  std::filesystem::rename(testsupport::U8Path(*dir + "/ready.tmp"),
                          testsupport::U8Path(*dir + "/ready"));
  // Both locks are locals, so the child has to stay in this function to keep them. The limit lets
  // it end even if nobody kills it.
  nbsdk::timing::SleepFor(std::chrono::seconds(120));
}

TEST(FileLock, ADeadHoldersLocksAreFree) {
  ScratchDir dir;
  testsupport::ProcessOptions child;
  // Without the filter the child would run the other tests too, this one included, and start
  // children of its own.
  child.args = {"--gtest_filter=FileLockChild.HoldsBothLocksUntilKilled"};
  auto env = testsupport::HermeticEnv(dir.path());
  env[kHoldVariable] = dir.path();
  child.env = env;
  child.timeout_seconds = 120;
  testsupport::ProcessResult result;
  // RunProcess returns only when the child has ended, so it gets its own thread; result may be
  // read only after the join.
  std::thread runner([&] { result = testsupport::RunProcess(testsupport::SelfPath(), child); });

  long pid = 0;
  // Shorter than the child's 120 second sleep, which leaves the child time to be seen holding its
  // locks.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pid == 0 && std::chrono::steady_clock::now() < deadline) {
    if (auto ready = kltest::ReadFile(dir / "ready")) {
      pid = std::stol(*ready);
    } else {
      nbsdk::timing::SleepFor(std::chrono::milliseconds(20));
    }
  }
  if (pid != 0) {
    for (const Kind& kind : kKinds) {
      EXPECT_TRUE(heldElsewhere(kind, dir)) << kind.name << " while the child lives";
    }
    testsupport::KillProcess(pid);
  }
  runner.join();
  ASSERT_NE(pid, 0) << "the child never took the locks: " << result.out << result.err;
  EXPECT_NE(result.exit_code, 0) << "the child was killed, it did not end by itself";
  for (const Kind& kind : kKinds) {
    auto again = kind.take(dir);
    ASSERT_TRUE(again) << again.Err().Message();
    EXPECT_TRUE(again->Held()) << kind.name << " after the child's death";
  }
}

}  // namespace
}  // namespace nbsdk::file_lock
