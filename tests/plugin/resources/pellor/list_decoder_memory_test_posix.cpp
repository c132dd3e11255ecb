#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugin/resources/pellor/list_decoder.h"

namespace kelvane::resources::pellor {
namespace {

// How far the peak memory of a fresh process rises while `work` runs, in
// bytes. A child process is used: the peak is a high-water mark that this
// process's earlier tests may already have raised. A child starts with its
// peak at what it maps when it starts.
int64_t peakGrowth(const std::function<void()>& prepare, const std::function<void()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    prepare();
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    work();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const int64_t grown = (int64_t{after.ru_maxrss} - before.ru_maxrss) * 1024;
    const bool sent = ::write(fds[1], &grown, sizeof grown) == sizeof grown;
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  int64_t grown = -1;
  if (::read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? grown : -1;
}

// A reply of nothing but "[" is refused at the depth limit, so decoding it
// takes about the reply's own size in memory, as a flat list of the same size
// does, not dozens of times that.
TEST(ListDecoderMemory, ADeeplyNestedReplyCostsNoMoreThanItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's red zones and quarantine are memory of its own";
#endif
  constexpr size_t kReply = size_t{4} << 20;
  constexpr int64_t kSlack = int64_t{8} << 20;
  std::string reply;
  const auto prepare = [&] { reply.assign(kReply, '['); };
  const std::function<void()> decoders[] = {
      [&] {
        std::vector<lib::Cluster> records;
        ListDecoder<lib::Cluster> decoder(records, "[]Cluster");
        nbsdk::MaybeError err = decoder.Write(reply);
        if (!err) err = decoder.Finish();
        if (!err) std::abort();
      },
      [&] {
        RecordStream<lib::Cluster> decoder([](const lib::Cluster&) {}, "[]Cluster");
        nbsdk::MaybeError err;
        for (size_t at = 0; at < reply.size() && !err; at += 16384)
          err = decoder.Write(std::string_view(reply).substr(at, 16384));
        if (!err) err = decoder.Finish();
        if (!err) std::abort();
      },
  };
  for (const auto& decode : decoders) {
    const int64_t grown = peakGrowth(prepare, decode);
    ASSERT_GE(grown, 0) << "the child failed";
    EXPECT_LT(grown, static_cast<int64_t>(kReply) + kSlack);
  }
}

}  // namespace
}  // namespace kelvane::resources::pellor
