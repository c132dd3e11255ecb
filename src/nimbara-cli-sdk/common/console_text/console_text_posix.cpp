#include "nimbara-cli-sdk/common/console_text/console_text.h"

namespace nbsdk::console_text {

// Terminals here take UTF-8 bytes as they are.
void PrepareStandardStreams() {}

bool WriteToConsole(int, std::string_view) {
  return false;
}

}  // namespace nbsdk::console_text
