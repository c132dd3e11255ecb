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
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json_fields.h"
#include "lib/record_reader.h"
#include "lib/records.h"
#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/common/rest/client.h"
#include "nimbara-cli-sdk/common/rest/io.h"
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"

namespace kelvane::resources::pellor {

// A list reply larger than this is refused rather than held.
inline constexpr std::size_t kMaxListBody = std::size_t{64} << 20;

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
  // `type` names the list in the error text, e.g. "[]Worker".
  ListDecoder(std::vector<T>& out, const char* type) : out_(out), type_(type) {}

  nbsdk::MaybeError Write(std::string_view data) override {
    if (body_.Size() + data.size() > kMaxListBody)
      return nbsdk::Error(nbsdk::strfmt::Sprintf("reply body larger than %d bytes", kMaxListBody));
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
    nbsdk::MaybeError failure;
    try {
      // One value is read; what follows it is not looked at.
      if (!nlohmann::json::sax_parse(body.begin(), body.end(), &events,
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
  BodyBuffer body_;
  ValueBuilder builder_;
};

}  // namespace kelvane::resources::pellor
