/*
 * Folds an unset variable into empty text, hiding the difference.
 */
#include "nimbara-cli-sdk/common/envvars/envvars.h"

namespace nbsdk::envvars {

std::string Get(const std::string& name) {
  return Lookup(name).value_or("");
}

}  // namespace nbsdk::envvars
