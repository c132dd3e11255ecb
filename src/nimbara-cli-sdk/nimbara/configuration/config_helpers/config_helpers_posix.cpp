/*
 * Finds the home directory on POSIX systems, from HOME first and the user database second, and
 * joins paths with the non-Windows rules of detail::joinPath.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "nimbara-cli-sdk/nimbara/configuration/config_helpers/config_helpers.h"

namespace nbsdk::config_helpers {

std::string UserHomeDir() {
  std::string home = detail::env("HOME");
  if (!home.empty()) return home;
  // No HOME (a service, a stripped environment): the user's passwd entry.
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // ERANGE means the entry did not fit, so the buffer doubles, from 16384 to 32768 and so on,
  // until it has reached 1 MiB. The strings in pw point into buf, so the result is copied out
  // before buf goes.
  while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE &&
         buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr) return "";
  return found->pw_dir;
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  return detail::joinPath(std::span<const std::string_view>(elements.begin(), elements.size()),
                          false);
}

}  // namespace nbsdk::config_helpers
