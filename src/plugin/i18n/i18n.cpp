#include "plugin/i18n/i18n.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <forward_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "lib/record_reader.h"
#include "nimbara-cli-sdk/common/strfmt/strfmt.h"

namespace kelvane::i18n {
namespace {

using nbsdk::strfmt::Sprintf;

// Inflates one gzip member into `out`. Returns the empty text on success,
// otherwise what went wrong.
std::string gunzip(const resources::EmbeddedAsset& asset, std::string& out) {
  if (asset.size > UINT_MAX) return "asset too large";
  z_stream zs{};
  // 16 + MAX_WBITS: expect the gzip wrapper; zlib then also checks its CRC and length.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return "cannot start decompression";
  zs.next_in = const_cast<Bytef*>(asset.data);
  zs.avail_in = static_cast<uInt>(asset.size);

  // The recorded size is only a hint: damaged data may claim anything. With
  // room for all of it, Z_FINISH lets zlib inflate without its 32 KiB window.
  constexpr size_t kMaxHint = size_t{1} << 20;
  out.assign(std::clamp<size_t>(asset.original_size, 256, kMaxHint), '\0');
  size_t produced = 0;
  int rc = Z_OK;
  do {
    if (produced == out.size()) out.resize(out.size() * 2);
    const size_t room = std::min<size_t>(out.size() - produced, UINT_MAX);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    zs.avail_out = static_cast<uInt>(room);
    rc = inflate(&zs, Z_FINISH);
    produced += room - zs.avail_out;
    // Z_BUF_ERROR with the output full only asks for more room.
  } while (rc == Z_OK || (rc == Z_BUF_ERROR && zs.avail_out == 0));
  std::string cause;
  if (rc == Z_BUF_ERROR) {
    cause = "unexpected EOF";  // the input ended inside the stream
  } else if (rc == Z_MEM_ERROR) {
    cause = "out of memory";
  } else if (rc != Z_STREAM_END) {
    cause = zs.msg != nullptr ? zs.msg : "invalid compressed data";
  }
  inflateEnd(&zs);
  out.resize(produced);
  return cause;
}

// One bundle as a flat map from id to translation, sorted by id. The texts
// are views into the bundle's bytes, which the catalogue keeps, or into
// texts of its own for those that held escapes: a bundle is read at every
// start, and most of its texts need no copy.
class Catalogue {
 public:
  using Entry = std::pair<std::string_view, std::string_view>;

  explicit Catalogue(std::string bytes) : bytes_(std::move(bytes)) {}

  std::string_view Bytes() const { return bytes_; }

  // Keeps a text for the catalogue's life; list nodes never move.
  std::string_view Own(std::string text) {
    owned_.push_front(std::move(text));
    return owned_.front();
  }

  // A later entry wins over an earlier one with the same id.
  void Index(std::vector<Entry> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.first < b.first; });
    entries_.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first) continue;
      entries_.push_back(entries[i]);
    }
  }

  std::optional<std::string_view> Find(std::string_view id) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const Entry& e, std::string_view key) { return e.first < key; });
    if (it != entries_.end() && it->first == id) return it->second;
    return std::nullopt;
  }

 private:
  std::string bytes_;
  std::forward_list<std::string> owned_;
  std::vector<Entry> entries_;
};

// A text at the cursor, viewed in the bytes when it has no escapes.
bool readText(lib::JSONCursor& in, Catalogue& catalogue, std::string& scratch,
              std::string_view& out) {
  if (in.Next() != '"' || !in.ReadKey(out, scratch)) return false;
  if (out.data() == scratch.data()) out = catalogue.Own(scratch);
  return true;
}

// The usual shape of a bundle is read straight from the bytes. Anything else
// (another member type, a missing member, a syntax error) is left to the
// JSON library, which also words the error.
std::optional<std::vector<Catalogue::Entry>> quickEntries(Catalogue& catalogue) {
  std::vector<Catalogue::Entry> entries;
  std::string scratch;
  const auto entry = [&](lib::JSONCursor& in) {
    std::optional<std::string_view> id;
    std::optional<std::string_view> translation;
    const bool read = nbsdk::json_cursor::ReadObject(in, scratch, [&](std::string_view key) {
      if (key == "id") return readText(in, catalogue, scratch, id.emplace());
      if (key == "translation") return readText(in, catalogue, scratch, translation.emplace());
      return in.SkipValue(2);
    });
    if (!read || !id || !translation) return false;
    if (!translation->empty()) entries.emplace_back(*id, *translation);
    return true;
  };
  if (!nbsdk::json_cursor::ReadWhole(catalogue.Bytes(), [&](lib::JSONCursor& in) {
        return nbsdk::json_cursor::ReadArray(in, [&] { return entry(in); });
      }))
    return std::nullopt;
  return entries;
}

nbsdk::Result<std::shared_ptr<const Catalogue>> parseBundle(std::string_view file_name,
                                                            std::string bytes) {
  auto catalogue = std::make_shared<Catalogue>(std::move(bytes));
  if (auto entries = quickEntries(*catalogue)) {
    catalogue->Index(std::move(*entries));
    return std::shared_ptr<const Catalogue>(std::move(catalogue));
  }
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(catalogue->Bytes());
  } catch (const nlohmann::json::exception& e) {
    return nbsdk::Error(Sprintf("Bundle %s is not valid JSON: %s", file_name, e.what()));
  }
  if (!doc.is_array()) {
    return nbsdk::Error(Sprintf("Bundle %s is not a list of translations", file_name));
  }
  std::vector<Catalogue::Entry> entries;
  entries.reserve(doc.size());
  for (size_t i = 0; i < doc.size(); ++i) {
    auto& item = doc[i];
    auto id = item.is_object() ? item.find("id") : item.end();
    auto translation = item.is_object() ? item.find("translation") : item.end();
    if (!item.is_object() || id == item.end() || translation == item.end() || !id->is_string() ||
        !translation->is_string()) {
      return nbsdk::Error(
          Sprintf("Bundle %s: entry %d needs the texts \"id\" and \"translation\"", file_name, i));
    }
    // An empty translation would blank the text out; showing the id is better.
    if (translation->get_ref<const std::string&>().empty()) continue;
    entries.emplace_back(catalogue->Own(std::move(id->get_ref<std::string&>())),
                         catalogue->Own(std::move(translation->get_ref<std::string&>())));
  }
  catalogue->Index(std::move(entries));
  return std::shared_ptr<const Catalogue>(std::move(catalogue));
}

nbsdk::Result<TranslateFunc> fromBundle(std::string_view file_name, std::string bytes) {
  auto catalogue = parseBundle(file_name, std::move(bytes));
  if (!catalogue) return catalogue.Err();
  return TranslateFunc(
      [catalogue = std::move(*catalogue)](std::string_view id, const TranslateArgs& args) {
        return FillPlaceholders(catalogue->Find(id).value_or(id), args);
      });
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

TranslateFunc& installed() {
  static TranslateFunc translate;
  return translate;
}

std::string canonicalName(std::string_view name) {
  std::string canonical(name);
  std::replace(canonical.begin(), canonical.end(), '\\', '/');
  return canonical;
}

const resources::EmbeddedAsset* findAsset(std::span<const resources::EmbeddedAsset> table,
                                          std::string_view canonical) {
  for (const auto& asset : table) {
    if (asset.name != nullptr && canonical == asset.name) return &asset;
  }
  return nullptr;
}

std::span<const resources::EmbeddedAsset> embeddedAssets() {
  return {resources::kAssets, resources::kAssetCount};
}

// The bytes of `asset`, found (or not) under `name`, whose canonical form is
// `canonical`; the names word the errors.
nbsdk::Result<std::string> readAsset(const resources::EmbeddedAsset* asset, std::string_view name,
                                     std::string_view canonical) {
  if (asset == nullptr) {
    return nbsdk::Error(Sprintf("Asset %s not found", name), nbsdk::ErrorKind::NotExist);
  }
  std::string bytes;
  std::string cause = gunzip(*asset, bytes);
  if (!cause.empty()) {
    return nbsdk::Error(Sprintf("Asset %s can't read by error: %v", name,
                                Sprintf("Read %q: %v", canonical, cause)));
  }
  return bytes;
}

}  // namespace

nbsdk::Result<std::string> AssetFrom(std::span<const resources::EmbeddedAsset> table,
                                     std::string_view name) {
  const std::string canonical = canonicalName(name);
  return readAsset(findAsset(table, canonical), name, canonical);
}

nbsdk::Result<std::string> Asset(std::string_view name) {
  return AssetFrom(embeddedAssets(), name);
}

std::string FillPlaceholders(std::string_view text, const TranslateArgs& args) {
  static constexpr std::string_view kOpen = "{{.";
  if (args.empty() || text.find(kOpen) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    const size_t open = text.find(kOpen, pos);
    if (open == std::string_view::npos) break;
    size_t end = open + kOpen.size();
    while (end < text.size() && isNameChar(text[end])) ++end;
    const std::string_view name = text.substr(open + kOpen.size(), end - open - kOpen.size());
    const bool closed = text.substr(end, 2) == "}}";
    auto arg = closed && !name.empty() ? args.find(std::string(name)) : args.end();
    if (arg == args.end()) {
      // Not a placeholder we can fill: keep its first brace and look again after it.
      out.append(text.substr(pos, open + 1 - pos));
      pos = open + 1;
      continue;
    }
    out.append(text.substr(pos, open - pos));
    out.append(arg->second);
    pos = end + 2;
  }
  out.append(text.substr(pos));
  return out;
}

std::string T(std::string_view id, const TranslateArgs& args) {
  const TranslateFunc& translate = installed();
  return translate ? translate(id, args) : FillPlaceholders(id, args);
}

void SetTranslateFunc(TranslateFunc translate) {
  installed() = std::move(translate);
}

nbsdk::Result<TranslateFunc> initWithLocale(std::string_view locale) {
  const std::string file_name = std::string(locale) + ".all.json";
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  const std::string name = std::string(resourcePath) + separator + file_name;
  // The English bundle holds every text as itself: reading it at every start
  // (inflating and indexing it) would only give the texts back unchanged.
  const std::string canonical = canonicalName(name);
  const resources::EmbeddedAsset* asset = findAsset(embeddedAssets(), canonical);
  if (asset != nullptr && asset->only_identities) return TranslateFunc(FillPlaceholders);
  auto bytes = readAsset(asset, name, canonical);
  if (!bytes) return bytes.Err();
  return fromBundle(file_name, std::move(*bytes));
}

nbsdk::Result<TranslateFunc> FromBundle(std::string_view file_name, std::string_view bytes) {
  return fromBundle(file_name, std::string(bytes));
}

}  // namespace kelvane::i18n
