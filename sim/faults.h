#pragma once

// Fault injection for tests: the next COUNT requests to a path are answered
// with a given status and body, or their connection is closed unanswered.
// Rules are consumed in the order they were given; once a rule's count is
// spent, the next rule for the same path (if any) takes over.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvane::sim {

struct FaultRule {
  std::string path;  // the decoded request path; a final "*" matches any rest
  long count = 0;
  bool drop = false;  // close the connection without answering
  int status = 0;
  std::optional<std::string> body;  // none: the service's error reply
};

// "PATH:COUNT:STATUS[:BODY]", as --fail takes it. BODY is the rest of the
// text and may itself contain colons.
std::variant<FaultRule, std::string> ParseFailRule(std::string_view text);
// "PATH:COUNT", as --drop takes it.
std::variant<FaultRule, std::string> ParseDropRule(std::string_view text);

bool PathMatches(std::string_view pattern, std::string_view path);

class FaultPlan {
 public:
  explicit FaultPlan(std::vector<FaultRule> rules) : rules_(std::move(rules)) {}

  // The fault for this request, counting it against its rule; none when the
  // request goes through normally.
  std::optional<FaultRule> Take(std::string_view path);

 private:
  std::mutex mu_;
  std::vector<FaultRule> rules_;
};

}  // namespace kelvane::sim
