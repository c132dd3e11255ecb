#pragma once

// Writing the files of a configuration download. Everything written here
// comes from the network, so files are created without following a link that
// may already stand at their name, and directories are created one level at
// a time by the caller, which checks each level first.

#include <memory>
#include <string>
#include <string_view>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/common/rest/io.h"

namespace kelvane::resources::pellor {

class OutputFile : public nbsdk::rest::Writer {
 public:
  // Creates or truncates a regular file with the permission bits (before the
  // process's file-creation mask). A link at the name is refused.
  static nbsdk::Result<std::unique_ptr<OutputFile>> Create(const std::string& path, unsigned mode);
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  nbsdk::MaybeError Write(std::string_view data) override;
  // Reports what the system says about the last writes; closing twice is
  // harmless.
  nbsdk::MaybeError Close();

 private:
  OutputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
};

// Creates one directory with the permission bits (before the file-creation
// mask). An existing directory is fine; anything else at the name, a link to
// a directory included, is an error.
nbsdk::MaybeError MakeDirectory(const std::string& path, unsigned mode);

}  // namespace kelvane::resources::pellor
