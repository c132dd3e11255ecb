/*
 * Checks an API endpoint, derives the token service endpoints from it, authenticates and records
 * the result in the configuration passed in. Login runs in a fixed order: the endpoint is checked
 * before anything is changed, the old session is cleared, the new endpoints are stored, and only
 * then are credentials sent. Account, org and space are recorded after authentication succeeds.
 * Progress and failures are written to the given stream, and the return value is the exit code.
 */
#include "devhost/session.h"

#include <algorithm>
#include <ostream>

#include "nimbara-cli-sdk/common/rest/client.h"
#include "nimbara-cli-sdk/nimbara/authentication/iam_auth_repository.h"
#include "nimbara-cli-sdk/nimbara/authentication/token_request.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/iam_token_info.h"

namespace devhost {
namespace {

std::string withoutTrailingSlashes(std::string endpoint) {
  while (endpoint.size() > 1 && endpoint.back() == '/') endpoint.pop_back();
  return endpoint;
}

std::string hostOf(const std::string& endpoint) {
  const std::size_t start = endpoint.find("://") + 3;
  const std::size_t end = endpoint.find_first_of(":/?#", start);
  return endpoint.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The token services are found by swapping the host's first label; an
// address has no label to swap, and swapping its first number would send
// the credentials to another machine.
bool isAddress(const std::string& host) {
  return host.starts_with('[') ||
         (!host.empty() && std::all_of(host.begin(), host.end(),
                                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; }));
}

// Gives the message for the user, or an empty string when the endpoint can be used.
std::string endpointProblem(const std::string& endpoint) {
  if (!endpoint.starts_with("http://") && !endpoint.starts_with("https://"))
    return "The API endpoint must start with http:// or https://.";
  const std::string host = hostOf(endpoint);
  if (host.empty()) return "The API endpoint names no host.";
  if (isAddress(host)) {
    return "The API endpoint must name its host, not an address: the token services are found "
           "by replacing the host's first label. On this machine use, for example, "
           "http://api.localhost:PORT.";
  }
  return "";
}

void failed(std::ostream& out, const std::string& message) {
  out << "FAILED\n" << message << "\n";
}

}  // namespace

std::string IAMEndpointFor(const std::string& apiEndpoint) {
  return nbsdk::authentication::IAMTokenEndpoint(apiEndpoint);
}

std::string UAAEndpointFor(const std::string& apiEndpoint) {
  std::string endpoint = IAMEndpointFor(apiEndpoint);
  if (endpoint != apiEndpoint) endpoint.replace(endpoint.find("://") + 3, 3, "uaa");
  return endpoint;
}

int Login(const LoginRequest& request, nbsdk::core_config::ReadWriter& config, std::ostream& out) {
  const std::string endpoint = withoutTrailingSlashes(request.APIEndpoint);
  if (const std::string problem = endpointProblem(endpoint); !problem.empty()) {
    failed(out, problem);
    return 1;
  }
  out << "API endpoint: " << endpoint << "\n";

  // A new login replaces the whole session: tokens of another user or
  // another platform must not outlive a failed attempt.
  config.ClearSession();
  // The repository below receives only `config` and a new client, so the endpoints must be stored
  // before it is used.
  config.SetAPIEndpoint(endpoint);
  config.SetAPIVersion("2.0.0");
  config.SetAuthenticationEndpoint(UAAEndpointFor(endpoint));
  config.SetUAAEndpoint(UAAEndpointFor(endpoint));

  // std::endl flushes, so the line shows while the requests are still running.
  out << "Authenticating..." << std::endl;
  nbsdk::authentication::iamAuthRepository iam(config, nbsdk::rest::Client{});
  const nbsdk::MaybeError err = request.APIKey.empty()
                                    ? iam.AuthenticatePassword(request.Username, request.Password)
                                    : iam.AuthenticateAPIKey(request.APIKey);
  if (err) {
    failed(out, "Unable to authenticate: " + err->Message());
    return 1;
  }

  // The account comes out of the new token's claims, so this must follow authentication. The one
  // id fills both fields.
  const std::string account =
      nbsdk::core_config::NewIAMTokenInfo(config.IAMToken()).Accounts.AccountID;
  config.SetAccount({account, account});
  // The text given is stored in both fields without a lookup; an omitted org or space is not set.
  if (!request.Org.empty()) config.SetOrganizationFields({request.Org, request.Org, {}});
  if (!request.Space.empty()) config.SetSpaceFields({request.Space, request.Space, false});

  out << "OK\n\n";
  out << "User:      " << config.Username() << "\n";
  out << "Account:   " << (account.empty() ? "-" : account) << "\n";
  out << "Org:       " << (request.Org.empty() ? "-" : request.Org) << "\n";
  out << "Space:     " << (request.Space.empty() ? "-" : request.Space) << "\n";
  return 0;
}

// Only clears the stored session, sending no request of its own, and gives 0.
int Logout(nbsdk::core_config::ReadWriter& config, std::ostream& out) {
  out << "Logging out..." << std::endl;
  config.ClearSession();
  out << "OK\n";
  return 0;
}

}  // namespace devhost
