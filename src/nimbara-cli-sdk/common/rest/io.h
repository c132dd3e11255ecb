#pragma once

// Byte streams for request and reply bodies. Bodies can be far larger than
// the memory a command may use, so they travel through these small
// interfaces instead of strings.

#include <cstddef>
#include <string>
#include <string_view>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace nbsdk::rest {

// A source of bytes. Read fills at most `size` bytes and returns how many it
// wrote; 0 means the end of the stream.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual Result<std::size_t> Read(char* buffer, std::size_t size) = 0;
  // Releases what the stream holds. Streams without anything to release keep
  // this default.
  virtual void Close() {}
};

// A sink of bytes. An error stops whatever is copying into it.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual MaybeError Write(std::string_view data) = 0;
};

class StringReader : public Reader {
 public:
  explicit StringReader(std::string data) : data_(std::move(data)) {}
  Result<std::size_t> Read(char* buffer, std::size_t size) override;

 private:
  std::string data_;
  std::size_t offset_ = 0;
};

class StringWriter : public Writer {
 public:
  MaybeError Write(std::string_view data) override {
    data_.append(data);
    return std::nullopt;
  }
  const std::string& Data() const { return data_; }

 private:
  std::string data_;
};

}  // namespace nbsdk::rest
