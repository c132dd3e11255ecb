// The command line, through the plug-in's command application in each of
// its languages: the input's first byte picks the language, the rest is the
// arguments, separated by NUL bytes. Every command's action is replaced by
// one that reads back each of its flags and arguments, so no run reaches the
// network; the parser, the help and the flag readers are the real ones.

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

#include "fuzz_support.h"
#include "nimbara-cli-sdk/common/cli/app.h"
#include "nimbara-cli-sdk/nimbara/terminal/streams.h"
#include "nimbara-cli-sdk/nimbara/terminal/ui.h"
#include "nimbara-cli-sdk/plugin/plugin_context.h"
#include "plugin/commands/app.h"
#include "plugin/i18n/i18n.h"
#include "plugin/models/catalogue.h"

namespace {

std::ostringstream& Sink() {
  static std::ostringstream sink;
  return sink;
}

void ReadBack(nbsdk::cli::Context& c) {
  for (const auto& flag : c.command().Flags) {
    (void)c.String(flag.Name);
    (void)c.Bool(flag.Name);
    (void)c.Int(flag.Name);
    (void)c.IsSet(flag.Name);
  }
  for (const auto& arg : c.Args()) (void)nbsdk::cli::ParseIntWithBasePrefix(arg);
}

std::vector<nbsdk::cli::App>& Apps() {
  static std::vector<nbsdk::cli::App> apps = [] {
    // The context and the UI are only held by the replaced actions.
    static auto context = nbsdk::plugin::NewPluginContext("kelvane", nullptr);
    static auto ui =
        nbsdk::terminal::NewUI(std::make_shared<nbsdk::terminal::StringInput>(""), Sink());
    std::vector<nbsdk::cli::App> built;
    for (std::string_view locale : kelvane::i18n::SUPPORTED_LOCALES) {
      auto translate = kelvane::i18n::initWithLocale(locale);
      if (!translate.Ok()) kelvane::fuzz::Fail("a translation bundle does not load");
      kelvane::i18n::SetTranslateFunc(*translate);
      kelvane::models::BuildCatalogue();
      nbsdk::cli::App app = kelvane::commands::GetCLIApp(*context, *ui);
      for (auto& command : app.Commands) command.Action = ReadBack;
      app.Out = &Sink();
      app.Err = &Sink();
      built.push_back(std::move(app));
    }
    return built;
  }();
  return apps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = kelvane::fuzz::Text(data, size);
  auto& apps = Apps();
  nbsdk::cli::App& app = apps[kelvane::fuzz::TakeByte(input) % apps.size()];

  std::vector<std::string> argv = {"kelvane"};
  while (!input.empty() && argv.size() < 64) {
    const size_t end = std::min(input.find('\0'), input.size());
    argv.emplace_back(input.substr(0, end));
    input.remove_prefix(std::min(end + 1, input.size()));
  }
  Sink().str("");
  (void)app.Run(argv);
  return 0;
}
