/*
 * Collects the pieces of a request through chained setters and turns them into one HTTPRequest in
 * Build. Files take precedence over form fields, and form fields over the body; fields given along
 * with files become parts of the same multipart body. Building changes the builder: it may set
 * Content-Type, and it reads the file streams and closes them, so a second Build cannot count on
 * their content. Bad input is reported by Build, not by the setters.
 */
#include "nimbara-cli-sdk/common/rest/request.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <random>

#include "nimbara-cli-sdk/common/strfmt/strfmt.h"

namespace nbsdk::rest {
namespace {

// Quotes and backslashes are escaped so the name stays one quoted string;
// line breaks are percent-encoded because a raw one would end the part's
// header and let a file name inject headers of its own.
std::string escapeQuotes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Thirty random bytes give 60 hex digits, within the 70 characters a multipart boundary may have.
// The parts are not searched for the boundary; its length makes a chance match not worth
// expecting.
std::string randomBoundary() {
  std::random_device rd;
  std::string out;
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 30; ++i) {
    const unsigned byte = rd() & 0xff;
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

// A readable message from a JSON library exception: without its bracketed
// category prefix.
std::string jsonMessage(std::string_view what) {
  // "[json.exception.type_error.316] invalid UTF-8" becomes "invalid UTF-8"; text without the
  // prefix passes unchanged.
  if (what.starts_with("[json.exception.")) {
    if (auto close = what.find("] "); close != std::string_view::npos)
      what.remove_prefix(close + 2);
  }
  return std::string(what);
}

// Accepts the characters of an HTTP token only. A space or line break in the method would
// otherwise change the shape of the request line.
bool validMethod(std::string_view m) {
  return !m.empty() && std::all_of(m.begin(), m.end(), [](unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

}  // namespace

Request& Request::Method(std::string m) {
  method = std::move(m);
  return *this;
}

// Keeps earlier values of the header. The canonical key makes "content-type" and "Content-Type"
// one entry.
Request& Request::Add(std::string_view name, std::string value) {
  header[CanonicalHeaderKey(name)].push_back(std::move(value));
  return *this;
}

Request& Request::Set(std::string_view name, std::string value) {
  // Drops every earlier value of this header, unlike Add.
  header[CanonicalHeaderKey(name)] = {std::move(value)};
  return *this;
}

Request& Request::Query(std::string name, std::string value) {
  queryParams[std::move(name)].push_back(std::move(value));
  return *this;
}

Request& Request::Field(std::string name, std::string value) {
  formParams[std::move(name)].push_back(std::move(value));
  return *this;
}

Request& Request::File(std::string fieldName, rest::File file) {
  files[std::move(fieldName)].push_back(std::move(file));
  return *this;
}

// Builds the whole body in memory: file parts first, then form fields, each group in the order of
// its map's sorted names.
Result<std::string> Request::multipartBody() {
  const std::string boundary = randomBoundary();
  std::string out;
  MaybeError failure;
  const auto openPart = [&](const std::string& headers) {
    // The line break before a boundary belongs to the delimiter, not to the part before it, so the
    // first part goes without one.
    out += out.empty() ? "--" : "\r\n--";
    out += boundary;
    out += "\r\n";
    out += headers;
    out += "\r\n";
  };

  for (auto& [field, list] : files) {
    for (rest::File& f : list) {
      // Leaves only this field's list; the outer loop goes on, and each later list stops here as
      // well.
      if (failure) break;
      if (!f.Content) {
        failure = Error(strfmt::Sprintf("file %s of field %s has no content", strfmt::Quote(f.Name),
                                        strfmt::Quote(field)));
        break;
      }
      openPart(
          strfmt::Sprintf("Content-Disposition: form-data; name=\"%s\"; filename=\"%s\"\r\n"
                          "Content-Type: %s\r\n",
                          escapeQuotes(field), escapeQuotes(f.Name),
                          f.Type.empty() ? std::string("application/octet-stream") : f.Type));
      char buffer[64 * 1024];
      for (;;) {
        Result<std::size_t> n = f.Content->Read(buffer, sizeof buffer);
        if (!n) {
          failure = n.Err();
          break;
        }
        if (*n == 0) break;
        out.append(buffer, *n);
      }
    }
  }
  // Every stream is closed, also those a failure kept from being read.
  for (auto& entry : files) {
    for (rest::File& f : entry.second) {
      if (f.Content) f.Content->Close();
    }
  }
  // Returned only now, after the streams were closed.
  if (failure) return *failure;

  for (const auto& [name, values] : formParams) {
    for (const std::string& v : values) {
      openPart(
          strfmt::Sprintf("Content-Disposition: form-data; name=\"%s\"\r\n", escapeQuotes(name)));
      out += v;
    }
  }
  // Replaces a Content-Type the caller gave, since the receiver needs this boundary to split the
  // body.
  Set("Content-Type", "multipart/form-data; boundary=" + boundary);
  out += out.empty() ? "--" : "\r\n--";
  out += boundary + "--\r\n";
  return out;
}

Result<HTTPRequest> Request::Build() {
  std::string url = rawUrl;
  if (!rawUrl.empty() && !queryParams.empty()) {
    Result<URL> parsed = URL::Parse(rawUrl);
    if (!parsed) return parsed.Err();
    Result<Values> query = ParseQuery(parsed->RawQuery);
    if (!query)
      return Error(strfmt::Sprintf("parse %s: %s", strfmt::Quote(rawUrl), query.Err().Message()));
    for (const auto& [name, values] : queryParams) {
      // Values already in the URL stay in front: a=1 in the URL and Query("a", "2") give a the
      // values 1 and 2.
      std::vector<std::string>& list = (*query)[name];
      list.insert(list.end(), values.begin(), values.end());
    }
    parsed->RawQuery = EncodeValues(*query);
    parsed->ForceQuery = false;
    url = parsed->String();
  }

  HTTPRequest out;
  if (!files.empty()) {
    Result<std::string> multipart = multipartBody();
    if (!multipart) return multipart.Err();
    out.Body = std::move(*multipart);
  } else if (!formParams.empty()) {
    Set("Content-Type", "application/x-www-form-urlencoded");
    out.Body = EncodeValues(formParams);
  } else if (bodyError_) {
    // Reached only when there are no files or form fields; with either, a body that failed to
    // convert is ignored.
    return Error(strfmt::Sprintf("Invalid JSON request: %v", jsonMessage(bodyError_->Message())));
  } else if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&body)) {
    out.Body = std::string(bytes->begin(), bytes->end());
  } else if (auto* text = std::get_if<std::string>(&body)) {
    // Copied, not moved, so the builder keeps its text for another Build.
    out.Body = *text;
  } else if (auto* stream = std::get_if<std::shared_ptr<Reader>>(&body)) {
    // A null stream counts as no body.
    if (*stream) out.Body = *stream;
  } else if (auto* value = std::get_if<nlohmann::json>(&body)) {
    try {
      // dump throws on a string that is not valid UTF-8, which only shows here and not when the
      // value was given.
      out.Body = value->dump();
    } catch (const nlohmann::json::exception& e) {
      return Error(strfmt::Sprintf("Invalid JSON request: %v", jsonMessage(e.what())));
    }
  }

  if (!validMethod(method))
    return Error(strfmt::Sprintf("invalid method %s", strfmt::Quote(method)));
  // Also covers a URL that had no query added and so was not parsed above.
  if (Result<URL> check = URL::Parse(url); !check) return check.Err();
  out.Method = method;
  out.URL = std::move(url);
  // Must follow the body branches, as they may have set Content-Type. A name put straight into
  // header, past Add and Set, is not made canonical here.
  for (const auto& [name, values] : header) {
    std::vector<std::string>& list = out.Header[name];
    list.insert(list.end(), values.begin(), values.end());
  }
  return out;
}

}  // namespace nbsdk::rest
