#pragma once

// The request builder: method, URL, headers, query, form fields, files and a
// body of any shape, turned by Build into one HTTP request whose body
// encoding follows from what was filled in.

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/common/rest/http_client.h"
#include "nimbara-cli-sdk/common/rest/io.h"
#include "nimbara-cli-sdk/common/rest/url.h"

namespace nbsdk::rest {

struct File {
  std::string Name;                 // the file name sent in the part header
  std::shared_ptr<Reader> Content;  // read whole into the part
  std::string Type;                 // media type; empty sends application/octet-stream
};

class Request {
 public:
  // No body; a byte sequence; a text; a stream read for the body; a value
  // sent as JSON.
  using BodyValue = std::variant<std::monostate, std::vector<std::uint8_t>, std::string,
                                 std::shared_ptr<Reader>, nlohmann::json>;

  Request(std::string httpMethod, std::string url)
      : method(std::move(httpMethod)), rawUrl(std::move(url)) {}

  Request& Method(std::string m);
  Request& Add(std::string_view name, std::string value);
  Request& Set(std::string_view name, std::string value);
  Request& Query(std::string name, std::string value);
  Request& Field(std::string name, std::string value);
  Request& File(std::string fieldName, rest::File file);

  // Texts and byte vectors are sent as they are, a Reader is streamed, and
  // any other value is sent as its JSON (through nlohmann's to_json).
  template <class T>
  Request& Body(T&& value);

  Result<HTTPRequest> Build();

  std::string method;
  std::string rawUrl;
  Header header;
  Values queryParams;
  Values formParams;
  std::map<std::string, std::vector<rest::File>> files;
  BodyValue body;

 private:
  Result<std::string> multipartBody();

  // A value that could not be turned into JSON when it was given.
  MaybeError bodyError_;
};

template <class T>
Request& Request::Body(T&& value) {
  using D = std::decay_t<T>;
  bodyError_.reset();
  if constexpr (std::is_same_v<D, nlohmann::json>) {
    body = std::forward<T>(value);
  } else if constexpr (std::is_same_v<D, std::nullptr_t> || std::is_same_v<D, std::monostate>) {
    body = std::monostate{};
  } else if constexpr (std::is_same_v<D, std::vector<std::uint8_t>>) {
    body = std::forward<T>(value);
  } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
    body = std::string(std::string_view(value));
  } else if constexpr (std::is_convertible_v<D, std::shared_ptr<Reader>>) {
    body = std::shared_ptr<Reader>(std::forward<T>(value));
  } else {
    try {
      body = nlohmann::json(std::forward<T>(value));
    } catch (const std::exception& e) {
      body = std::monostate{};
      bodyError_ = Error(e.what());
    }
  }
  return *this;
}

}  // namespace nbsdk::rest
