/*
 * Turns each UI operation into formatted text on one output stream, or into a question read from
 * one shared input. Questions meet in choicesPrompt: a plain prompt is one with an empty choice
 * list, and the asking, confirming and selecting overrides differ in their options and in what
 * they return when Resolve fails. NewStdUI picks how std::cout is flushed before wrapping it, and
 * WriteFailure later looks at that stream's buffer for output that got lost.
 */
#include "nimbara-cli-sdk/nimbara/terminal/ui.h"

#include <iostream>

#include "nimbara-cli-sdk/nimbara/terminal/block_output.h"
#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "nimbara-cli-sdk/nimbara/terminal/console.h"
#include "nimbara-cli-sdk/nimbara/trace/trace.h"

namespace nbsdk::terminal {
namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

class terminalUI final : public UI {
 public:
  terminalUI(std::shared_ptr<Input> in, std::ostream& out) : In(std::move(in)), Out(&out) {}

  void Ok() override { WriteText(*Out, SuccessColor("OK") + "\n"); }

  std::unique_ptr<terminal::Table> Table(std::vector<std::string> headers) override {
    // List output shows records, often a service's: their text is data.
    return std::make_unique<PrintableTable>(*Out, std::move(headers), CellText::Literal);
  }

  std::ostream& Writer() override { return *Out; }

 protected:
  std::string ask(std::string_view format, Args args) override {
    return askText(format, args, false);
  }

  std::string askForPassword(std::string_view format, Args args) override {
    return askText(format, args, true);
  }

  terminal::Prompt choicesPrompt(std::string message, std::vector<std::string> choices,
                                 std::optional<PromptOptions> options) override {
    // Absent options become a value-initialised PromptOptions, so the prompt falls back on that
    // type's own defaults.
    return terminal::Prompt(std::move(message), std::move(choices),
                            options ? std::move(*options) : PromptOptions{}, In, *Out);
  }

  bool confirm(std::string_view format, Args args) override {
    return confirmWithDefault(false, format, args);
  }

  bool confirmWithDefault(bool defaultValue, std::string_view format, Args args) override {
    PromptOptions options;
    options.HideDefault = true;
    options.NoLoop = true;
    bool answer = defaultValue;
    // A failed or unusable answer leaves the default in place.
    prompt(strfmt::Format(format, args), std::move(options)).Resolve(&answer);
    return answer;
  }

  void failed(std::string_view format, Args args) override {
    std::string message = strfmt::Format(format, args);
    WriteText(*Out, FailureColor("FAILED") + "\n" + message + "\n\n");
    auto& logger = trace::Logger();
    logger.Print("FAILED");
    // The trace gets the format and arguments and builds the message itself, as a second record
    // after an uncoloured FAILED. LineLogger adds no line feed to a record that already ends with
    // one, so the one added here leaves no blank line.
    logger.PrintfValues(std::string(format) + "\n", args);
  }

  terminal::Prompt prompt(std::string message, std::optional<PromptOptions> options) override {
    return choicesPrompt(std::move(message), {}, std::move(options));
  }

  void say(std::string_view format, Args args) override {
    // The line feed joins the format before the arguments are filled in: "%d left" with 3 is
    // written as "3 left" and a line feed, in one WriteText call.
    WriteText(*Out, strfmt::Format(std::string(format) + "\n", args));
  }

  int selectOne(const std::vector<std::string>& choices, std::string_view format,
                Args args) override {
    PromptOptions options;
    options.HideDefault = true;
    std::string selected;
    // Resolve returns an error when there is one, so a true result here means nothing was chosen.
    if (choicesPrompt(strfmt::Format(format, args), choices, std::move(options))
            .Resolve(&selected)) {
      return -1;
    }
    // The answer comes back as text and is matched to its position. With equal choices the first
    // wins: for a, b, a the answer a gives 0, never 2.
    for (size_t i = 0; i < choices.size(); ++i) {
      if (choices[i] == selected) return static_cast<int>(i);
    }
    return -1;
  }

  void warn(std::string_view format, Args args) override {
    // The line feed is added after colouring, so it stays outside the text handed to WarningColor.
    WriteText(*Out, WarningColor(strfmt::Format(format, args)) + "\n");
  }

 private:
  std::string askText(std::string_view format, Args args, bool hideInput) {
    PromptOptions options;
    options.HideDefault = true;
    options.NoLoop = true;
    options.HideInput = hideInput;
    std::string answer;
    // Every failure, the end of the input included, leaves the answer empty.
    prompt(strfmt::Format(format, args), std::move(options)).Resolve(&answer);
    return answer;
  }

  // Handed to every prompt made here, so successive questions read from the same Input object.
  std::shared_ptr<Input> In;
  std::ostream* Out;
};

}  // namespace

std::unique_ptr<UI> NewStdUI() {
  if (isTerminal(kStandardOutput)) {
    // Every write reaches the terminal at once, raw text written through
    // Writer() too: a progress line shows before the slow request it
    // announces.
    std::cout << std::unitbuf;
  } else {
    // Must come before the first write through the UI, so that no output bypasses the blocks.
    UseBlockOutput(std::cout, kStandardOutput);
  }
  return NewUI(std::make_shared<FileInput>(kStandardInput), std::cout);
}

MaybeError WriteFailure(std::ostream& out) {
  // The cast gives null when the stream has some other buffer, as on a terminal; then only the
  // stream's own state can tell. The block failure is tried first because it says more than "write
  // failed".
  if (const auto* blocks = dynamic_cast<const BlockOutput*>(out.rdbuf()))
    if (auto failure = blocks->Failure()) return failure;
  if (out.fail()) return Error("write failed");
  return std::nullopt;
}

void ReportBrokenPipes() {
  failWritesToBrokenPipes();
}

std::unique_ptr<UI> NewUI(std::shared_ptr<Input> in, std::ostream& out) {
  return std::make_unique<terminalUI>(std::move(in), out);
}

}  // namespace nbsdk::terminal
