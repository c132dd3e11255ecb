#pragma once

// The REST client: sends a Request with default headers and JSON defaults,
// and turns the reply into a decoded success value, a decoded error value or
// an error.

#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/common/rest/http_client.h"
#include "nimbara-cli-sdk/common/rest/io.h"
#include "nimbara-cli-sdk/common/rest/request.h"

namespace nbsdk::rest {

// A reply outside 2xx that no error value took.
struct ErrorResponse {
  int StatusCode = 0;
  std::string Message;  // the whole reply body

  std::string Text() const;
  nbsdk::Error AsError() const { return nbsdk::Error(Text()); }
};

// "empty response body": a 2xx reply without a JSON value where one was
// expected.
const Error& ErrEmptyResponseBody();

// Where a reply body goes: nowhere, into a byte stream, or decoded from JSON
// into a value (through nlohmann's from_json).
class Target {
 public:
  Target() = default;

  static Target Stream(Writer& writer) {
    Target t;
    t.writer_ = &writer;
    return t;
  }

  template <class T>
  static Target JSON(T& value) {
    Target t;
    t.decode_ = [&value](const nlohmann::json& j) -> MaybeError {
      try {
        j.get_to(value);
        return std::nullopt;
      } catch (const std::exception& e) {
        return DecodeError(e.what());
      }
    };
    return t;
  }

  bool Absent() const { return writer_ == nullptr && !decode_; }
  Writer* StreamWriter() const { return writer_; }
  MaybeError Decode(const nlohmann::json& j) const { return decode_(j); }

  // The text of a decoding failure, without the JSON library's tag.
  static Error DecodeError(std::string_view what);

 private:
  Writer* writer_ = nullptr;
  std::function<MaybeError(const nlohmann::json&)> decode_;
};

// The response (absent when the request never got one) and the error.
using DoResult = SendResult;

struct Client {
  std::optional<rest::HTTPClient> HTTPClient;  // absent: HTTPClient::Default()
  Header DefaultHeader;

  DoResult Do(Request& request, const Target& success = Target(),
              const Target& errorValue = Target()) const;
};

}  // namespace nbsdk::rest
