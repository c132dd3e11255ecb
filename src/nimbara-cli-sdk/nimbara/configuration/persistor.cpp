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

// The decoder's text alone does not say which of the user's files is broken.
MaybeError decodeFile(const std::string& path, std::string_view bytes, Persistable& target) {
  if (auto err = target.DecodeJSON(bytes)) return Error("decode " + path + ": " + err->Message());
  return std::nullopt;
}

}  // namespace

MaybeError DiskPersistor::Load(Persistable& target) {
  auto bytes = file_helpers::ReadFile(filePath);
  if (!bytes) return bytes.Err();
  return decodeFile(filePath, *bytes, target);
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
  std::string dir = directoryOf(filePath);
  if (!dir.empty()) {
    if (auto err = file_helpers::MkdirAll(dir, kDirMode)) return err;
    // Hiding only keeps the directory out of sight; a file system that will
    // not hide it must not cost the user the login state kept inside.
    (void)file_helpers::HideDirectory(dir);
  }
  auto bytes = file_helpers::ReadFile(filePath);
  if (!bytes) {
    // Only a missing file is ours to create. One that is there but cannot be
    // used still holds the user's login and the other CLI's settings.
    if (bytes.Err().Kind() == ErrorKind::NotExist) return Save(target);
    return bytes.Err();
  }
  return decodeFile(filePath, *bytes, target);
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
