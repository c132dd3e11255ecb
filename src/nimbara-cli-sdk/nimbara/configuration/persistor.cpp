#include "nimbara-cli-sdk/nimbara/configuration/persistor.h"

#include <filesystem>

#include "nimbara-cli-sdk/common/file_helpers/file_helpers.h"

namespace nbsdk::configuration {
namespace {

std::string directoryOf(const std::string& file) {
  return file_helpers::UTF8FromPath(file_helpers::PathFromUTF8(file).parent_path());
}

constexpr unsigned kDirMode = 0700;
constexpr unsigned kFileMode = 0600;

}  // namespace

MaybeError CheckJSONDepth(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJSONDepth) {
        return Error("JSON nesting is deeper than " + std::to_string(kMaxJSONDepth) + " levels");
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

MaybeError DiskPersistor::Load(Persistable& target) {
  auto bytes = file_helpers::ReadFile(filePath);
  if (!bytes) return bytes.Err();
  return target.DecodeJSON(*bytes);
}

MaybeError DiskPersistor::Save(const Persistable& source) {
  auto text = source.EncodeJSON();
  if (!text) return text.Err();
  if (!file_helpers::FileExists(filePath)) {
    std::string dir = directoryOf(filePath);
    if (!dir.empty()) {
      if (auto err = file_helpers::MkdirAll(dir, kDirMode)) return err;
    }
  }
  return file_helpers::WriteFileAtomic(filePath, *text, kFileMode);
}

bool DiskPersistor::Exists() const {
  return file_helpers::FileExists(filePath);
}

MaybeError CFConfigPersistor::Load(Persistable& target) {
  auto attempt = [&]() -> MaybeError {
    std::string dir = directoryOf(filePath);
    if (!dir.empty()) {
      if (auto err = file_helpers::MkdirAll(dir, kDirMode)) return err;
      if (auto err = file_helpers::HideDirectory(dir)) return err;
    }
    auto bytes = file_helpers::ReadFile(filePath);
    if (!bytes) return bytes.Err();
    return target.DecodeJSON(*bytes);
  };
  MaybeError err = attempt();
  if (!err || err->Kind() == ErrorKind::Permission) return err;
  return Save(target);
}

MaybeError CFConfigPersistor::Save(const Persistable& source) {
  auto text = source.EncodeJSON();
  if (!text) return text.Err();
  return file_helpers::WriteFileAtomic(filePath, *text, kFileMode);
}

bool CFConfigPersistor::Exists() const {
  return file_helpers::FileExists(filePath);
}

}  // namespace nbsdk::configuration
