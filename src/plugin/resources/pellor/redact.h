#pragma once

// Keeps credentials out of the trace and out of error texts. What the
// service or the transport sends back is outside input and may echo a
// header; every text that came from there passes through here first.

#include <string>
#include <string_view>
#include <vector>

namespace kelvane::resources::pellor {

class Redactor {
 public:
  // Each secret is hidden with and without a leading "bearer "/"Bearer ";
  // texts too short to be a credential are not looked for.
  explicit Redactor(const std::vector<std::string>& secrets);

  std::string operator()(std::string text) const;

 private:
  std::vector<std::string> needles_;  // longest first
};

}  // namespace kelvane::resources::pellor
