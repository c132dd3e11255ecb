#include "nimbara-cli-sdk/nimbara/terminal/block_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "nimbara-cli-sdk/nimbara/terminal/streams.h"
#include "nimbara-cli-sdk/nimbara/terminal/table.h"
#include "nimbara-cli-sdk/nimbara/terminal/ui.h"

namespace nbsdk::terminal {
namespace {

// Every block the buffer hands on, in order.
struct Blocks {
  std::vector<std::string> written;
  std::string all() const {
    std::string out;
    for (const auto& b : written) out += b;
    return out;
  }
};

std::unique_ptr<BlockOutput> blockOutput(Blocks& blocks, size_t capacity) {
  return std::make_unique<BlockOutput>(
      [&blocks](std::string_view bytes) {
        blocks.written.emplace_back(bytes);
        return 0;
      },
      capacity);
}

TEST(BlockOutputTest, ManyLinesGoOutInFullBlocksAndTheRestOnFlush) {
  Blocks blocks;
  auto buffer = blockOutput(blocks, 4096);
  std::ostream out(buffer.get());
  std::string expected;
  for (int i = 0; i < 10000; ++i) {
    const std::string line = "worker-" + std::to_string(i) + "\tnormal\tReady\n";
    WriteText(out, line);
    expected += line;
  }
  ASSERT_FALSE(blocks.written.empty());
  for (const auto& b : blocks.written) EXPECT_EQ(b.size(), 4096u);
  EXPECT_LT(blocks.all().size(), expected.size()) << "the last part waits for a flush";

  out.flush();
  EXPECT_EQ(blocks.all(), expected);
  // Rounds up to whole blocks. The lines total 248890 bytes, which makes 60 full blocks and 3130
  // bytes held until the flush, so 61 in all.
  EXPECT_EQ(blocks.written.size(), (expected.size() + 4095) / 4096);
  out.flush();
  EXPECT_EQ(blocks.written.size(), (expected.size() + 4095) / 4096)
      << "nothing held, nothing written";
}

// The UI goes on after a lost block, as it does after any failed write;
// whoever must not lose output asks afterwards, and learns the first reason.
TEST(BlockOutputTest, AFailedBlockIsKeptForWriteFailureAndLaterBlocksStillGoOut) {
  std::vector<int> failures{0, ENOSPC, EPIPE, 0};
  std::vector<std::string> tried;
  BlockOutput buffer(
      [&](std::string_view bytes) {
        tried.emplace_back(bytes);
        return failures[tried.size() - 1];
      },
      4);
  std::ostream out(&buffer);
  EXPECT_EQ(WriteFailure(out), std::nullopt);
  WriteText(out, "abcd");
  out.flush();
  EXPECT_EQ(WriteFailure(out), std::nullopt);
  WriteText(out, "efghijkl");
  out.flush();
  EXPECT_EQ(WriteFailure(out), Error(std::generic_category().message(ENOSPC)));
  WriteText(out, "mn");
  out.flush();
  EXPECT_EQ(tried, (std::vector<std::string>{"abcd", "efgh", "ijkl", "mn"}));
  EXPECT_EQ(WriteFailure(out), Error(std::generic_category().message(ENOSPC)));
}

TEST(BlockOutputTest, TextLargerThanTheBlockKeepsItsOrder) {
  Blocks blocks;
  auto buffer = blockOutput(blocks, 16);
  std::ostream out(buffer.get());
  out << "head ";
  const std::string big(100, 'x');
  // The 5 bytes of "head " are still held when 100 bytes arrive for a 16-byte block; they must go
  // out ahead of the large text.
  out << big << '!';
  out.flush();
  EXPECT_EQ(blocks.all(), "head " + big + "!");
}

// A question waits for its answer only once it is out, with all that was
// said before it.
class RecordingInput final : public Input {
 public:
  RecordingInput(const Blocks& blocks, std::string answer)
      : blocks_(blocks), answer_(std::move(answer)) {}
  Result<size_t> Read(std::span<char> buf) override {
    // Takes the snapshot on the first read only, so later reads cannot hide output that came too
    // late.
    if (!seenAtFirstRead_) seenAtFirstRead_ = blocks_.all();
    if (answer_.empty()) return ErrEndOfInput;
    const size_t n = std::min(buf.size(), answer_.size());
    std::copy_n(answer_.data(), n, buf.data());
    // Drops just what was handed over, so a small buf gets the rest on its next calls and then
    // ErrEndOfInput.
    answer_.erase(0, n);
    return n;
  }
  std::optional<std::string> seenAtFirstRead_;

 private:
  const Blocks& blocks_;
  std::string answer_;
};

TEST(BlockOutputTest, AQuestionIsOutBeforeTheAnswerIsRead) {
  Blocks blocks;
  // Far larger than the text, so a full block cannot push the question out; only a flush before
  // the read can.
  auto buffer = blockOutput(blocks, 64 * 1024);
  std::ostream out(buffer.get());
  auto input = std::make_shared<RecordingInput>(blocks, "alpha\n");
  auto ui = NewUI(input, out);
  ui->Say("Listing clusters...");
  EXPECT_EQ(ui->Ask("Name"), "alpha");
  ASSERT_TRUE(input->seenAtFirstRead_);
  EXPECT_EQ(*input->seenAtFirstRead_, "Listing clusters...\nName> ");
}

// On a terminal every write goes out at once (unitbuf); a table still comes
// in a few large pieces, not a write per row.
TEST(BlockOutputTest, ATableOfManyRowsTakesFewWritesEvenUnbuffered) {
  Blocks blocks;
  auto buffer = blockOutput(blocks, 64 * 1024);
  std::ostream out(buffer.get());
  // With unitbuf the stream flushes after each output operation, so a table printed row by row
  // would cost thousands of writes.
  out << std::unitbuf;
  auto ui = NewUI(std::make_shared<StringInput>(""), out);
  auto table = ui->Table({"ID", "State"});
  for (int i = 0; i < 20000; ++i) table->Add({"w" + std::to_string(i), "normal"});
  table->Print();
  const std::string text = blocks.all();
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "ID       State   \n");
  // 20000 rows and the header line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20001);
  // A piece of 64 KiB or a little more takes at most two writes.
  EXPECT_LE(blocks.written.size(), 2 * (text.size() / (64 * 1024) + 1));
}

}  // namespace
}  // namespace nbsdk::terminal
