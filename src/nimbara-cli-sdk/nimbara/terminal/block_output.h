#pragma once

// Standard output in large blocks when it is not a terminal. A listing of a
// hundred thousand rows redirected to a file or a pipe then costs a few
// hundred writes instead of one per line. Held bytes go out when the block
// is full, when the stream is flushed (before a question waits for its
// answer, before the process ends, and before anything is written to
// standard error, which std::cerr's tie to std::cout sees to), and when the
// user interrupts the run.

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string_view>
#include <vector>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace nbsdk::terminal {

class BlockOutput final : public std::streambuf {
 public:
  // `write` takes every block, whole, and returns 0 or the error number of
  // its failure. Later blocks are written all the same, as the UI drops
  // every write failure; the first failure is kept for Failure.
  BlockOutput(std::function<int(std::string_view)> write, std::size_t capacity);
  BlockOutput(const BlockOutput&) = delete;
  BlockOutput& operator=(const BlockOutput&) = delete;

  // Writes what is held. Also called from an interrupt handler, between any
  // two instructions of the program: a block already being written is not
  // written twice.
  void Drain();

  // The first block that could not be written: output a script must be
  // able to trust ends with its reason when it got lost.
  MaybeError Failure() const;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  std::function<int(std::string_view)> write_;
  // Left uninitialised: a short output touches only the pages it fills.
  std::unique_ptr<char[]> block_;
  std::size_t capacity_;
  volatile bool writing_ = false;
  // An error number, not an Error: it is set in an interrupt handler too.
  volatile int failure_ = 0;
};

// Makes `stream` write to descriptor `fd` through a block of 64 KiB that
// lives until the process ends, and writes the held bytes when the user
// interrupts the process (which then ends as the interrupt would have ended
// it). For a stream whose descriptor is not a terminal.
void UseBlockOutput(std::ostream& stream, int fd);

}  // namespace nbsdk::terminal
