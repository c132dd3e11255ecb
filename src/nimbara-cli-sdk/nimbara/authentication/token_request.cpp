/*
 * Holds the steps that the UAA and IAM clients go through for a token request. A client builds its
 * request with BasicAuthorization, and for IAM with IAMTokenEndpoint, then hands it to
 * SendTokenRequest, which decodes the reply into a success or an error record by way of the
 * from_json functions. ClassifyReply then turns the transport result and those records into one
 * outcome, which the client checks before it stores a token. Nothing here keeps state between
 * calls.
 */
#include "nimbara-cli-sdk/nimbara/authentication/token_request.h"

#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "nimbara-cli-sdk/common/envvars/envvars.h"
#include "nimbara-cli-sdk/nimbara/authentication/errors.h"

// The build may supply its own values; these are the defaults.
#ifndef NBSDK_IAM_CLIENT_ID
#define NBSDK_IAM_CLIENT_ID "nb"
#endif
#ifndef NBSDK_IAM_CLIENT_SECRET
#define NBSDK_IAM_CLIENT_SECRET "nbcli"
#endif

namespace nbsdk::authentication {
namespace {

std::string setting(const char* variable, const char* builtIn) {
  return envvars::Lookup(variable).value_or(builtIn);
}

// Copies the listed string members of `j` into the fields their pointers name. `record` serves
// only the error texts. Fields are written in list order, so those before a member of the wrong
// type are already set when the throw comes.
void readFields(const nlohmann::json& j, const char* record,
                std::initializer_list<std::pair<const char*, std::string*>> fields) {
  if (j.is_null()) return;
  if (!j.is_object()) {
    throw std::runtime_error(std::string("cannot decode JSON ") + j.type_name() + " into " +
                             record);
  }
  for (const auto& [key, field] : fields) {
    auto it = j.find(key);
    // A null member counts as a missing one and leaves its field untouched.
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) {
      throw std::runtime_error(std::string("cannot decode JSON ") + it->type_name() +
                               " into field " + record + "." + key + " of type string");
    }
    *field = it->get<std::string>();
  }
}

}  // namespace

std::string IAMClientID() {
  return setting("NIMBARA_IAM_CLIENT_ID", NBSDK_IAM_CLIENT_ID);
}
std::string IAMClientSecret() {
  return setting("NIMBARA_IAM_CLIENT_SECRET", NBSDK_IAM_CLIENT_SECRET);
}

std::string Base64Encode(std::string_view data) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for every started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Packs three bytes into 24 bits and cuts them into four 6-bit indexes, so "Man" becomes "TWFu".
  // The casts to unsigned char keep bytes above 127 from being sign-extended over their
  // neighbours' bits.
  for (; i + 3 <= data.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                       (static_cast<unsigned char>(data[i + 1]) << 8) |
                       static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes can be left over. The missing ones count as zero bits and "=" pads the group
  // to four characters: "Ma" gives "TWE=" and "M" gives "TQ==".
  if (const std::size_t left = data.size() - i; left > 0) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (left == 2) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string BasicAuthorization(std::string_view clientID, std::string_view secret) {
  std::string credentials(clientID);
  credentials += ':';
  credentials += secret;
  return "Basic " + Base64Encode(credentials);
}

std::string IAMTokenEndpoint(std::string_view apiEndpoint) {
  std::string_view scheme;
  if (apiEndpoint.starts_with("https://")) {
    scheme = apiEndpoint.substr(0, 8);
  } else if (apiEndpoint.starts_with("http://")) {
    scheme = apiEndpoint.substr(0, 7);
  } else {
    return std::string(apiEndpoint);
  }
  const std::string_view rest = apiEndpoint.substr(scheme.size());
  // For a host "a.b.c" the dot is at 1 and the result is the scheme followed by "iam.b.c";
  // whatever follows the first dot, such as a port or path, is kept.
  const std::size_t dot = rest.find('.');
  // At least one character before the dot, and one after it that is not a
  // line end.
  if (dot == 0 || dot == std::string_view::npos || dot + 1 >= rest.size() ||
      rest[dot + 1] == '\n') {
    return std::string(apiEndpoint);
  }
  return std::string(scheme) + "iam" + std::string(rest.substr(dot));
}

rest::DoResult SendTokenRequest(const rest::Client& client, rest::Request& request,
                                const rest::Target& success, const rest::Target& failure) {
  // `client` is const, so the default HTTP client is filled in on a copy. The redirect rule has to
  // be set before Do sends the request.
  rest::Client sameOrigin = client;
  if (!sameOrigin.HTTPClient) sameOrigin.HTTPClient = rest::HTTPClient::Default();
  sameOrigin.HTTPClient->SameOriginRedirectsOnly = true;
  return sameOrigin.Do(request, success, failure);
}

MaybeError ClassifyReply(const rest::DoResult& reply, const std::string& accessToken,
                         const std::string& errorCode, const std::string& description,
                         std::string_view invalidTokenCode) {
  // An error from the exchange itself goes first, since the status and the decoded records then
  // need not describe a token reply.
  if (reply.err) return reply.err;
  // Without a response the status is 0, which falls outside the 2xx range and so ends as an error.
  const int status = reply.response ? reply.response->StatusCode : 0;
  if (status >= 200 && status <= 299) {
    // Without this check a 2xx reply lacking a token would be stored as a token type and a blank.
    if (accessToken.empty())
      return ServerError{status, "", "the reply carries no access token"}.AsError();
    return std::nullopt;
  }
  if (errorCode == invalidTokenCode) return InvalidTokenError{description}.AsError();
  return ServerError{status, errorCode, description}.AsError();
}

// The JSON library finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of their records.
void from_json(const nlohmann::json& j, UAATokenResponse& r) {
  readFields(j, "UAATokenResponse",
             {{"access_token", &r.AccessToken},
              {"token_type", &r.TokenType},
              {"refresh_token", &r.RefreshToken}});
}

void from_json(const nlohmann::json& j, UAAError& r) {
  readFields(j, "UAAError", {{"error", &r.ErrorCode}, {"error_description", &r.Description}});
}

void from_json(const nlohmann::json& j, IAMTokenResponse& r) {
  readFields(j, "IAMTokenResponse",
             {{"access_token", &r.AccessToken},
              {"refresh_token", &r.RefreshToken},
              {"uaa_token", &r.UAAAccessToken},
              {"uaa_refresh_token", &r.UAARefreshToken},
              {"token_type", &r.TokenType}});
}

void from_json(const nlohmann::json& j, IAMError& r) {
  readFields(j, "IAMError", {{"errorCode", &r.ErrorCode}, {"errorDetails", &r.Description}});
}

}  // namespace nbsdk::authentication
