/*
 * Reads answer bytes from a descriptor or from memory, reporting exhaustion as an error, and
 * writes text out.
 */
#include "nimbara-cli-sdk/nimbara/terminal/streams.h"

#include <algorithm>
#include <cstring>

#include "nimbara-cli-sdk/nimbara/terminal/console.h"

namespace nbsdk::terminal {

Result<size_t> FileInput::Read(std::span<char> buf) {
  // Without this, a zero-byte read would pass for the end of input.
  if (buf.empty()) return size_t{0};
  auto n = readDescriptor(fd_, buf);
  if (n && *n == 0) return ErrEndOfInput;
  return n;
}

Result<size_t> StringInput::Read(std::span<char> buf) {
  if (buf.empty()) return size_t{0};
  if (pos_ >= bytes_.size()) return ErrEndOfInput;
  // Ten bytes read through a four-byte buffer arrive as 4, 4 and 2.
  size_t n = std::min(buf.size(), bytes_.size() - pos_);
  std::memcpy(buf.data(), bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

bool IsTerminal(const Input& in) {
  auto fd = in.Descriptor();
  return fd && isTerminal(*fd);
}

void WriteText(std::ostream& out, std::string_view text) {
  // A stream with an error bit set ignores writes.
  out.clear();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace nbsdk::terminal
