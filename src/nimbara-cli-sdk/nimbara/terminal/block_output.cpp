#include "nimbara-cli-sdk/nimbara/terminal/block_output.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "nimbara-cli-sdk/nimbara/terminal/console.h"
#include "nimbara-cli-sdk/nimbara/trace/descriptor.h"

namespace nbsdk::terminal {

BlockOutput::BlockOutput(std::function<int(std::string_view)> write, std::size_t capacity)
    : write_(std::move(write)), capacity_(std::max<std::size_t>(capacity, 1)) {
  block_.reset(new char[capacity_]);
  setp(block_.get(), block_.get() + capacity_);
}

void BlockOutput::Drain() {
  if (writing_) return;
  writing_ = true;
  const std::size_t held = static_cast<std::size_t>(pptr() - pbase());
  if (held > 0) {
    const int failure = write_(std::string_view(pbase(), held));
    if (failure != 0 && failure_ == 0) failure_ = failure;
  }
  setp(block_.get(), block_.get() + capacity_);
  writing_ = false;
}

BlockOutput::int_type BlockOutput::overflow(int_type c) {
  Drain();
  // An end-of-file argument carries no character, so this is just a drain that reports success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

// With a capacity of 8, 6 bytes held and 5 to write, 2 are copied, the block is drained, and the
// other 3 start the next one.
std::streamsize BlockOutput::xsputn(const char* s, std::streamsize n) {
  std::size_t left = static_cast<std::size_t>(n);
  while (left > 0) {
    std::size_t room = static_cast<std::size_t>(epptr() - pptr());
    if (room == 0) {
      Drain();
      room = capacity_;
    }
    const std::size_t part = std::min(room, left);
    std::memcpy(pptr(), s, part);
    pbump(static_cast<int>(part));
    s += part;
    left -= part;
  }
  return n;
}

MaybeError BlockOutput::Failure() const {
  if (failure_ == 0) return std::nullopt;
  return Error(std::generic_category().message(failure_));
}

int BlockOutput::sync() {
  Drain();
  return 0;
}

namespace {

BlockOutput* interruptible = nullptr;

void drainOnInterrupt() {
  if (interruptible) interruptible->Drain();
}

}  // namespace

void UseBlockOutput(std::ostream& stream, int fd) {
  // Never destroyed: std::cout is flushed at exit after every destructor of
  // ours has run.
  static BlockOutput* buffer = new BlockOutput(
      [fd](std::string_view bytes) { return trace::writeAll(fd, bytes); }, 64 * 1024);
  stream.flush();
  stream.rdbuf(buffer);
  interruptible = buffer;
  onInterrupt(drainOnInterrupt);
}

}  // namespace nbsdk::terminal
