#include "nimbara-cli-sdk/common/rest/piped_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace nbsdk::rest {
namespace {

// Keeps every write it is given; fails, or throws, at a write that would
// take it past `failAt` bytes.
class Recorder : public Writer {
 public:
  MaybeError Write(std::string_view data) override {
    if (bytes.size() + data.size() > failAt) {
      ++failures;
      if (throwAtFailure) throw std::runtime_error("recorder threw");
      return Error("recorder full");
    }
    bytes.append(data);
    sizes.push_back(data.size());
    return std::nullopt;
  }
  std::string bytes;
  std::vector<size_t> sizes;
  size_t failAt = SIZE_MAX;
  bool throwAtFailure = false;
  int failures = 0;
};

// Writes of `size` bytes each, `count` of them, every byte telling where it
// stands, so that a byte lost, repeated or moved shows.
std::vector<std::string> writes(size_t size, size_t count) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t w = 0; w < count; ++w) {
    std::string piece(size, '\0');
    for (char& c : piece) c = static_cast<char>('a' + (at++ * 7) % 26);
    out.push_back(std::move(piece));
  }
  return out;
}

TEST(PipedWriter, EveryByteArrivesInOrderAndAWriteThatFitsAChunkArrivesWhole) {
  struct Case {
    const char* name;
    size_t inlineBytes, size, count;
    bool piped;
  } cases[] = {
      {"a short body stays on the caller's thread", 1 << 20, 1000, 500, false},
      {"a long body goes through the thread", 1 << 20, 1000, 3000, true},
      {"from the first byte, small writes", 0, 100, 50000, true},
      {"writes that never divide a chunk", 0, 3001, 2000, true},
      {"writes larger than a chunk", 0, PipedWriter::kChunk * 2 + 5, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder inner;
    PipedWriter pipe(inner, c.inlineBytes);
    std::string sent;
    for (const std::string& piece : writes(c.size, c.count)) {
      ASSERT_FALSE(pipe.Write(piece).has_value());
      sent += piece;
    }
    EXPECT_FALSE(pipe.Drain().has_value());
    EXPECT_EQ(pipe.Piped(), c.piped);
    EXPECT_EQ(inner.bytes, sent);
    EXPECT_TRUE(pipe.Write("late").has_value());
    EXPECT_EQ(inner.bytes.size(), sent.size());
    if (c.size <= PipedWriter::kChunk) {
      for (size_t n : inner.sizes) ASSERT_EQ(n % c.size, 0u) << "a write was divided";
    }
  }
}

TEST(PipedWriter, TheInnerWritersErrorStopsTheBytesAndDrainGivesIt) {
  Recorder inner;
  inner.failAt = 3 * PipedWriter::kChunk;
  PipedWriter pipe(inner, 0);
  const std::string piece(64 << 10, 'x');
  MaybeError err;
  size_t written = 0;
  // The error reaches the writer a few writes late, never more than the
  // chunks in flight.
  while (!err && written < 64 * PipedWriter::kChunk) {
    err = pipe.Write(piece);
    written += piece.size();
  }
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Message(), "recorder full");
  MaybeError drained = pipe.Drain();
  ASSERT_TRUE(drained.has_value());
  EXPECT_EQ(drained->Message(), "recorder full");
  EXPECT_LE(inner.bytes.size(), inner.failAt);
  EXPECT_EQ(inner.bytes, std::string(inner.bytes.size(), 'x'));
  // Nothing more was written once the inner writer failed.
  EXPECT_EQ(inner.failures, 1);
  EXPECT_EQ(pipe.Drain()->Message(), "recorder full");
}

TEST(PipedWriter, WhatTheInnerWriterThrowsIsThrownByDrainOnce) {
  Recorder inner;
  inner.failAt = PipedWriter::kChunk;
  inner.throwAtFailure = true;
  PipedWriter pipe(inner, 0);
  const std::string piece(PipedWriter::kChunk, 'x');
  for (int i = 0; i < 3; ++i) (void)pipe.Write(piece);
  EXPECT_THROW((void)pipe.Drain(), std::runtime_error);
  EXPECT_EQ(inner.failures, 1);
  MaybeError again = pipe.Drain();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->Message(), "recorder threw");
}

TEST(PipedWriter, GoingAwayUndrainedStopsTheThreadWithAPrefixWritten) {
  Recorder inner;
  std::string sent;
  {
    PipedWriter pipe(inner, 0);
    for (const std::string& piece : writes(40000, 60)) {
      ASSERT_FALSE(pipe.Write(piece).has_value());
      sent += piece;
    }
  }
  EXPECT_LE(inner.bytes.size(), sent.size());
  EXPECT_EQ(inner.bytes, sent.substr(0, inner.bytes.size()));
}

}  // namespace
}  // namespace nbsdk::rest
