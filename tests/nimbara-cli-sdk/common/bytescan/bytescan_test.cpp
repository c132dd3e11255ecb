#include "nimbara-cli-sdk/common/bytescan/bytescan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nbsdk::bytescan {
namespace {

// The sets the readers and the table use.
using TextStops = StopSet<'"', '\\'>;
using ShownStops = StopSet<0x7F>;

// Runs up to three blocks of sixteen with every tail length, so that the
// whole blocks, the overlapping last block and the single bytes are all
// reached.
constexpr std::size_t kLongest = 3 * 16 + 15;

// The plain bytes of a set, in an order that puts a blank and a mix of
// the others next to every stop.
template <class Stops>
std::string plainFiller() {
  std::string plain;
  for (int b = 0x20; b < 0x80; ++b)
    if (!Stops::Has(static_cast<unsigned char>(b))) plain += static_cast<char>(b);
  std::string filler;
  for (std::size_t i = 0; filler.size() < kLongest + 32; ++i) {
    filler += ' ';
    filler += plain[(i * 7) % plain.size()];
    filler += plain[(i * 13 + 5) % plain.size()];
  }
  return filler;
}

// The bytes after the run are stops, so a scan that read past its end
// would give a position inside the run's end or after it, not `end`.
template <class Stops, Path kPath>
void expectEveryStopFound() {
  SCOPED_TRACE(::testing::Message() << "path " << static_cast<int>(kPath));
  const std::string filler = plainFiller<Stops>();
  std::vector<char> buffer(kLongest + 32);
  for (std::size_t offset : {0, 1, 7}) {  // where the run starts within a word
    for (std::size_t n = 0; n <= kLongest; ++n) {
      char* const run = buffer.data() + offset;
      const auto fill = [&] {
        std::copy(filler.begin(), filler.begin() + static_cast<std::ptrdiff_t>(n), run);
        std::fill(run + n, buffer.data() + buffer.size(), '\x01');
      };
      fill();
      ASSERT_EQ((FirstStop<Stops, kPath>(run, run + n)), run + n) << "plain run of " << n;
      for (std::size_t at = 0; at < n; ++at) {
        for (int b = 0; b < 256; ++b) {
          run[at] = static_cast<char>(b);
          const bool stop = Stops::Has(static_cast<unsigned char>(b));
          const char* const found = FirstStop<Stops, kPath>(run, run + n);
          if (found != (stop ? run + at : run + n)) {
            ADD_FAILURE() << "byte " << b << " at " << at << " of " << n << ", offset " << offset
                          << ": found at " << (found - run);
            return;
          }
          // A second stop after the first changes nothing.
          if (stop && at + 1 < n) {
            run[n - 1] = '\0';
            ASSERT_EQ((FirstStop<Stops, kPath>(run, run + n)), run + at);
            run[n - 1] = filler[n - 1];
          }
        }
        run[at] = filler[at];
      }
    }
  }
}

TEST(ByteScan, EveryPathFindsTheFirstStopAtEveryPosition) {
  expectEveryStopFound<TextStops, Path::kBytes>();
  expectEveryStopFound<TextStops, Path::kBest>();
  expectEveryStopFound<ShownStops, Path::kBytes>();
  expectEveryStopFound<ShownStops, Path::kBest>();
}

TEST(ByteScan, TheSetsAreTheBytesTheirReadersStopAt) {
  struct Case {
    unsigned char byte;
    bool text;
    bool shown;
  };
  const Case cases[] = {
      {0x00, true, true},  {0x1F, true, true},  {0x20, false, false}, {'"', true, false},
      {'\\', true, false}, {'a', false, false}, {0x7E, false, false}, {0x7F, false, true},
      {0x80, true, true},  {0xC3, true, true},  {0xFF, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(TextStops::Has(c.byte), c.text);
    EXPECT_EQ(ShownStops::Has(c.byte), c.shown);
    const std::string one(1, static_cast<char>(c.byte));
    EXPECT_EQ(NoStop<ShownStops>(std::string(20, 'x') + one), !c.shown);
  }
}

}  // namespace
}  // namespace nbsdk::bytescan
