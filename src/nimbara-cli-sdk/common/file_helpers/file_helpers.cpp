#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"

#include <filesystem>
#include <system_error>

namespace nbsdk::file_helpers {

bool FileExists(const std::string& path) {
  // A name with a NUL in it would be cut short by the system call and test
  // some other path.
  if (path.find('\0') != std::string::npos) return false;
  std::error_code ec;
  const auto st = std::filesystem::status(PathFromUTF8(path), ec);
  return !ec && st.type() != std::filesystem::file_type::not_found;
}

std::filesystem::path PathFromUTF8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string UTF8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace nbsdk::file_helpers
