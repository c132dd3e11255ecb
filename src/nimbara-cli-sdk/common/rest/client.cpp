/*
 * Sends one request and sorts the reply by its status. A 2xx body is streamed, dropped or decoded
 * from JSON as the success target asks; other bodies are gathered in memory and offered to the
 * error target, then turned into an error text if it does not take them. Which way a body goes is
 * chosen by a callback given to the sender, so the same status test appears there and again after
 * sending.
 */
#include "nimbara-cli-sdk/common/rest/client.h"

#include "nimbara-cli-sdk/common/json_depth/json_depth.h"
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"

namespace nbsdk::rest {
namespace {

// Bodies that are read whole (error replies, JSON to decode) stop here
// rather than take whatever memory a broken or hostile server sends.
constexpr std::size_t kMaxWholeBody = 32u << 20;

class LimitedStringWriter : public Writer {
 public:
  MaybeError Write(std::string_view data) override {
    // Checked before appending, so the string never grows past the limit; a body of exactly 32 MiB
    // still fits.
    if (data_.size() + data.size() > kMaxWholeBody) {
      return Error(strfmt::Sprintf("reply body larger than %d bytes", kMaxWholeBody));
    }
    data_.append(data);
    return std::nullopt;
  }
  std::string& Data() { return data_; }

 private:
  std::string data_;
};

// True for an empty string as well, so an empty body and a blank one are treated alike.
bool onlyWhiteSpace(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::string ErrorResponse::Text() const {
  return strfmt::Sprintf("Error response from server. Status code: %v; message: %v", StatusCode,
                         Message);
}

const Error& ErrEmptyResponseBody() {
  static const Error err("empty response body");
  return err;
}

Error Target::DecodeError(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    // Cuts through the first "] ", so "[json.exception.type_error.302] type must be string"
    // becomes "type must be string". Without that mark the text stays whole.
    if (auto close = what.find("] "); close != std::string_view::npos)
      what.remove_prefix(close + 2);
  }
  return Error(std::string(what));
}

DoResult Client::Do(Request& request, const Target& success, const Target& errorValue) const {
  Result<HTTPRequest> built = request.Build();
  if (!built) return DoResult{std::nullopt, built.Err()};
  HTTPRequest& req = *built;

  for (const auto& [name, values] : DefaultHeader) {
    const std::string key = CanonicalHeaderKey(name);
    // A value set on the request wins over a default. The JSON fallbacks come after this loop so
    // that a default Accept or Content-Type wins over them.
    if (!HeaderGet(req.Header, key).empty()) continue;
    std::vector<std::string>& list = req.Header[key];
    list.insert(list.end(), values.begin(), values.end());
  }
  if (HeaderGet(req.Header, "Accept").empty()) req.Header["Accept"] = {"application/json"};
  if (HeaderGet(req.Header, "Content-Type").empty())
    req.Header["Content-Type"] = {"application/json"};

  LimitedStringWriter whole;
  const auto route = [&](const Response& r) -> Writer* {
    // Tested before the success target, so an error reply is never written into the caller's
    // stream.
    if (r.StatusCode < 200 || r.StatusCode > 299) return &whole;
    if (success.Absent()) return nullptr;
    if (Writer* w = success.StreamWriter()) return w;
    return &whole;
  };
  // The type needs its namespace here because the member of the same name hides it.
  const rest::HTTPClient client = HTTPClient ? *HTTPClient : rest::HTTPClient::Default();
  SendResult sent = client.Send(req, route);
  if (!sent.response) return sent;
  const Response& response = *sent.response;

  if (response.StatusCode < 200 || response.StatusCode > 299) {
    if (sent.err) {
      return DoResult{sent.response,
                      Error(strfmt::Sprintf("Error reading response: %v", sent.err->Message()))};
    }
    if (!whole.Data().empty() && !errorValue.Absent() && errorValue.StreamWriter() == nullptr) {
      try {
        // An empty result from Decode means success. The caller then gets no error despite the
        // failed status, and has to look at the status code or the error value. Unlike the success
        // path, this parse refuses anything after the first value.
        if (!errorValue.Decode(json_depth::Parse<nlohmann::json>(whole.Data())))
          return DoResult{sent.response, std::nullopt};
      } catch (const nlohmann::json::exception&) {
        // not JSON for the error value: reported as an ErrorResponse below
      }
    }
    return DoResult{sent.response, ErrorResponse{response.StatusCode, whole.Data()}.AsError()};
  }

  // A streamed body has already gone to its writer, so only the sender's own result is left to
  // return.
  if (success.Absent() || success.StreamWriter() != nullptr || sent.err) return sent;
  // Caught before parsing, which would report a syntax error instead. A 204 reply with a JSON
  // target ends here too.
  if (onlyWhiteSpace(whole.Data())) return DoResult{sent.response, ErrEmptyResponseBody()};
  // One JSON value is read; what follows it is not looked at.
  nlohmann::json value;
  try {
    value = json_depth::Parse<nlohmann::json>(whole.Data(), true, /*strict=*/false);
  } catch (const nlohmann::json::exception& e) {
    return DoResult{sent.response, Target::DecodeError(e.what())};
  }
  return DoResult{sent.response, success.Decode(value)};
}

}  // namespace nbsdk::rest
