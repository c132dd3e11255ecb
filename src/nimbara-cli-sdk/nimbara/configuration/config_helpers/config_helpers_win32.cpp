/*
 * Finds the home directory on Windows from three environment variables and joins paths in the
 * Windows style, leaving the rules of both to the detail functions.
 */
#include "nimbara-cli-sdk/nimbara/configuration/config_helpers/config_helpers.h"

namespace nbsdk::config_helpers {

std::string UserHomeDir() {
  return detail::windowsHomeDir(detail::env("HOMEDRIVE"), detail::env("HOMEPATH"),
                                detail::env("USERPROFILE"));
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  return detail::joinPath(std::span<const std::string_view>(elements.begin(), elements.size()),
                          true);
}

}  // namespace nbsdk::config_helpers
