#pragma once

// Writing the files of a configuration download, and removing them again.
// Everything written here comes from the network, so files are created
// without following a link that may already stand at their name, and
// directories are created one level at a time by the caller, which checks
// each level first.

#include <memory>
#include <optional>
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

// Removes a file, or a directory with everything in it, ignoring failures.
// A link is removed, never followed. Each name found is joined to its
// directory as text and handed to the file system as it is, so that a name
// left by an older download (a drive on Windows, say) is removed rather than
// read as a path elsewhere.
void RemoveTree(const std::string& path);

// Why `name` would not get a directory of its own inside `dir`, nothing when
// it would. Windows drops trailing dots and blanks, opens devices in place of
// some names, and does not tell names apart by case: there a name is refused
// when the directory it would open is already there under another name,
// which is some other cluster's. Elsewhere every name without a separator
// is its own.
std::optional<std::string> FolderNameFault(const std::string& dir, const std::string& name);

}  // namespace kelvane::resources::pellor
