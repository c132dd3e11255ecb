/*
 * Passes the first bytes straight to the inner writer and, once a write would exceed the inline
 * limit, starts a thread and copies into chunks instead. The caller fills filling_ without a lock,
 * handOver queues it on ready_, and run writes it out and puts the chunk on spare_, where
 * takeChunk finds it again. While the thread runs, mutex_ guards the queues, the closing flags and
 * failure_. Drain must end a body: it sends the part-filled chunk and reports late errors, whereas
 * destruction drops what is left.
 */
#include "nimbara-cli-sdk/common/rest/piped_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

namespace nbsdk::rest {

PipedWriter::PipedWriter(Writer& inner, std::size_t inlineBytes)
    : inner_(inner), inlineBytes_(inlineBytes) {}

PipedWriter::~PipedWriter() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    dropRest_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

MaybeError PipedWriter::Write(std::string_view data) {
  if (drained_) return Error("a write after the end of the piped bytes");
  if (!piped_) {
    if (failure_) return failure_;
    // The write that would cross the limit goes to the pipe whole: with a limit of 1048576 and
    // 1000000 written, 100000 more bytes start the thread.
    if (written_ + data.size() <= inlineBytes_) {
      written_ += data.size();
      failure_ = inner_.Write(data);
      return failure_;
    }
    try {
      worker_ = std::thread([this] { run(); });
      piped_ = true;
    } catch (const std::system_error&) {
      // No thread to be had: the rest goes inline too.
      inlineBytes_ = SIZE_MAX;
      failure_ = inner_.Write(data);
      return failure_;
    }
  }
  if (failed_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }
  // A write that fits a chunk is not split between two.
  if (data.size() <= kChunk && filling_.size != 0 && kChunk - filling_.size < data.size()) {
    // With 200 KiB held, a 100 KiB write does not fit the 56 KiB left, so the chunk leaves part
    // full.
    std::lock_guard<std::mutex> lock(mutex_);
    handOver();
  }
  while (!data.empty()) {
    if (!filling_.bytes) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!takeChunk(lock)) return failure_;
    }
    const std::size_t n = std::min(kChunk - filling_.size, data.size());
    std::memcpy(filling_.bytes.get() + filling_.size, data.data(), n);
    filling_.size += n;
    data.remove_prefix(n);
    if (filling_.size == kChunk) {
      std::lock_guard<std::mutex> lock(mutex_);
      handOver();
    }
  }
  // idle_ is only a hint, so relaxed order will do: a stale value just hands the chunk over sooner
  // or later.
  if (filling_.size >= kEarly && idle_.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> lock(mutex_);
    handOver();
  }
  return std::nullopt;
}

MaybeError PipedWriter::Drain() {
  drained_ = true;
  if (worker_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (filling_.size != 0) handOver();
      closing_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }
  // The join above makes thrown_ readable without the lock.
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  return failure_;
}

bool PipedWriter::takeChunk(std::unique_lock<std::mutex>& lock) {
  // With eight chunks made and none spare, the caller waits here until the thread returns one or
  // the inner writer fails.
  changed_.wait(lock, [&] { return failure_ || !spare_.empty() || chunks_ < kChunksInFlight; });
  if (failure_) return false;
  if (!spare_.empty()) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  } else {
    filling_.bytes = std::make_unique_for_overwrite<char[]>(kChunk);
    ++chunks_;
  }
  filling_.size = 0;
  return true;
}

void PipedWriter::handOver() {
  ready_.push_back(std::move(filling_));
  // Moving leaves the old size behind, and Write tests the size before it looks for bytes, so both
  // are reset.
  filling_ = Chunk{};
  idle_.store(false, std::memory_order_relaxed);
  changed_.notify_all();
}

void PipedWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (ready_.empty() && !closing_) {
      idle_.store(true, std::memory_order_relaxed);
      changed_.wait(lock, [&] { return !ready_.empty() || closing_; });
    }
    idle_.store(false, std::memory_order_relaxed);
    // Closing alone lets the queue empty first; dropRest_ leaves it unwritten.
    if (ready_.empty() || dropRest_) return;
    Chunk chunk = std::move(ready_.front());
    ready_.pop_front();
    if (!failure_) {
      // Unlocked, so that the caller can hand over and take chunks during a slow write.
      lock.unlock();
      MaybeError err;
      try {
        err = inner_.Write(std::string_view(chunk.bytes.get(), chunk.size));
      } catch (const std::exception& e) {
        thrown_ = std::current_exception();
        err = Error(e.what());
      } catch (...) {
        thrown_ = std::current_exception();
        err = Error("the reader of the piped bytes stopped");
      }
      lock.lock();
      if (err) {
        failure_ = std::move(err);
        failed_.store(true, std::memory_order_release);
      }
    }
    // After a failure, queued chunks come back here unwritten.
    chunk.size = 0;
    spare_.push_back(std::move(chunk));
    changed_.notify_all();
  }
}

}  // namespace nbsdk::rest
