#pragma once

// The credential the Kubernetes CLI asks for on every call when a kubeconfig
// user runs `nb kl cluster-token CLUSTER`: the user's current IAM access
// token, which a cluster master of the account takes, with its expiry, so
// that kubectl keeps working for as long as the login can be renewed.
//
// The command runs under kubectl, without a terminal and often many at once:
// standard output holds the one document and nothing else, a failure is one
// line on standard error and exit code 1, and nothing is ever asked.

#include <cstdint>
#include <string>
#include <string_view>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace kelvane::commands {

inline constexpr const char* kClusterTokenCommand = "cluster-token";
inline constexpr const char* kExecCredentialV1 = "client.authentication.k8s.io/v1";
inline constexpr const char* kExecCredentialV1Beta1 = "client.authentication.k8s.io/v1beta1";

// Ends the run as kubectl expects of a credential plug-in: `line` alone on
// standard error, with every control character in it (a line feed too) made
// visible, nothing on standard output, exit code 1.
[[noreturn]] void FailCredential(std::string_view line);

// The version of the document to answer with, read from the Kubernetes CLI's
// KUBERNETES_EXEC_INFO, an ExecCredential itself: its "apiVersion", and
// nothing more. Empty or unreadable information asks for v1 (a person
// trying the command by hand); a version this command cannot write is an
// error that names it.
nbsdk::Result<std::string> ExecCredentialVersion(std::string_view execInfo);

// The ExecCredential document, indented two blanks: `token` without its
// scheme, and its expiry as an RFC 3339 time in UTC when `expiresAt` (Unix
// seconds) is a time such a text can hold; 0 or out of range leaves it out,
// and kubectl then keeps the token until a master refuses it.
std::string ExecCredentialJSON(std::string_view apiVersion, std::string_view token,
                               int64_t expiresAt);

}  // namespace kelvane::commands
