#include "nimbara-cli-sdk/common/memory/memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "support/process.h"

namespace nbsdk::memory {
namespace {

// Which of the whole pages inside [data, data + size) are in memory.
std::vector<bool> resident(void* data, size_t size) {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t from = (start + page - 1) & ~(page - 1);
  const uintptr_t to = (start + size) & ~(page - 1);
  std::vector<unsigned char> in((to - from) / page);
  EXPECT_EQ(::mincore(reinterpret_cast<void*>(from), to - from, in.data()), 0);
  return {in.begin(), in.end()};
}

TEST(MapAhead, BringsFreshPagesInWithoutTouchingThem) {
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t size = 64 * page;
  void* fresh = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(fresh, MAP_FAILED);
  // Not page-aligned, as a block from the allocator is not: the partial
  // pages at either end are left alone.
  char* const data = static_cast<char*>(fresh) + 16;
  const size_t length = size - 32;
  for (bool in : resident(data, length)) ASSERT_FALSE(in);

  if (!MapAhead(data, length)) {
    ::munmap(fresh, size);
    GTEST_SKIP() << "this kernel cannot map pages ahead of use";
  }
  if (!testsupport::Emulator().empty()) {
    ::munmap(fresh, size);
    GTEST_SKIP() << "user-mode emulation accepts the advice to map pages ahead but does not "
                    "pass it on to the kernel";
  }
  const std::vector<bool> after = resident(fresh, size);
  ASSERT_EQ(after.size(), 64u);
  EXPECT_FALSE(after.front());
  EXPECT_FALSE(after.back());
  for (size_t i = 1; i + 1 < after.size(); ++i) EXPECT_TRUE(after[i]) << "page " << i;
  // The pages read as zeros, as fresh memory does.
  for (size_t i = 0; i < length; i += page / 2) ASSERT_EQ(data[i], 0) << i;
  ::munmap(fresh, size);
}

TEST(MapAhead, LessThanAWholePageIsLeftAlone) {
  char small[64] = {};
  EXPECT_FALSE(MapAhead(small, sizeof small));
}

}  // namespace
}  // namespace nbsdk::memory
