#pragma once

// Test helpers for the configuration stores: a scratch directory, files in
// it, environment variables set for one test, and a child process that runs
// without the privileges that would let it read any file (support/os.h).

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/os.h"
#include "support/process.h"

namespace kltest {

class ScratchDir {
 public:
  const std::string& path() const { return dir_.path(); }
  // A path below the directory, written with "/" and given in the system's
  // own form, as the code under test builds its paths.
  std::string operator/(std::string rel) const {
    const char sep = testsupport::OnWindows() ? '\\' : '/';
    for (char& c : rel) {
      if (c == '/') c = sep;
    }
    return path() + sep + rel;
  }

 private:
  testsupport::TempDir dir_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  const std::filesystem::path p = testsupport::U8Path(path);
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(testsupport::U8Path(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using EnvGuard = testsupport::ScopedEnv;
using testsupport::InChild;
using testsupport::ModeOf;

}  // namespace kltest
