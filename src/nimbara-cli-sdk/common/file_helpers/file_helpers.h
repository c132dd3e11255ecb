#pragma once

// File access for the configuration stores. Every file here is outside input:
// the operations report failures as error values and never throw.

#include <filesystem>
#include <string>
#include <string_view>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace nbsdk::file_helpers {

// True when the path's status can be read (file or directory); false on any
// failure to read it: missing, no permission, a bad name.
bool FileExists(const std::string& path);

// Paths are UTF-8 text throughout the program. A std::filesystem::path made
// straight from a narrow string would read it in the ANSI code page on
// Windows, which cannot hold every user's name; these convert without loss.
std::filesystem::path PathFromUTF8(std::string_view utf8);
std::string UTF8FromPath(const std::filesystem::path& path);

// Files larger than this are refused rather than read: a configuration file
// is a few kilobytes, and a runaway one must not take the run's memory.
inline constexpr size_t kMaxReadSize = 64u << 20;

// The whole file. A missing file gives an error of kind NotExist, a refused
// one an error of kind Permission.
Result<std::string> ReadFile(const std::string& path);

// Creates the directory and any missing parents with the permission bits
// (before the process's file-creation mask). An existing directory is fine.
MaybeError MkdirAll(const std::string& path, unsigned mode);

// Replaces the file's content as one step: a temporary file in the same
// directory is written, flushed to the disk and renamed over the file, so a
// reader (or a crash) sees the old content or the new one, never a mix. The
// file keeps its permission bits; a new file gets `new_file_mode`. On failure
// the old file is left exactly as it was. The directory must exist.
MaybeError WriteFileAtomic(const std::string& path, std::string_view data, unsigned new_file_mode);

// Gives the directory the hidden attribute where the file system has one;
// elsewhere nothing needs doing.
MaybeError HideDirectory(const std::string& path);

}  // namespace nbsdk::file_helpers
