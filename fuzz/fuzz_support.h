#pragma once

// What the fuzz targets share: the input as text, a reply body read the way
// the REST client reads one, and a scratch directory for the targets that
// need files.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "nimbara-cli-sdk/common/json_depth/json_depth.h"

namespace kelvane::fuzz {

inline std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Takes the first byte off the input, for the targets that pick a case with
// it; 0 when the input is empty.
inline uint8_t TakeByte(std::string_view& text) {
  if (text.empty()) return 0;
  const auto b = static_cast<uint8_t>(text.front());
  text.remove_prefix(1);
  return b;
}

// A reply body as the client decodes it: one JSON value, whatever follows it
// left unread. Nothing for a body the client would refuse before decoding.
inline std::optional<nlohmann::json> ReadReply(std::string_view body) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return std::nullopt;
  try {
    return nbsdk::json_depth::Parse<nlohmann::json>(body, true, /*strict=*/false);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// A private directory for the whole fuzzing process, removed at its exit.
// Per-run files go below it and each run removes its own.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvane-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A fault the decoders must never show. Aborting makes libFuzzer keep the
// input and stop, as it does for a sanitizer's report.
[[noreturn]] inline void Fail(const char* what) {
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace kelvane::fuzz
