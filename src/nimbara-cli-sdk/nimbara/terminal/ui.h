#pragma once

// Everything the plug-in says to the user, and every question it asks, goes
// through one UI: lines, warnings, "OK" and "FAILED", questions and tables.
// Operations taking a format always treat it as printf-style, arguments or not.

#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nimbara-cli-sdk/common/strfmt/strfmt.h"
#include "nimbara-cli-sdk/nimbara/terminal/prompt.h"
#include "nimbara-cli-sdk/nimbara/terminal/streams.h"
#include "nimbara-cli-sdk/nimbara/terminal/table.h"

namespace nbsdk::terminal {

class UI {
 public:
  virtual ~UI() = default;

  // A free-text answer; empty when the question could not be answered.
  template <class... A>
  std::string Ask(std::string_view format, const A&... args) {
    const strfmt::Arg list[] = {strfmt::Arg(args)..., strfmt::Arg()};
    return ask(format, {list, sizeof...(A)});
  }
  // As Ask, without echoing what is typed on a terminal.
  template <class... A>
  std::string AskForPassword(std::string_view format, const A&... args) {
    const strfmt::Arg list[] = {strfmt::Arg(args)..., strfmt::Arg()};
    return askForPassword(format, {list, sizeof...(A)});
  }
  // A question with a numbered list of choices, asked when resolved.
  terminal::Prompt ChoicesPrompt(std::string message, std::vector<std::string> choices,
                                 std::optional<PromptOptions> options = std::nullopt) {
    return choicesPrompt(std::move(message), std::move(choices), std::move(options));
  }
  // Yes or no; no unless the user answers yes. The message should carry the
  // hint, as no "[y/N]" is added.
  template <class... A>
  bool Confirm(std::string_view format, const A&... args) {
    const strfmt::Arg list[] = {strfmt::Arg(args)..., strfmt::Arg()};
    return confirm(format, {list, sizeof...(A)});
  }
  // Yes or no; `defaultValue` unless the user answers otherwise.
  template <class... A>
  bool ConfirmWithDefault(bool defaultValue, std::string_view format, const A&... args) {
    const strfmt::Arg list[] = {strfmt::Arg(args)..., strfmt::Arg()};
    return confirmWithDefault(defaultValue, format, {list, sizeof...(A)});
  }
  // "FAILED", the message and an empty line, also to the trace. Does not end
  // the run.
  template <class... A>
  void Failed(std::string_view format, const A&... args) {
    const strfmt::Arg list[] = {strfmt::Arg(args)..., strfmt::Arg()};
    failed(format, {list, sizeof...(A)});
  }
  virtual void Ok() = 0;
  // A question asked when resolved.
  terminal::Prompt Prompt(std::string message,
                          std::optional<PromptOptions> options = std::nullopt) {
    return prompt(std::move(message), std::move(options));
  }
  // One line.
  template <class... A>
  void Say(std::string_view format, const A&... args) {
    const strfmt::Arg list[] = {strfmt::Arg(args)..., strfmt::Arg()};
    say(format, {list, sizeof...(A)});
  }
  // The index of the chosen text, or -1.
  template <class... A>
  int SelectOne(const std::vector<std::string>& choices, std::string_view format,
                const A&... args) {
    const strfmt::Arg list[] = {strfmt::Arg(args)..., strfmt::Arg()};
    return selectOne(choices, format, {list, sizeof...(A)});
  }
  // A table whose cells are data: a line feed spreads a row over lines, every
  // other control character shows as a visible escape (CellText::Literal).
  virtual std::unique_ptr<terminal::Table> Table(std::vector<std::string> headers) = 0;
  // A warning line.
  template <class... A>
  void Warn(std::string_view format, const A&... args) {
    const strfmt::Arg list[] = {strfmt::Arg(args)..., strfmt::Arg()};
    warn(format, {list, sizeof...(A)});
  }
  // The output stream, for raw text.
  virtual std::ostream& Writer() = 0;

 protected:
  using Args = std::span<const strfmt::Arg>;
  virtual std::string ask(std::string_view format, Args args) = 0;
  virtual std::string askForPassword(std::string_view format, Args args) = 0;
  virtual terminal::Prompt choicesPrompt(std::string message, std::vector<std::string> choices,
                                         std::optional<PromptOptions> options) = 0;
  virtual bool confirm(std::string_view format, Args args) = 0;
  virtual bool confirmWithDefault(bool defaultValue, std::string_view format, Args args) = 0;
  virtual void failed(std::string_view format, Args args) = 0;
  virtual terminal::Prompt prompt(std::string message, std::optional<PromptOptions> options) = 0;
  virtual void say(std::string_view format, Args args) = 0;
  virtual int selectOne(const std::vector<std::string>& choices, std::string_view format,
                        Args args) = 0;
  virtual void warn(std::string_view format, Args args) = 0;
};

// The console: answers from standard input, text to standard output, which is
// flushed after every operation.
std::unique_ptr<UI> NewStdUI();

// Whether text written to `out` got lost: the first block of the console's
// standard output that could not be written (see block_output.h), or a
// stream the C++ library found failing. Flush first. The UI itself drops
// write failures; this is for output that a failure must not leave unsaid.
MaybeError WriteFailure(std::ostream& out);
// From now on a reader of standard output that went away (a closed pipe) is
// a write failure that WriteFailure reports, not the end of the process.
void ReportBrokenPipes();

// A UI over the given streams; `out` must outlive it.
std::unique_ptr<UI> NewUI(std::shared_ptr<Input> in, std::ostream& out);

}  // namespace nbsdk::terminal
