#pragma once

// A writer that hands what it is given to another writer on a thread of its
// own, once the body proves long. A long list is then decoded and laid out
// on the second core while its next bytes arrive, instead of between them:
// a hundred thousand workers take about as long to arrive as to decode.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "nimbara-cli-sdk/common/rest/io.h"

namespace nbsdk::rest {

class PipedWriter : public Writer {
 public:
  // The first `inlineBytes` bytes go to `inner` at once, on the caller's
  // thread: a short body costs no thread. `inner` must outlive this writer,
  // and is used by no one else until Drain returns.
  explicit PipedWriter(Writer& inner, std::size_t inlineBytes = kInlineBytes);
  PipedWriter(const PipedWriter&) = delete;
  PipedWriter& operator=(const PipedWriter&) = delete;
  // Stops the thread; bytes not yet written to `inner` are dropped.
  ~PipedWriter() override;

  // The inner writer's first error, once it has one, stops the body; it may
  // come a few writes after the bytes that caused it. The bytes of one write
  // of at most kChunk bytes reach the inner writer in one write.
  MaybeError Write(std::string_view data) override;

  // Returns once the inner writer has had every byte, with its first error.
  // What the inner writer threw on the thread is thrown here, once. A write
  // after it is refused.
  MaybeError Drain();

  // Whether the bytes went through a thread, for the tests.
  bool Piped() const { return piped_; }

  static constexpr std::size_t kInlineBytes = std::size_t{1} << 20;
  // The bytes handed over at most in one go, and the most chunks of them in
  // the pipe at once: they bound the memory the pipe takes.
  static constexpr std::size_t kChunk = std::size_t{256} << 10;
  static constexpr std::size_t kChunksInFlight = 8;
  // A thread with nothing to do is handed a chunk once it holds this much,
  // rather than wait for a full one.
  static constexpr std::size_t kEarly = std::size_t{16} << 10;

 private:
  struct Chunk {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
  };

  void run();
  // A chunk to fill: a spare one, or a new one while few are in flight.
  // False once the inner writer failed.
  bool takeChunk(std::unique_lock<std::mutex>& lock);
  void handOver();

  Writer& inner_;
  std::size_t inlineBytes_;
  std::size_t written_ = 0;
  bool piped_ = false;
  bool drained_ = false;
  Chunk filling_;  // the caller's alone

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> ready_;           // handed over, oldest first
  std::vector<Chunk> spare_;          // written, for reuse
  std::size_t chunks_ = 0;            // every chunk made
  std::atomic<bool> idle_ = false;    // the thread waits for a chunk
  std::atomic<bool> failed_ = false;  // failure_ is set
  bool closing_ = false;              // no more chunks will come
  bool dropRest_ = false;             // nor will the ones waiting be written
  MaybeError failure_;
  std::exception_ptr thrown_;
  std::thread worker_;
};

}  // namespace nbsdk::rest
