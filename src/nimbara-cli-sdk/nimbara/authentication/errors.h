#pragma once

// The error values of a token service reply.

#include <string>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"

namespace nbsdk::authentication {

// The service refused the token (or the credentials) it was given.
struct InvalidTokenError {
  std::string Description;

  std::string Text() const { return "Invalid token: " + Description; }
  nbsdk::Error AsError() const { return nbsdk::Error(Text()); }
};

// Any other error reply.
struct ServerError {
  int StatusCode = 0;
  std::string ErrorCode;
  std::string Description;

  std::string Text() const {
    return strfmt::Sprintf("Server error, Status code: %d; error code: %s, message: %s", StatusCode,
                           ErrorCode, Description);
  }
  nbsdk::Error AsError() const { return nbsdk::Error(Text()); }
};

}  // namespace nbsdk::authentication
