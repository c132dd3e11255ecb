/*
 * Turns the arguments of one nb run into an action and an exit code. Main picks the command by its
 * first word: login and logout are handled here against a core configuration, while the plug-in
 * commands go to the launcher with the path worked out from `self`. For login, the flags are
 * parsed and checked before the configuration is created, so a usage error ends the run without
 * touching it. Both login and logout pass their result through ConfigErrors, which can turn a
 * success into a failure.
 */
#include "devhost/host.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>

#include "devhost/plugin_launcher.h"
#include "devhost/session.h"
#include "nimbara-cli-sdk/nimbara/configuration/core_config/core_config.h"

namespace devhost {
namespace {

constexpr const char* kUsage = R"(nb: the development host for the kl plug-in

Usage:
  nb login -a API_ENDPOINT -u USER -p PASSWORD [-o ORG] [-s SPACE]
  nb login -a API_ENDPOINT --apikey KEY [-o ORG] [-s SPACE]
                      log in through the platform's token service; the IAM
                      service is found by replacing the endpoint's first host
                      label with "iam" (http://api.localhost:8700 gives
                      http://iam.localhost:8700; names under localhost stay on
                      this machine)
  nb logout           forget the tokens and the account
  nb kl COMMAND ...   run a command of the kl plug-in
  nb kl help          list the kl plug-in's commands
  nb kl help COMMAND  show the help of one kl command
  nb plugin metadata  show what the kl plug-in declares
  nb --help           show this text

The login state lives in .nimbara/config.json and .nimbara/.cf/config.json
under NIMBARA_HOME, or under the home directory when NIMBARA_HOME is not set.
The kl plug-in is NB_KL_PLUGIN, or else kelvane next to nb.
)";

void failed(const std::string& message) {
  std::cout << "FAILED\n" << message << "\n";
}

// Flags that take a value; a bare word anywhere is an error.
std::optional<std::map<std::string, std::string>> parseFlags(
    const std::vector<std::string>& args, std::size_t from, const std::vector<std::string>& known) {
  // A repeated flag keeps its last value. Every failure is printed here, so a caller that gets
  // nullopt only has to return its exit code.
  std::map<std::string, std::string> values;
  for (std::size_t i = from; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Only the first '=' splits, so "--apikey=ab=c" gives the value "ab=c". "-a=" gives an empty
    // value and does not take the next argument.
    if (const std::size_t eq = name.find('='); name.starts_with("-") && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      failed("Incorrect usage: unknown argument '" + args[i] + "'. See 'nb --help'.");
      return std::nullopt;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        failed("Incorrect usage: " + name + " needs a value. See 'nb --help'.");
        return std::nullopt;
      }
      // The next argument is taken whatever it looks like, so "-p -x" sets the password to "-x";
      // the increment keeps the loop from reading it as a flag.
      value = args[++i];
    }
    values[name] = *value;
  }
  return values;
}

// Configuration failures are reported once, after the command, so a login
// never claims success over a file it could not write.
class ConfigErrors {
 public:
  // The handler holds a pointer to this object, so the object must outlive the configuration that
  // calls it. Callers therefore declare it first.
  nbsdk::core_config::ErrorHandler Handler() {
    return [this](const nbsdk::Error& e) {
      if (!first_) first_ = e.Message();
    };
  }
  int Check(int code) const {
    if (!first_) return code;
    failed("Configuration error: " + *first_);
    return 1;
  }

 private:
  std::optional<std::string> first_;
};

int login(const std::vector<std::string>& args) {
  auto flags = parseFlags(args, 1, {"-a", "-u", "-p", "--apikey", "-o", "-s"});
  if (!flags) return 1;
  // operator[] yields an empty string for a flag that was not given, so the checks below treat a
  // missing and an empty value alike.
  LoginRequest request{(*flags)["-a"],       (*flags)["-u"], (*flags)["-p"],
                       (*flags)["--apikey"], (*flags)["-o"], (*flags)["-s"]};
  if (request.APIEndpoint.empty()) {
    failed("Incorrect usage: the API endpoint (-a) is required. See 'nb --help'.");
    return 1;
  }
  if (request.APIKey.empty() && (request.Username.empty() || request.Password.empty())) {
    failed("Incorrect usage: give -u USER and -p PASSWORD, or --apikey KEY. See 'nb --help'.");
    return 1;
  }
  ConfigErrors errors;
  auto config = nbsdk::core_config::NewCoreConfig(errors.Handler());
  // Login runs before the body of Check, so errors reported during it are already recorded when
  // Check looks.
  return errors.Check(Login(request, *config, std::cout));
}

int logout() {
  ConfigErrors errors;
  auto config = nbsdk::core_config::NewCoreConfig(errors.Handler());
  return errors.Check(Logout(*config, std::cout));
}

}  // namespace

int Main(const std::string& self, const std::vector<std::string>& args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::cout << kUsage;
    // A bare `nb` shows the same text as --help but counts as a failure.
    return args.empty() ? 1 : 0;
  }
  const std::string& command = args[0];
  if (command == "login") return login(args);
  if (command == "logout") return logout();
  if (command == kNamespace) {
    // The namespace word is dropped: `nb kl help X` passes on {"help", "X"}.
    return RunKl(PluginPath(self), std::vector<std::string>(args.begin() + 1, args.end()),
                 std::cout);
  }
  if (command == "plugin" && args.size() == 2 && args[1] == "metadata") {
    return PrintMetadata(PluginPath(self), std::cout);
  }
  failed("'" + command + "' is not a registered command. See 'nb --help'.");
  return 1;
}

}  // namespace devhost
