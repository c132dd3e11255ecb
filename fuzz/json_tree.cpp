// The configuration files' quick reader. Whatever it builds must be the
// document the JSON library's parser builds from the same text, node types
// included; it may decline anything, never accept what the parser refuses.

#include "fuzz_support.h"
#include "nimbara-cli-sdk/common/json_cursor/json_tree.h"
#include "nimbara-cli-sdk/common/json_depth/json_depth.h"

namespace {

template <class Json>
bool sameTree(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    auto ia = a.begin();
    auto ib = b.begin();
    for (; ia != a.end(); ++ia, ++ib)
      if (ia.key() != ib.key() || !sameTree(ia.value(), ib.value())) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!sameTree(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

template <class Json>
void check(std::string_view text) {
  auto quick = nbsdk::json_cursor::QuickTree<Json>(text, nbsdk::json_depth::kMaxDepth);
  if (!quick) return;
  Json full;
  try {
    full = nbsdk::json_depth::Parse<Json>(text);
  } catch (const nlohmann::json::exception&) {
    kelvane::fuzz::Fail("the quick reader accepted a text the parser refuses");
  }
  if (!sameTree(*quick, full)) kelvane::fuzz::Fail("the quick reader built another document");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = kelvane::fuzz::Text(data, size);
  check<nlohmann::json>(text);
  check<nlohmann::ordered_json>(text);
  return 0;
}
