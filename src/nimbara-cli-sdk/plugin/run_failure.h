#pragma once

// The run's one failure. A command that cannot go on raises it from any depth;
// the catcher at the top of the run turns it into the exit code: a decimal
// text ends the process silently with that code, anything else is printed and
// ends it with 1. The failure operations that have already printed their own
// message raise it with an empty text.

#include <exception>
#include <string>
#include <utility>

namespace nbsdk::plugin {

class RunFailure : public std::exception {
 public:
  explicit RunFailure(std::string text) : text_(std::move(text)) {}
  const std::string& Text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

[[noreturn]] inline void RaiseFailure(std::string text) { throw RunFailure(std::move(text)); }

}  // namespace nbsdk::plugin
