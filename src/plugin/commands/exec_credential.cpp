#include "plugin/commands/exec_credential.h"

#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "lib/claims.h"
#include "nimbara-cli-sdk/common/envvars/envvars.h"
#include "nimbara-cli-sdk/common/json_depth/json_depth.h"
#include "nimbara-cli-sdk/common/timefmt/timefmt.h"
#include "nimbara-cli-sdk/nimbara/terminal/control_escapes.h"
#include "nimbara-cli-sdk/nimbara/trace/trace.h"
#include "nimbara-cli-sdk/plugin/run_failure.h"
#include "plugin/commands/handlers.h"
#include "plugin/commands/json_output.h"
#include "plugin/commands/utils.h"
#include "plugin/resources/pellor/pellor.h"
#include "plugin/resources/pellor/redact.h"

namespace kelvane::commands {
namespace {

// The last second RFC 3339's four-digit years can name: 9999-12-31T23:59:59Z.
constexpr int64_t kLastWritableSecond = 253402300799;

// The environment variable is the caller's, not ours: a text far longer than
// any ExecCredential is not read at all.
constexpr std::size_t kMaxExecInfoBytes = 64 * 1024;

// What the user reads above kubectl's own "getting credentials" error.
// `redact` hides the login's secrets in the token service's text, which may
// echo the refresh token it refused.
std::string refreshFailure(const std::string& cluster, const nbsdk::MaybeError& cause,
                           const resources::pellor::Redactor& redact) {
  // The token service refused the refresh token: only a new login helps.
  if (!cause || cause->Message().rfind("Invalid token:", 0) == 0) {
    return "The nb login has expired, so no credential for cluster " + cluster +
           " could be made. Log in again with 'nb login', then retry.";
  }
  return "The nb login could not be renewed for cluster " + cluster + " (" +
         redact(cause->Message()) + "). Retry, or log in again with 'nb login'.";
}

}  // namespace

void FailCredential(std::string_view line) {
  // kubectl copies the line to the terminal, and parts of it are the token
  // service's or the caller's: a line feed would break the one line, an
  // escape sequence would reach the terminal.
  std::cerr << nbsdk::terminal::EscapeControls(line, nbsdk::terminal::TextShape::Line) << '\n';
  std::cerr.flush();
  nbsdk::plugin::RaiseFailure("1");
}

nbsdk::Result<std::string> ExecCredentialVersion(std::string_view execInfo) {
  if (execInfo.empty() || execInfo.size() > kMaxExecInfoBytes)
    return std::string(kExecCredentialV1);
  const auto info = nbsdk::json_depth::Parse<nlohmann::json>(execInfo, false);
  if (!info.is_object()) return std::string(kExecCredentialV1);
  const auto version = info.find("apiVersion");
  if (version == info.end() || !version->is_string()) return std::string(kExecCredentialV1);
  const std::string& asked = version->get_ref<const std::string&>();
  if (asked == kExecCredentialV1 || asked == kExecCredentialV1Beta1) return asked;
  return nbsdk::Error("The Kubernetes CLI asked for an ExecCredential of " +
                      nlohmann::json(asked).dump() + "; this command writes " + kExecCredentialV1 +
                      " and " + kExecCredentialV1Beta1 + ".");
}

std::string ExecCredentialJSON(std::string_view apiVersion, std::string_view token,
                               int64_t expiresAt) {
  nlohmann::ordered_json status = nlohmann::ordered_json::object();
  status["token"] = std::string(token);
  if (expiresAt > 0 && expiresAt <= kLastWritableSecond)
    status["expirationTimestamp"] = nbsdk::timefmt::FormatRFC3339UTC(expiresAt);
  return JSONText({{"apiVersion", std::string(apiVersion)},
                   {"kind", "ExecCredential"},
                   {"status", std::move(status)}});
}

void ClusterToken::Run(const nbsdk::cli::Context& c) {
  if (c.Args().size() != 1)
    FailCredential("Usage: nb kl " + std::string(kClusterTokenCommand) + " <name or id>");
  const std::string& cluster = c.Args()[0];
  const auto version = ExecCredentialVersion(nbsdk::envvars::Get("KUBERNETES_EXEC_INFO"));
  if (!version) FailCredential(version.Err().Message());
  if (context_.AccountID().empty())
    FailCredential("nb is not logged in, so no credential for cluster " + cluster +
                   " could be made. Log in with 'nb login', then retry.");

  resources::pellor::PellorEndpoint endpoint =
      resources::pellor::GetPellorEndpoint(context_, "", "");
  nbsdk::MaybeError cause;
  // The endpoint was just made from the context, so the claims the check
  // hands back are those of the token in endpoint.AccessToken.
  std::optional<lib::RegisteredClaims> claims;
  if (endpoint.checkIAMToken(&cause, &claims)) {
    // The refresh read the host files again and sent the refresh token it
    // found there, which another run may have replaced meanwhile.
    std::vector<std::string> secrets = endpoint.secrets();
    for (std::string token : {context_.IAMToken(), context_.IAMRefreshToken(), context_.UAAToken(),
                              context_.UAARefreshToken()})
      secrets.push_back(std::move(token));
    FailCredential(refreshFailure(cluster, cause, resources::pellor::Redactor(secrets)));
  }

  std::string_view token = endpoint.AccessToken;
  if (const std::size_t blank = token.find(' '); blank != std::string_view::npos)
    token.remove_prefix(blank + 1);
  if (token.empty() || !claims)
    FailCredential("The nb login holds no usable access token for cluster " + cluster +
                   ". Log in again with 'nb login', then retry.");
  nbsdk::trace::Logger().Printf("Credential for cluster %s, expiring at %s", cluster,
                                std::to_string(claims->ExpiresAt));
  PrintJSON(ui_, ExecCredentialJSON(*version, token, claims->ExpiresAt));
}

}  // namespace kelvane::commands
