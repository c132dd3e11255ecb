/*
 * Plain value record for a space, with SSH off unless set and equality across its fields.
 */
#pragma once

#include <string>

namespace nbsdk::models {

struct SpaceFields {
  std::string GUID;
  std::string Name;
  bool AllowSSH = false;

  friend bool operator==(const SpaceFields&, const SpaceFields&) = default;
};

}  // namespace nbsdk::models
