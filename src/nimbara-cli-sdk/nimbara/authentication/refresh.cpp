#include "nimbara-cli-sdk/nimbara/authentication/refresh.h"

#include <chrono>
#include <functional>

#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"
#include "nimbara-cli-sdk/common/file_lock/file_lock.h"
#include "nimbara-cli-sdk/common/timing/timing.h"
#include "nimbara-cli-sdk/nimbara/authentication/iam_auth_repository.h"
#include "nimbara-cli-sdk/nimbara/authentication/uaa_repository.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/iam_token_info.h"

namespace nbsdk::authentication {
namespace {

// Long enough for the holder's token request to end by its own time-outs.
constexpr std::chrono::seconds kLockPatience(60);

// Only the expiry is looked at: a token another run stored a moment ago may
// carry an issue time a little ahead of this machine's clock, which the
// caller's pause after a refresh already allows for.
bool unexpired(const std::string& stored) {
  const auto claims = core_config::DecodeTokenClaims(stored);
  if (!claims || !claims->is_object()) return false;
  const auto exp = claims->find("exp");
  if (exp == claims->end() || !exp->is_number()) return false;
  return static_cast<double>(timing::UnixSeconds()) <= exp->get<double>();
}

// `reload` reads again the files that the refresh reads and writes, and no
// other: a caller holds on to the other tokens it has checked already, and
// must not see them change under it.
Result<std::string> refreshShared(core_config::ReadWriter& config, const std::string& lockFile,
                                  std::string (core_config::ReadWriter::*stored)(),
                                  const std::function<void()>& reload,
                                  const std::function<Result<std::string>()>& refresh) {
  const std::string seen = (config.*stored)();
  const std::string dir =
      file_helpers::UTF8FromPath(file_helpers::PathFromUTF8(lockFile).parent_path());
  if (!dir.empty() && file_helpers::MkdirAll(dir, 0700)) return refresh();
  Result<file_lock::Lock> lock =
      file_lock::Wait([&] { return file_lock::TryLockFile(lockFile); }, kLockPatience);
  if (!lock || !lock->Held()) return refresh();
  reload();
  const std::string now = (config.*stored)();
  if (now != seen && unexpired(now)) return now;
  // The refresh token is the one read just now: another run's refresh may
  // have replaced the one this run started with.
  return refresh();
}

}  // namespace

Result<std::string> RefreshUAAToken(core_config::ReadWriter& config) {
  return uaaRepository(config, rest::Client{}).RefreshToken();
}

Result<std::string> RefreshIAMToken(core_config::ReadWriter& config) {
  return iamAuthRepository(config, rest::Client{}).RefreshToken();
}

Result<std::string> RefreshUAATokenShared(core_config::ReadWriter& config,
                                          const std::string& lockFile) {
  // The UAA pair lives in the Cloud Foundry file alone.
  return refreshShared(
      config, lockFile, &core_config::ReadWriter::UAAToken, [&] { config.ReloadCF(); },
      [&] { return RefreshUAAToken(config); });
}

Result<std::string> RefreshIAMTokenShared(core_config::ReadWriter& config,
                                          const std::string& lockFile) {
  // An IAM refresh renews both pairs.
  return refreshShared(
      config, lockFile, &core_config::ReadWriter::IAMToken, [&] { config.Reload(); },
      [&] { return RefreshIAMToken(config); });
}

}  // namespace nbsdk::authentication
