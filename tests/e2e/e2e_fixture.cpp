/*
 * Runs the plug-in, its host command and the simulator as real child processes, inside a home
 * directory made for one case. SetUp works in a fixed order: the directory, then the simulator
 * that logs into it, then the environment that carries the simulator's URL, then the login made
 * with that environment. The run helpers end in run(), which hands env_ to the child at that
 * moment, so a change through Env() counts from the next command on. The token helpers share no
 * state with those runs except the two JSON files in the home, which they read again on each call.
 * TearDown stops the simulator before it lets the directory go.
 */
#include "e2e/e2e_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "lib/jwt_fixture.h"

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Parses with exceptions off, so a missing, empty or malformed file gives a null value instead of
// ending the case. stringAt accepts such a null and answers with an empty string.
nlohmann::json readJSON(const fs::path& path) {
  nlohmann::json j = nlohmann::json::parse(ReadFile(path.string()), nullptr, false);
  return j.is_discarded() ? nlohmann::json() : j;
}

// Collects six bits per character and emits a byte whenever eight are there. "TWE" (19, 22, 4)
// gives 'M' after the second character with 4 bits left over, then 'a' after the third with 2
// left, which are dropped. Padding is refused like any other foreign character, and empty input
// gives an empty string, not nullopt.
std::optional<std::string> fromBase64URL(const std::string& in) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      // The three ranges follow on from each other: 'Z' is 25, 'a' is 26, 'z' is 51, '0' is 52 and
      // '9' is 61.
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '-') {
      v = 62;
    } else if (c == '_') {
      v = 63;
    } else {
      return std::nullopt;
    }
    // Bits already emitted are never cleared; they move up and fall off the top, which is well
    // defined for an unsigned type. At most 12 bits are pending here, and the mask below picks out
    // the byte.
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

// The stored token ("type token") with its times moved an hour back, so
// that it has expired a minute ago. The signature no longer fits, which the
// plug-in, checking times only, does not notice: it refreshes first.
std::string expired(const std::string& stored) {
  const std::size_t blank = stored.find(' ');
  // Without a blank, find gives npos and npos + 1 wraps to 0, so the whole text is the token and
  // the prefix put back at the end is empty.
  const std::string token = stored.substr(blank + 1);
  const std::size_t dot1 = token.find('.');
  const std::size_t dot2 = token.find('.', dot1 + 1);
  const auto payload = fromBase64URL(token.substr(dot1 + 1, dot2 - dot1 - 1));
  if (!payload) {
    ADD_FAILURE() << "a stored token is not a JWT";
    return stored;
  }
  // The ordered type keeps the claims in the sequence they were stored in; the default json type
  // would sort them by name.
  nlohmann::ordered_json claims = nlohmann::ordered_json::parse(*payload);
  const long now = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
  // Both times are set from the present clock, not shifted from their old values, so the age of
  // the login does not matter. At 10000 seconds, iat becomes 6340 and exp 9940, a lifetime of 3600
  // seconds.
  claims["iat"] = now - 3660;
  claims["exp"] = now - 60;
  // The header keeps its dot and the signature brings its own, so only the middle part changes.
  return stored.substr(0, blank + 1) + token.substr(0, dot1 + 1) +
         kelvane::lib::testing::Base64URL(claims.dump()) + token.substr(dot2);
}

// Replaces the whole file. The stream closes on return, so a process started afterwards reads the
// complete text.
void writeJSON(const fs::path& path, const nlohmann::json& doc) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << doc.dump(2);
}

// "Bearer xyz" -> "xyz"; a value without a type stays as it is.
std::string withoutType(const std::string& token) {
  const std::size_t blank = token.find(' ');
  return blank == std::string::npos ? token : token.substr(blank + 1);
}

// A null document, a missing key and a value that is not a string all give an empty string, so
// callers need no checks of their own.
std::string stringAt(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return j.is_object() && it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// An unset variable and an empty one look the same to callers. The null test is needed because a
// std::string must not be built from a null pointer.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The plug-in's executable (KELVANE_E2E_PLUGIN), absolute: the cases run
// from their homes.
std::string pluginExecutable() {
  const std::string configured = environment("KELVANE_E2E_PLUGIN");
  if (configured.empty()) {
    // The fallback below is this build's own executable, which runs on Linux, so a Windows run has
    // to name its plug-in.
    if (PluginOnWindows())
      throw std::runtime_error("KELVANE_E2E_PLATFORM=windows needs KELVANE_E2E_PLUGIN");
    return BuildPath("kelvane");
  }
  return fs::absolute(configured).string();
}

// Beside this file in the source tree.
std::string wineLauncher() {
  return (fs::path(__FILE__).parent_path() / "wine-plugin.sh").string();
}

// The emulator a plug-in built for another processor runs under
// (KELVANE_E2E_EMULATOR, such as qemu-aarch64-static); empty for none.
std::string emulator() {
  return environment("KELVANE_E2E_EMULATOR");
}

// What the Windows plug-in needs from the caller's environment to run under
// wine. LOCPATH lets wine find locales compiled outside the system's set,
// which it needs to give the plug-in the language the case names.
constexpr const char* kWineVariables[] = {"KELVANE_WINE", "WINELOADER",       "WINEPREFIX",
                                          "WINEDEBUG",    "WINEDLLOVERRIDES", "LOCPATH"};

}  // namespace

// Windows is asked first, as in SetUp, so both choose the same launcher. The scripts take only the
// plug-in's arguments here; SetUp puts the real executable in KELVANE_E2E_PLUGIN for them.
std::string PluginLauncher() {
  if (PluginOnWindows()) return wineLauncher();
  if (!emulator().empty()) return (fs::path(__FILE__).parent_path() / "emulated-plugin.sh").string();
  return pluginExecutable();
}

std::string BuildPath(const std::string& name) {
  return std::string(KELVANE_BUILD_DIR) + "/" + name;
}

Platform PluginPlatform() {
  // Read once and kept, so later changes to the variable have no effect. When the lambda throws,
  // nothing is kept and the next call throws again.
  static const Platform platform = [] {
    const std::string name = environment("KELVANE_E2E_PLATFORM");
    if (name.empty() || name == "posix") return Platform::kPosix;
    if (name == "windows") return Platform::kWindows;
    throw std::runtime_error("KELVANE_E2E_PLATFORM is \"" + name +
                             "\"; it must be \"posix\" or \"windows\"");
  }();
  return platform;
}

std::string PrintedPath(const std::string& path) {
  if (!PluginOnWindows()) return path;
  // Expects an absolute path: /tmp/a/b becomes Z:\tmp\a\b.
  std::string printed = "Z:" + path;
  std::replace(printed.begin(), printed.end(), '/', '\\');
  return printed;
}

std::string KubeConfigLine(const std::string& path) {
  // SET takes the rest of the line as the value, so a blank needs no quotes in this form.
  if (PluginOnWindows()) return "SET KUBECONFIG=" + PrintedPath(path);
  // A POSIX shell would split at a blank; the suite's paths hold no other
  // character that needs quoting.
  if (path.find(' ') != std::string::npos) return "export KUBECONFIG='" + path + "'";
  return "export KUBECONFIG=" + path;
}

// Needs at least one name, since the first becomes the subject. The result is openssl's own, so
// the caller has to look at its exit code. The key is written without a passphrase, so nothing
// prompts for one.
ProcessResult MakeCertificate(const std::string& dir, const std::vector<std::string>& names) {
  std::string alternatives = "subjectAltName=";
  // The names a.test and b.test give subjectAltName=DNS:a.test,DNS:b.test.
  for (std::size_t i = 0; i < names.size(); ++i) alternatives += (i ? ",DNS:" : "DNS:") + names[i];
  return testsupport::RunProcess(
      "/usr/bin/openssl",
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-subj", "/CN=" + names.front(), "-addext", alternatives, "-days", "2", "-keyout",
       dir + "/key.pem", "-out", dir + "/cert.pem"},
      {}, "");
}

// An unreadable file and an empty one give the same result. The SimProcess constructor relies on
// this while it polls for a file that may not be there yet.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string PluginSystemName() {
  // The POSIX plug-in runs here, and the suite runs on Linux only.
  return PluginOnWindows() ? "windows" : "linux";
}

SimProcess::SimProcess(const std::vector<std::string>& options, const std::string& logPath) {
  const std::string program = BuildPath("kelvane-sim");
  const std::string urlPath = logPath + ".url";
  // Port 0 lets the system pick a free port, so simulators running side by side do not collide.
  // The real number is known only from the URL printed later.
  std::vector<std::string> args{program, "--port", "0"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not change or go away before the
  // spawn. The null entry after them marks the end of the list.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Both outputs go to files: the simulator writes its log for as long as it
  // runs, and nobody would drain a pipe after the first line.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, urlPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The simulator inherits the suite's own environment, not the case's, which SetUp builds only
  // afterwards. posix_spawn returns its error number directly, and the actions are released before
  // it is looked at so that both outcomes free them.
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string out = ReadFile(urlPath);
    // Waits for the line end, because the file may be read while the URL is only partly written.
    if (const std::size_t end = out.find('\n'); end != std::string::npos) {
      baseURL_ = out.substr(0, end);
      port_ = std::atoi(baseURL_.substr(baseURL_.rfind(':') + 1).c_str());
      return;
    }
    int status = 0;
    // WNOHANG gives 0 while the simulator runs, so polling goes on. Its pid means it has ended,
    // and waiting out the 30 seconds would be pointless; its log goes into the message.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("kelvane-sim ended at start: " + ReadFile(logPath));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("kelvane-sim printed no base URL within 30 seconds");
}

SimProcess::~SimProcess() {
  // A pid of -1 must not reach kill, which would then signal every process the user may signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // Zero means still running. The pid, once reaped, or an error ends the loop.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      // May block, since SIGKILL cannot be caught or ignored; without this wait the child would
      // stay behind as a zombie.
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void E2ETest::SetUp() {
  dir_ = std::make_unique<testsupport::TempDir>();
  home_ = dir_->path();
  if (!HomeName().empty()) {
    home_ += "/" + HomeName();
    // Must exist before the simulator starts, which opens its log and URL files in it.
    fs::create_directory(home_);
  }
  // Real token services may take each refresh token once; the suite holds
  // the plug-in to that.
  std::vector<std::string> simOptions = SimOptions();
  simOptions.push_back("--rotate-refresh-tokens");
  sim_ = std::make_unique<SimProcess>(simOptions, Home() + "/sim.log");

  env_ = testsupport::HermeticEnv(Home());
  env_["NIMBARA_COLOR"] = "false";
  env_["LANG"] = "en_US.UTF-8";
  env_["NB_KL_PLUGIN"] = pluginExecutable();
  if (PluginOnWindows()) {
    env_["KELVANE_E2E_PLUGIN"] = pluginExecutable();
    // nb starts the script in place of the plug-in, and the variable set above tells it which
    // executable is meant.
    env_["NB_KL_PLUGIN"] = wineLauncher();
    for (const char* passed : kWineVariables) {
      // A variable the caller has not set stays absent rather than becoming an empty one.
      if (const char* v = std::getenv(passed)) env_[passed] = v;
    }
    // A fatal failure leaves SetUp here; GoogleTest then skips the test body but still calls
    // TearDown.
    ASSERT_NE(environment("KELVANE_WINE"), "")
        << "the Windows plug-in needs wine: source scripts/wine-env.sh";
  } else if (!emulator().empty()) {
    env_["KELVANE_E2E_PLUGIN"] = pluginExecutable();
    env_["KELVANE_E2E_EMULATOR"] = emulator();
    env_["NB_KL_PLUGIN"] = PluginLauncher();
  }
  for (const char* setting : {"KELVANE_SERVICE_ENDPOINT", "KELVANE_STAGE_SERVICE_ENDPOINT",
                              "KELVANE_PLUGIN_REPO", "KELVANE_STAGE_PLUGIN_REPO"}) {
    // Possible only now, because the URL's port is not known until the simulator has started.
    env_[setting] = BaseURL();
  }
  // The sanitizer build's children report under the same settings.
  for (const char* passed : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(passed)) env_[passed] = v;
  }

  if (!LogInAtStart()) return;
  // Goes through env_ like any later command, so the tokens land in the case's home, where the
  // token helpers look for them.
  const ProcessResult login =
      RunNb({"login", "-a", APIEndpoint(), "-u", "user@example.com", "-p", "password"});
  ASSERT_EQ(login.exit_code, 0) << Describe(login);
  const ProcessResult api = RunKl({"api", BaseURL()});
  ASSERT_EQ(api.exit_code, 0) << Describe(api);
}

void E2ETest::TearDown() {
  sim_.reset();
  // dir_ is null when a derived SetUp skipped or failed before calling this one, since TearDown
  // runs even then.
  if (HasFailure() && dir_) {
    dir_->Keep();
    std::cerr << "kept the failed case's home: " << Home() << "\n";
  }
  dir_.reset();
}

std::string E2ETest::APIEndpoint() const {
  return "http://api.localhost:" + std::to_string(sim_->Port());
}

ProcessResult E2ETest::run(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input) {
  testsupport::ProcessOptions options;
  options.args = args;
  options.env = env_;
  options.input = input;
  // Relative paths in a command's arguments are therefore resolved inside the case's home.
  options.cwd = Home();
  return testsupport::RunProcess(program, options);
}

ProcessResult E2ETest::runWithPlugin(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& input) {
  ProcessResult r = run(program, args, input);
  if (PluginOnWindows()) {
    if (const std::size_t cr = r.out.find('\r'); cr != std::string::npos) {
      std::string shown;
      for (const std::string& a : args) shown += " " + a;
      // Not fatal, so the caller still gets a result to compare. Only standard output is examined;
      // the error output is handed on as it came.
      ADD_FAILURE() << "a carriage return at byte " << cr
                    << " of the Windows plug-in's standard output, running "
                    << fs::path(program).filename().string() << shown;
      r.out.erase(std::remove(r.out.begin(), r.out.end(), '\r'), r.out.end());
    }
  }
  return r;
}

ProcessResult E2ETest::RunNb(const std::vector<std::string>& args, const std::string& input) {
  // Other nb commands do not have the plug-in write standard output, so they go without the
  // carriage return check.
  if (!args.empty() && args[0] == "kl") return runWithPlugin(BuildPath("nb"), args, input);
  return run(BuildPath("nb"), args, input);
}

ProcessResult E2ETest::RunKl(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> all{"kl"};
  all.insert(all.end(), args.begin(), args.end());
  return RunNb(all, input);
}

ProcessResult E2ETest::RunPlugin(const std::vector<std::string>& args, const std::string& input) {
  return runWithPlugin(PluginLauncher(), args, input);
}

nlohmann::json E2ETest::HostFile() const {
  return readJSON(fs::path(Home()) / ".nimbara" / "config.json");
}

nlohmann::json E2ETest::CFFile() const {
  return readJSON(fs::path(Home()) / ".nimbara" / ".cf" / "config.json");
}

std::vector<std::string> E2ETest::StoredTokens() const {
  const nlohmann::json host = HostFile();
  const nlohmann::json cf = CFFile();
  std::vector<std::string> tokens;
  for (const std::string& t : {stringAt(host, "IAMToken"), stringAt(host, "IAMRefreshToken"),
                               stringAt(cf, "AccessToken"), stringAt(cf, "RefreshToken")}) {
    // Empty entries have to go: an empty string is found at position 0 of any output, so
    // ExpectNoTokens would fail every time.
    if (!withoutType(t).empty()) tokens.push_back(withoutType(t));
  }
  return tokens;
}

// Needs a case that is logged in, because value() throws on the null that an unreadable file
// gives. The other settings in both files are written back with the values they had.
void E2ETest::ExpireStoredAccessTokens() {
  nlohmann::json host = HostFile();
  nlohmann::json cf = CFFile();
  host["IAMToken"] = expired(host.value("IAMToken", ""));
  cf["AccessToken"] = expired(cf.value("AccessToken", ""));
  writeJSON(fs::path(Home()) / ".nimbara" / "config.json", host);
  writeJSON(fs::path(Home()) / ".nimbara" / ".cf" / "config.json", cf);
}

// The access tokens stay as they are, so a case that wants the refresh to be tried at once expires
// them too.
void E2ETest::SpoilStoredRefreshTokens() {
  nlohmann::json host = HostFile();
  nlohmann::json cf = CFFile();
  host["IAMRefreshToken"] = "spent-iam-refresh-token";
  cf["RefreshToken"] = "spent-uaa-refresh-token";
  writeJSON(fs::path(Home()) / ".nimbara" / "config.json", host);
  writeJSON(fs::path(Home()) / ".nimbara" / ".cf" / "config.json", cf);
}

nlohmann::json E2ETest::StoredIAMClaims() const {
  const std::string token = withoutType(stringAt(HostFile(), "IAMToken"));
  const std::size_t dot1 = token.find('.');
  const std::size_t dot2 = token.find('.', dot1 + 1);
  // For "h.p.s" the dots are at 1 and 3, and one character from 2 on is the payload. Both dots are
  // checked because npos + 1 would wrap to 0 and take the wrong part.
  const auto payload = dot1 == std::string::npos || dot2 == std::string::npos
                           ? std::nullopt
                           : fromBase64URL(token.substr(dot1 + 1, dot2 - dot1 - 1));
  if (!payload) {
    ADD_FAILURE() << "the stored IAM token is not a JWT";
    // The failure is already recorded; an empty object lets the case go on to its own checks.
    return nlohmann::json::object();
  }
  return nlohmann::json::parse(*payload);
}

void E2ETest::ExpectNoTokens(const ProcessResult& result) const {
  // The tokens are read after the run, so those the command itself has just stored are looked for
  // as well.
  for (const std::string& token : StoredTokens()) {
    EXPECT_EQ(result.out.find(token), std::string::npos) << "a token in the output";
    EXPECT_EQ(result.err.find(token), std::string::npos) << "a token in the error output";
  }
}

std::string Describe(const ProcessResult& result) {
  std::ostringstream s;
  s << "exit code " << result.exit_code;
  if (result.signal) s << ", signal " << result.signal;
  if (result.timed_out) s << ", timed out";
  s << "\n--- stdout ---\n" << result.out << "--- stderr ---\n" << result.err;
  return s.str();
}

}  // namespace e2e
