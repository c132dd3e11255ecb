#pragma once

// The streams the console layer reads answers from and writes text to.

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace nbsdk::terminal {

// The error a read reports at the end of the input.
inline const Error ErrEndOfInput("end of input");

// The longest answer line taken, in bytes; no question here needs more, and
// a longer line is refused with ErrInputTooLong rather than held in memory.
inline constexpr size_t MaxAnswerLineBytes = 64 * 1024;
inline const Error ErrInputTooLong("input is longer than 65536 bytes");

class Input;
Result<std::string> ReadLine(Input& in);

// A byte stream answers are read from.
class Input {
 public:
  virtual ~Input() = default;
  // Reads at most buf.size() bytes. Zero bytes without an error means nothing
  // more for now; the end of the input is ErrEndOfInput. A terminal delivers
  // no more than one line per read.
  virtual Result<size_t> Read(std::span<char> buf) = 0;
  // The operating-system descriptor behind the stream, when there is one.
  virtual std::optional<int> Descriptor() const { return std::nullopt; }

 private:
  friend Result<std::string> ReadLine(Input& in);
  // Lines are read in blocks; what a block held past its line feed is the
  // start of the next line. Only a stream that is not a terminal has any.
  std::string readAhead_;
};

// An operating-system descriptor, such as standard input. Reads go straight
// to the descriptor.
class FileInput final : public Input {
 public:
  explicit FileInput(int fd) : fd_(fd) {}
  Result<size_t> Read(std::span<char> buf) override;
  std::optional<int> Descriptor() const override { return fd_; }

 private:
  int fd_;
};

// Bytes held in memory.
class StringInput final : public Input {
 public:
  explicit StringInput(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<size_t> Read(std::span<char> buf) override;

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// Whether `in` is a descriptor that is a terminal.
bool IsTerminal(const Input& in);

// Writes `text`. When it reaches the screen is the stream's business: at once
// on a terminal, in blocks otherwise (a question flushes before it waits). A
// failed write is dropped and does not silence later ones.
void WriteText(std::ostream& out, std::string_view text);

}  // namespace nbsdk::terminal
