#include "prefault.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace kelvane {
namespace {

// Zero-initialised and never written or read before the check below: only
// the mapping made at load can have brought it into memory.
char untouched[256 * 1024];

TEST(Prefault, ZeroDataIsInMemoryBeforeAnythingTouchesIt) {
  if (!ZeroDataPrefaulted()) GTEST_SKIP() << "this kernel cannot map data ahead of use";
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(untouched) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(untouched) + sizeof untouched) & ~(page - 1);
  ASSERT_LT(from, to);
  std::vector<unsigned char> resident((to - from) / page);
  ASSERT_EQ(::mincore(reinterpret_cast<void*>(from), to - from, resident.data()), 0);
  for (size_t i = 0; i < resident.size(); ++i) EXPECT_TRUE(resident[i] & 1) << "page " << i;
}

}  // namespace
}  // namespace kelvane
