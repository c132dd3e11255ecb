/*
 * Takes a stored token apart and reads the claims in its middle segment. Both public functions
 * share one path: split at the blank, split at the dots, pad and decode the second segment, parse
 * the bytes as JSON. One hands out all claims, the other picks two ids from the account claim, and
 * a failed step gives an empty result.
 */
#include "nimbara-cli-sdk/nimbara/configuration/core_config/iam_token_info.h"

#include <vector>

#include "nimbara-cli-sdk/nimbara/configuration/core_config/record_codec.h"
#include "nimbara-cli-sdk/nimbara/configuration/persistor.h"

namespace nbsdk::core_config {
namespace {

// Neighbouring separators give empty parts: "a..c" split at '.' is "a", "" and "c". The parts are
// views into s, so its text must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

int urlAlphabet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// Padded base64url: whole groups of four, "=" only at the end.
std::optional<std::string> decodeBase64URL(std::string_view in) {
  if (in.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(in.size() / 4 * 3);
  for (size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = in[i + k];
      // Padding counts only in the last two places of the last group. Elsewhere "=" goes on to
      // urlAlphabet, which refuses it.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[k] = urlAlphabet(c);
      if (v[k] < 0) return std::nullopt;
    }
    // "QUI=" gives 16, 20, 8 and a padding 0, so n is 0x414200; one pad drops the low byte and
    // leaves "AB".
    unsigned n =
        (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2]) << 6) | unsigned(v[3]);
    out.push_back(static_cast<char>((n >> 16) & 0xff));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
  }
  return out;
}

std::optional<nlohmann::ordered_json> claimsOf(std::string_view token) {
  auto words = split(token, ' ');
  if (words.size() < 2) return std::nullopt;
  auto segments = split(words[1], '.');
  if (segments.size() < 3) return std::nullopt;
  std::string claims(segments[1]);
  // A segment of 10 characters gets "==" and reaches 12. A remainder of 1 is left alone, and the
  // decoder refuses that length.
  if (claims.size() % 4 == 2) claims += "==";
  if (claims.size() % 4 == 3) claims += "=";
  auto bytes = decodeBase64URL(claims);
  if (!bytes) return std::nullopt;
  auto doc = configuration::ParseJSON<nlohmann::ordered_json>(*bytes);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

}  // namespace

std::optional<nlohmann::json> DecodeTokenClaims(std::string_view token) {
  auto claims = claimsOf(token);
  if (!claims) return std::nullopt;
  // The plain json type sorts its keys, so the order of the claims in the token is lost here.
  return nlohmann::json(*claims);
}

IAMTokenInfo NewIAMTokenInfo(std::string_view token) {
  auto claims = claimsOf(token);
  if (!claims) return {};
  codec::Decoder d;
  IAMTokenInfo info;
  if (d.TopLevel(*claims)) {
    for (const auto& [key, v] : claims->items()) {
      if (!codec::EqualFold(key, "account") || !d.Object(v, "account")) continue;
      for (const auto& [inner, value] : v.items()) {
        switch (codec::MatchField(inner, {"bss", "ims"})) {
          case 0:
            d.String(value, info.Accounts.AccountID, "bss");
            break;
          case 1:
            d.String(value, info.Accounts.IMSAccountID, "ims");
            break;
          default:
            break;
        }
      }
    }
  }
  // One mismatch empties both ids, even when the other was already read.
  if (d.Err()) return {};
  return info;
}

}  // namespace nbsdk::core_config
