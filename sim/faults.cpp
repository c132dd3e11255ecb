/*
 * Turns the text of a fault option into a rule, then hands rules out to requests until their
 * counts run out. Both parsers share one reader that cuts pieces off the front of a view, so the
 * steps must run in the order of the written fields. A failed parse gives back the error text
 * instead of a rule.
 */
#include "sim/faults.h"

#include <charconv>

namespace kelvane::sim {
namespace {

template <class T>
bool parseNumber(std::string_view text, T& out) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  // from_chars stops at the first character it cannot use, so "3x" parses as 3 and is refused only
  // because p is short of the end.
  return ec == std::errc() && p == end && !text.empty();
}

// Splits off the text before the next colon.
std::optional<std::string_view> next(std::string_view& rest) {
  const std::size_t colon = rest.find(':');
  // `rest` stays whole when no colon is left, so the caller can still read it as the last field.
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view part = rest.substr(0, colon);
  rest.remove_prefix(colon + 1);
  return part;
}

std::variant<FaultRule, std::string> parsePathAndCount(std::string_view& rest, FaultRule& rule,
                                                       bool countIsLast) {
  auto path = next(rest);
  if (!path || path->empty() || path->front() != '/') return std::string("PATH must start with /");
  rule.path = std::string(*path);
  std::string_view count = rest;
  // A drop rule's count runs to the end of the text: "/a:2:503" fails there, since "2:503" is not
  // a number.
  if (!countIsLast) {
    auto c = next(rest);
    if (!c) return std::string("STATUS is missing");
    count = *c;
  }
  if (!parseNumber(count, rule.count) || rule.count < 1) {
    return std::string("COUNT must be a whole number of at least 1");
  }
  return rule;
}

}  // namespace

std::variant<FaultRule, std::string> ParseFailRule(std::string_view text) {
  FaultRule rule;
  std::string_view rest = text;
  auto head = parsePathAndCount(rest, rule, false);
  if (auto* e = std::get_if<std::string>(&head)) return "expected PATH:COUNT:STATUS[:BODY]: " + *e;
  std::string_view status = rest;
  // "/a:1:503:x:y" gives status 503 and body "x:y". A trailing colon gives an empty body, which is
  // not the same as none.
  if (auto s = next(rest)) {
    status = *s;
    rule.body = std::string(rest);
  }
  if (!parseNumber(status, rule.status) || rule.status < 200 || rule.status > 599) {
    return std::string("expected PATH:COUNT:STATUS[:BODY]: STATUS must be from 200 to 599");
  }
  return rule;
}

std::variant<FaultRule, std::string> ParseDropRule(std::string_view text) {
  FaultRule rule;
  rule.drop = true;
  std::string_view rest = text;
  auto head = parsePathAndCount(rest, rule, true);
  if (auto* e = std::get_if<std::string>(&head)) return "expected PATH:COUNT: " + *e;
  return rule;
}

bool PathMatches(std::string_view pattern, std::string_view path) {
  if (!pattern.empty() && pattern.back() == '*') {
    pattern.remove_suffix(1);
    return path.substr(0, pattern.size()) == pattern;
  }
  return pattern == path;
}

std::optional<FaultRule> FaultPlan::Take(std::string_view path) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& rule : rules_) {
    if (rule.count > 0 && PathMatches(rule.path, path)) {
      // Testing and lowering the count under one lock keeps two requests from both taking the last
      // use.
      --rule.count;
      return rule;
    }
  }
  return std::nullopt;
}

}  // namespace kelvane::sim
