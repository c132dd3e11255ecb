#pragma once

// Decoding a JSON array of records without a document of the whole reply.
// A reply of a hundred thousand workers is some 30 MB of JSON; read into a
// document first, it takes many times that in memory. Here the body is kept
// as it came and decoded straight into the records by the quick reader
// (lib/record_reader.h); what that declines is read element by element,
// each element built, decoded into its record and dropped before the next.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json_fields.h"
#include "lib/record_reader.h"
#include "lib/records.h"
#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/common/json_depth/json_depth.h"
#include "nimbara-cli-sdk/common/rest/client.h"
#include "nimbara-cli-sdk/common/rest/io.h"
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"

namespace kelvane::resources::pellor {

// A list reply larger than this is refused rather than held.
inline constexpr std::size_t kMaxListBody = std::size_t{64} << 20;

// The text of a reply body larger than kMaxListBody.
inline nbsdk::Error ListBodyTooLarge() {
  return nbsdk::Error(nbsdk::strfmt::Sprintf("reply body larger than %d bytes", kMaxListBody));
}

// Records whose fields the quick reader can fill.
template <class T>
concept FlatRecord = requires(T& record) { lib::VisitFields(record, [](const char*, auto&) {}); };

// The received body. It grows with realloc, which for large blocks can move
// the pages instead of copying them: a 30 MB reply arriving in 16 KiB
// pieces would otherwise be copied, and its fresh pages touched, about twice
// over on its way in.
class BodyBuffer {
 public:
  BodyBuffer() = default;
  BodyBuffer(const BodyBuffer&) = delete;
  BodyBuffer& operator=(const BodyBuffer&) = delete;
  ~BodyBuffer() { std::free(data_); }

  std::size_t Size() const { return size_; }
  std::string_view View() const { return {data_ ? data_ : "", size_}; }

  // False when memory runs out.
  bool Append(std::string_view bytes) {
    if (bytes.size() > capacity_ - size_) {
      std::size_t want = std::max({capacity_ * 2, size_ + bytes.size(), std::size_t{64} << 10});
      void* grown = std::realloc(data_, want);
      if (grown == nullptr) return false;
      data_ = static_cast<char*>(grown);
      capacity_ = want;
    }
    if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return true;
  }

  void Release() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

  // Keeps the first `n` bytes.
  void Truncate(std::size_t n) { size_ = std::min(size_, n); }

  // Removes the first `n` bytes.
  void Drop(std::size_t n) {
    if (n >= size_) {
      size_ = 0;
      return;
    }
    std::memmove(data_, data_ + n, size_ - n);
    size_ -= n;
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Builds one value from parser events.
class ValueBuilder {
 public:
  bool Done() const { return done_; }
  nlohmann::json Take() {
    done_ = false;
    return std::move(root_);
  }

  bool Scalar(nlohmann::json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      done_ = true;
      return true;
    }
    nlohmann::json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
    } else {
      top[key_] = std::move(v);
    }
    return true;
  }
  bool Open(nlohmann::json empty) {
    if (stack_.empty()) {
      root_ = std::move(empty);
      stack_.push_back(&root_);
      return true;
    }
    nlohmann::json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(empty));
      stack_.push_back(&top.back());
    } else {
      stack_.push_back(&(top[key_] = std::move(empty)));
    }
    return true;
  }
  bool Key(std::string& k) {
    key_ = std::move(k);
    return true;
  }
  bool Close() {
    stack_.pop_back();
    if (stack_.empty()) done_ = true;
    return true;
  }

 private:
  nlohmann::json root_;
  std::vector<nlohmann::json*> stack_;
  std::string key_;
  bool done_ = false;
};

template <class T>
class ListDecoder : public nbsdk::rest::Writer {
 public:
  // `type` names the list in the error text, e.g. "[]Worker". A body larger
  // than `limit` is refused.
  ListDecoder(std::vector<T>& out, const char* type, std::size_t limit = kMaxListBody)
      : out_(out), type_(type), limit_(limit) {}

  nbsdk::MaybeError Write(std::string_view data) override {
    if (body_.Size() + data.size() > limit_) return ListBodyTooLarge();
    if (!body_.Append(data)) return nbsdk::Error("out of memory for the reply body");
    return std::nullopt;
  }

  // Decodes what was received. The same rules and texts as a reply decoded
  // whole: an empty body, the parser's error, or the record decoder's.
  nbsdk::MaybeError Finish() {
    const std::string_view body = body_.View();
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos)
      return nbsdk::rest::ErrEmptyResponseBody();
    if constexpr (FlatRecord<T>) {
      // The usual reply takes the quick reader; anything it declines, the
      // full decoder below reads from the start.
      if (lib::ReadRecordList(body, out_)) {
        body_.Release();
        return std::nullopt;
      }
    }
    Events events(*this);
    nbsdk::json_depth::Guard<nlohmann::json, Events> guard(events, body);
    nbsdk::MaybeError failure;
    try {
      // One value is read; what follows it is not looked at.
      if (!nlohmann::json::sax_parse(body.begin(), body.end(), &guard,
                                     nlohmann::json::input_format_t::json, false))
        failure = nbsdk::rest::Target::DecodeError(events.syntaxError);
    } catch (const std::exception& e) {
      failure = nbsdk::rest::Target::DecodeError(e.what());
    }
    body_.Release();
    if (failure) out_.clear();
    return failure;
  }

 private:
  // Depth 0 is the list itself; everything deeper goes to the builder, and
  // each finished element becomes a record.
  struct Events : nlohmann::json_sax<nlohmann::json> {
    explicit Events(ListDecoder& owner) : d(owner) {}
    ListDecoder& d;
    int depth = 0;
    bool top = true;

    bool value(nlohmann::json v) {
      if (top) {
        top = false;
        if (v.is_null()) {
          d.out_.clear();
          return true;
        }
        notAList(v);
      }
      d.builder_.Scalar(std::move(v));
      return emit();
    }
    bool open(nlohmann::json empty) {
      if (top) {
        top = false;
        if (!empty.is_array()) notAList(empty);
        d.out_.clear();
        depth = 1;
        return true;
      }
      ++depth;
      return d.builder_.Open(std::move(empty));
    }
    bool close() {
      if (--depth == 0) return true;
      d.builder_.Close();
      return emit();
    }
    bool emit() {
      if (!d.builder_.Done()) return true;
      T record{};
      from_json(d.builder_.Take(), record);
      d.out_.push_back(std::move(record));
      return true;
    }
    [[noreturn]] void notAList(const nlohmann::json& v) {
      throw lib::DecodeError(std::string("cannot unmarshal ") + lib::JSONKind(v) +
                             " into a value of type " + d.type_);
    }

    bool null() override { return value(nullptr); }
    bool boolean(bool b) override { return value(b); }
    bool number_integer(number_integer_t n) override { return value(n); }
    bool number_unsigned(number_unsigned_t n) override { return value(n); }
    bool number_float(number_float_t n, const string_t&) override { return value(n); }
    bool string(string_t& s) override { return value(std::move(s)); }
    bool binary(binary_t& b) override { return value(nlohmann::json::binary(std::move(b))); }
    bool start_object(std::size_t) override { return open(nlohmann::json::object()); }
    bool key(string_t& k) override { return d.builder_.Key(k); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(nlohmann::json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& ex) override {
      syntaxError = ex.what();
      return false;
    }
    std::string syntaxError;
  };

  std::vector<T>& out_;
  const char* type_;
  std::size_t limit_;
  BodyBuffer body_;
  ValueBuilder builder_;
};

// Decodes a list of flat records while it arrives and hands each record to
// `each` as soon as it is complete, keeping little more of the reply than
// the record in progress: a list of a hundred thousand records costs the
// memory of a few.
//
// The quick reader decodes the records. Should it decline something, the
// rest of the reply is kept and given to the full decoder at the end, so
// that every result and error text is the one the whole reply decoded at
// once would give. For that the full decoder must stand where it would have
// stood: the records already handed over are replaced by a stand-in of the
// same lines and columns, except the last record with a key, which is kept
// as it came (the full decoder's syntax errors quote what it read since the
// last text or number). Records handed over before an error stay handed
// over; the caller shows nothing of a list whose decoding failed.
template <FlatRecord T>
class RecordStream : public nbsdk::rest::Writer {
 public:
  using Each = std::function<void(const T&)>;

  // `type` names the list in the error text, e.g. "[]Worker".
  RecordStream(Each each, const char* type) : each_(std::move(each)), type_(type) {}

  // The records are decoded straight from the received bytes; only what a
  // later error text may need (from the last record with a text on) and a
  // record cut short by the end of a piece are copied. A record cut short is
  // completed from the start of the next piece, a slice at a time, and
  // what the slice held beyond it is read from the piece itself.
  nbsdk::MaybeError Write(std::string_view data) override {
    if (received_ + data.size() > kMaxListBody) return ListBodyTooLarge();
    received_ += data.size();
    while (!data.empty()) {
      if (state_ == State::Closed) return std::nullopt;  // what follows the list is not looked at
      if (state_ == State::Held) return append(data);
      if (resume_ == pending_.Size()) return direct(data);
      // Slices double with what is waiting, so a long record is read a few
      // times over, not once per piece of it.
      const std::size_t slice = std::min(data.size(), std::max<std::size_t>(4096, pending_.Size()));
      if (auto err = append(data.substr(0, slice))) return err;
      if (pending_.Size() >= retryAt_) advance(false);
      // pending_ past resume_ is waiting to be read. Where that is the end of
      // the slice, the piece holds the same bytes: read from there instead.
      std::size_t taken = slice;
      if (state_ != State::Held && state_ != State::Closed && pending_.Size() - resume_ <= slice) {
        taken = slice - (pending_.Size() - resume_);
        pending_.Truncate(resume_);
      }
      data.remove_prefix(taken);
    }
    return std::nullopt;
  }

  // Decodes what is left once the whole reply is in.
  nbsdk::MaybeError Finish() {
    if (state_ != State::Held && state_ != State::Closed) advance(true);
    if (state_ == State::Closed) return std::nullopt;
    return decodeHeld();
  }

 private:
  enum class State {
    Start,    // before the list
    Element,  // after "[" or a comma: a record is next
    After,    // after a record: a comma or "]" is next
    Closed,   // after "]"
    Held,     // the rest goes to the full decoder
  };

  static constexpr std::size_t kNoCut = std::string_view::npos;

  // Where decoding a run of bytes stopped.
  struct Stop {
    std::size_t resume;  // where decoding goes on, in state_
    std::size_t cut;     // the bytes before this are no longer needed, or kNoCut
    bool closed;         // the list ended
    bool cutShort;       // the bytes ended inside a token or record
  };

  // Decodes the complete records of `bytes` from `from` on. state_ moves
  // with the stop's resume, after a record or a comma.
  Stop scan(std::string_view bytes, std::size_t from) {
    lib::JSONCursor in(bytes.substr(from));
    Stop stop{from, kNoCut, false, false};
    State state = state_;
    for (;;) {
      const char next = in.Next();
      if (next == '\0') {
        stop.cutShort = true;
        return stop;
      }
      switch (state) {
        case State::Start:
          // Anything but a list (null included) is rare and left to the full
          // decoder, from the first byte.
          if (next != '[') return stop;
          in.Take('[');
          if (in.Next() == ']') {
            stop.closed = true;
            return stop;
          }
          state = State::Element;
          break;
        case State::Element: {
          const std::size_t start = from + in.Offset();
          if (!lib::record_reader::ReadFields(in, fields_, key_)) {
            stop.cutShort = in.NearEnd();
            return stop;
          }
          each_(record_);
          ++delivered_;
          ++retained_;
          // A record with a key holds a text; the records before it are
          // never needed again, unless it is the first.
          const std::size_t end = from + in.Offset();
          if (delivered_ > 1 && bytes[start] == '{' &&
              bytes.substr(start, end - start).find('"') != std::string_view::npos) {
            stop.cut = start;
            retained_ = 1;
          }
          state = state_ = State::After;
          stop.resume = end;
          break;
        }
        case State::After:
          if (next == ']') {
            stop.closed = true;
            return stop;
          }
          if (next != ',') return stop;
          in.Take(',');
          state = state_ = State::Element;
          stop.resume = from + in.Offset();
          break;
        default:
          return stop;
      }
    }
  }

  // Decodes pending_ from resume_ on. Should a record be cut short by the
  // end of what has arrived, it is tried again with more; once the part
  // waiting is large, only when twice as much is there, so a very large
  // record is not read over and over as it arrives.
  void advance(bool last) {
    const Stop stop = scan(pending_.View(), resume_);
    if (stop.closed) return close();
    resume_ = stop.resume;
    if (stop.cut != kNoCut) drop(stop.cut);
    settle(stop.cutShort && !last);
  }

  // Decodes `data` while nothing waits in pending_, and keeps of it what
  // may still be needed.
  nbsdk::MaybeError direct(std::string_view data) {
    const Stop stop = scan(data, 0);
    if (stop.closed) {
      close();
      return std::nullopt;
    }
    if (stop.cut != kNoCut) {
      countDropped(pending_.View());
      countDropped(data.substr(0, stop.cut));
      pending_.Truncate(0);
      data.remove_prefix(stop.cut);
      resume_ = stop.resume - stop.cut;
    } else {
      resume_ = pending_.Size() + stop.resume;
    }
    if (auto err = append(data)) return err;
    settle(stop.cutShort);
    return std::nullopt;
  }

  // After a stop: wait for more, or leave the rest to the full decoder.
  void settle(bool waitForMore) {
    constexpr std::size_t kSmall = 4096;
    if (waitForMore) {
      retryAt_ = pending_.Size() < kSmall ? 0 : pending_.Size() * 2;
    } else {
      state_ = State::Held;
    }
  }

  nbsdk::MaybeError append(std::string_view data) {
    if (!pending_.Append(data)) return nbsdk::Error("out of memory for the reply body");
    return std::nullopt;
  }

  void close() {
    state_ = State::Closed;
    pending_.Release();
  }

  // Counts the lines of bytes given up, for the stand-in of decodeHeld.
  void countDropped(std::string_view gone) {
    if (gone.empty()) return;
    // Replies mostly come on one line: one search is usually all there is.
    const char* const end = gone.data() + gone.size();
    const char* lastBreak = nullptr;
    for (const char* p = gone.data();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))));
         ++p) {
      ++droppedLines_;
      lastBreak = p;
    }
    droppedColumn_ =
        lastBreak ? static_cast<std::size_t>(end - lastBreak - 1) : droppedColumn_ + gone.size();
    dropped_ = true;
  }

  // Drops the first `n` bytes of pending_, counting their lines.
  void drop(std::size_t n) {
    countDropped(pending_.View().substr(0, n));
    pending_.Drop(n);
    resume_ -= n;
  }

  // The full decoder on what was kept. Dropped bytes always end just before
  // a record that follows a comma: in their place go "[", an empty record
  // and a comma, then line feeds and blanks that bring what follows to the
  // line and column it had. The stand-in's record and the records kept that
  // were handed over already are skipped.
  nbsdk::MaybeError decodeHeld() {
    std::string standIn;
    std::size_t skip = retained_;
    if (dropped_) {
      standIn = "[{},";
      ++skip;
      if (droppedLines_ == 0) {
        // The dropped bytes hold "[", a record and a comma at least.
        standIn.append(droppedColumn_ - std::min(droppedColumn_, standIn.size()), ' ');
      } else {
        standIn.append(droppedLines_, '\n');
        standIn.append(droppedColumn_, ' ');
      }
    }
    std::vector<T> records;
    ListDecoder<T> whole(records, type_, kMaxListBody + standIn.size());
    nbsdk::MaybeError err = whole.Write(standIn);
    if (!err) err = whole.Write(pending_.View());
    pending_.Release();
    if (!err) err = whole.Finish();
    if (err) return err;
    for (std::size_t i = skip; i < records.size(); ++i) each_(records[i]);
    return std::nullopt;
  }

  Each each_;
  const char* type_;
  State state_ = State::Start;
  BodyBuffer pending_;         // the reply from the first byte still needed
  std::size_t resume_ = 0;     // where in pending_ decoding goes on, in state_
  std::size_t retained_ = 0;   // records handed over whose bytes pending_ holds
  std::size_t delivered_ = 0;  // records handed over
  std::size_t received_ = 0;
  std::size_t retryAt_ = 0;
  bool dropped_ = false;
  std::size_t droppedLines_ = 0;
  std::size_t droppedColumn_ = 0;
  T record_{};
  const lib::record_reader::FieldTable<T> fields_{record_};  // of record_, every element's
  std::string key_;
};

}  // namespace kelvane::resources::pellor
