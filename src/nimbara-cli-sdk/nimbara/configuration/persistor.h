#pragma once

// The JSON file stores: one file, read and written whole. A store holds no
// open file and no cached content; every call goes to the disk.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "nimbara-cli-sdk/common/errors/error.h"
#include "nimbara-cli-sdk/common/json_cursor/json_tree.h"
#include "nimbara-cli-sdk/common/json_depth/json_depth.h"

namespace nbsdk::configuration {

// A record or a map that a file store fills from a JSON text and writes back.
class Persistable {
 public:
  virtual ~Persistable() = default;
  // Fields the text does not mention keep their values.
  virtual MaybeError DecodeJSON(std::string_view text) = 0;
  // Indented with two blanks per level, no line end after the closing brace.
  virtual Result<std::string> EncodeJSON() const = 0;

 protected:
  Persistable() = default;
  Persistable(const Persistable&) = default;
  Persistable& operator=(const Persistable&) = default;
  Persistable(Persistable&&) = default;
  Persistable& operator=(Persistable&&) = default;
};

class Persistor {
 public:
  virtual ~Persistor() = default;
  virtual MaybeError Load(Persistable& target) = 0;
  virtual MaybeError Save(const Persistable& source) = 0;
  // Whether the file's status can be read.
  virtual bool Exists() const = 0;
};

// The plain store. Load passes every failure on (a missing file as an error
// of kind NotExist, which callers answer by creating the file; a decoding
// error names the file). Save creates the directory (0700) when the file is
// not there and replaces the file in one step, keeping its permission bits
// (0600 for a new file).
class DiskPersistor : public Persistor {
 public:
  explicit DiskPersistor(std::string file_path) : filePath(std::move(file_path)) {}

  MaybeError Load(Persistable& target) override;
  MaybeError Save(const Persistable& source) override;
  bool Exists() const override;
  const std::string& FilePath() const { return filePath; }

 private:
  std::string filePath;
};

// The store of the Cloud Foundry configuration file, which the host CLI
// shares with the Cloud Foundry CLI: Load makes the directory (0700, hidden
// where that exists), reads and decodes. A missing file is written at once
// from the record held in memory, and the load answers with that save's
// outcome. A file that is there but cannot be read or decoded is left exactly
// as it is and its error passed on (naming the file): it may hold a login and
// settings of the other CLI that we cannot see. Save does not create the
// directory.
class CFConfigPersistor : public Persistor {
 public:
  explicit CFConfigPersistor(std::string file_path) : filePath(std::move(file_path)) {}

  MaybeError Load(Persistable& target) override;
  MaybeError Save(const Persistable& source) override;
  bool Exists() const override;
  const std::string& FilePath() const { return filePath; }

 private:
  std::string filePath;
};

// Decodes a JSON text; the error carries the decoder's text.
template <class Json>
Result<Json> ParseJSON(std::string_view text) {
  // The usual configuration file is built straight from its bytes; the
  // library's parser takes every other text and words every error.
  if (auto quick = json_cursor::QuickTree<Json>(text, json_depth::kMaxDepth))
    return std::move(*quick);
  try {
    return json_depth::Parse<Json>(text);
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
}

// Two blanks per level. Text that is not valid UTF-8 cannot be written as JSON
// and gives an error instead of a damaged file.
template <class Json>
Result<std::string> IndentJSON(const Json& doc) {
  try {
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
}

}  // namespace nbsdk::configuration
