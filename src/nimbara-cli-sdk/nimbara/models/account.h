#pragma once

#include <string>

namespace nbsdk::models {

// The account the user works in, as the host file keeps it.
struct Account {
  std::string GUID;
  std::string Name;

  friend bool operator==(const Account&, const Account&) = default;
};

}  // namespace nbsdk::models
