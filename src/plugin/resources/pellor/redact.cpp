/*
 * Masks known secrets in a text: construction builds a sorted list without duplicates, and each
 * call searches the text for one needle after another.
 */
#include "plugin/resources/pellor/redact.h"

#include <algorithm>

namespace kelvane::resources::pellor {
namespace {

constexpr std::size_t kShortestSecret = 6;
constexpr std::string_view kHidden = "[PRIVATE DATA HIDDEN]";

}  // namespace

Redactor::Redactor(const std::vector<std::string>& secrets) {
  for (std::string_view s : secrets) {
    if (s.size() >= kShortestSecret) needles_.emplace_back(s);
    if (s.starts_with("bearer ") || s.starts_with("Bearer ")) s.remove_prefix(7);
    if (s.size() >= kShortestSecret) needles_.emplace_back(s);
  }
  // Longest first, so a secret containing another is masked whole; ties sort by text, which brings
  // duplicates together for unique.
  std::sort(needles_.begin(), needles_.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  needles_.erase(std::unique(needles_.begin(), needles_.end()), needles_.end());
}

std::string Redactor::operator()(std::string text) const {
  for (const std::string& needle : needles_) {
    // Resuming past the placeholder ends the loop even when the needle occurs inside it.
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + kHidden.size())) {
      text.replace(at, needle.size(), kHidden);
    }
  }
  return text;
}

}  // namespace kelvane::resources::pellor
