#pragma once

// The end-to-end fixture: every case gets its own home directory and its own
// kelvane-sim on a free port, is logged in through nb, and has the plug-in
// pointed at the simulator. The executables run as separate processes, the
// way a user runs them. A case that fails keeps its home (with the
// simulator's log, sim.log) and prints where it is.
//
// To start the simulator differently, not log in, or live in a home of a
// particular name, derive and override SimOptions(), LogInAtStart() or
// HomeName(). The simulator always rotates refresh tokens: each one serves
// a single refresh.
//
// The plug-in under test and the system it is built for come from the
// environment at test time: KELVANE_E2E_PLUGIN names the executable (default:
// this build's kelvane) and KELVANE_E2E_PLATFORM is "posix" (the default) or
// "windows". A Windows plug-in runs under wine through wine-plugin.sh, next
// to this file, for nb and for RunPlugin alike; scripts/test-e2e-windows.sh
// prepares all of it. A plug-in built for another processor runs under the
// emulator KELVANE_E2E_EMULATOR names, through emulated-plugin.sh in the
// same way (scripts/test-linux-arm64.sh). Where the plug-in's output
// differs by system, the cases expect this one's form through the helpers
// below.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/process.h"

namespace e2e {

using testsupport::ProcessResult;

// The executables under test, from the build directory.
std::string BuildPath(const std::string& name);

// What starts the plug-in under test with the arguments it is given: the
// plug-in itself, or its launcher under wine or an emulator.
std::string PluginLauncher();

enum class Platform { kPosix, kWindows };

// The system the plug-in under test is built for. Throws on a value of
// KELVANE_E2E_PLATFORM it does not know.
Platform PluginPlatform();
inline bool PluginOnWindows() {
  return PluginPlatform() == Platform::kWindows;
}

// `path`, a path on this machine, as the plug-in prints it: as it is for a
// POSIX plug-in; for a Windows one the form it has under wine, on drive Z:
// (the Linux root) with backslashes.
std::string PrintedPath(const std::string& path);
// The line that cluster-config ends with (without its line end) for a
// configuration file at `path` on this machine.
std::string KubeConfigLine(const std::string& path);
// The bytes of the file at `path`; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// The operating system's name as the plug-in's trace reports it.
std::string PluginSystemName();

// A certificate for the host `names` (the first is also its common name),
// valid for two days and its own authority: cert.pem and its key, key.pem,
// made in `dir` with the openssl command.
ProcessResult MakeCertificate(const std::string& dir, const std::vector<std::string>& names);

// kelvane-sim as a child process that runs until destroyed.
class SimProcess {
 public:
  // Starts kelvane-sim --port 0 with `options`, its standard error going to
  // `logPath`, and waits for the base URL it prints first. Throws when the
  // simulator does not start.
  SimProcess(const std::vector<std::string>& options, const std::string& logPath);
  // Stops it (SIGTERM, then SIGKILL if it lingers) and reaps it.
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Such as http://127.0.0.1:41234.
  const std::string& BaseURL() const { return baseURL_; }
  int Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::string baseURL_;
  int port_ = 0;
};

class E2ETest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Extra kelvane-sim options for this fixture.
  virtual std::vector<std::string> SimOptions() const { return {"--deploy-delay", "0"}; }
  // Whether SetUp logs in as the default user and sets the plug-in's API
  // endpoint to the simulator.
  virtual bool LogInAtStart() const { return true; }
  // When not empty, NIMBARA_HOME (and HOME) is a directory of this name
  // inside the case's temporary directory rather than that directory itself.
  virtual std::string HomeName() const { return ""; }

  // `nb ARGS`, `nb kl ARGS` and the plug-in started directly, each with the
  // case's environment and `input` on standard input. A Windows plug-in's
  // standard output must hold no carriage return: every run that starts the
  // plug-in (nb kl, RunPlugin) fails the case when it finds one, then drops
  // them, so that the comparisons that follow show the other differences
  // rather than that one again.
  ProcessResult RunNb(const std::vector<std::string>& args, const std::string& input = "");
  ProcessResult RunKl(const std::vector<std::string>& args, const std::string& input = "");
  ProcessResult RunPlugin(const std::vector<std::string>& args, const std::string& input = "");

  // The environment every process of the case gets: a hermetic one with the
  // case's home, no colour, an English locale, the plug-in for nb, and the
  // platform's deployment settings (service, plug-in repository) all on the
  // simulator so that nothing leaves the machine.
  std::map<std::string, std::string>& Env() { return env_; }

  // NIMBARA_HOME of the case.
  const std::string& Home() const { return home_; }
  // The simulator's base URL, http://127.0.0.1:PORT.
  std::string BaseURL() const { return sim_->BaseURL(); }
  // The platform API endpoint nb logs in to: http://api.localhost:PORT, a
  // name whose first label becomes "iam" for the token service and that
  // still reaches the simulator on loopback.
  std::string APIEndpoint() const;
  SimProcess& Sim() { return *sim_; }

  // The host's two files as they are on disk now.
  nlohmann::json HostFile() const;
  nlohmann::json CFFile() const;

  // Every token the host files hold, without its type.
  std::vector<std::string> StoredTokens() const;
  // Moves the times of the stored access tokens an hour back: they expired
  // a minute ago, whatever the machine's speed, and the next command
  // refreshes them before its first request.
  void ExpireStoredAccessTokens();
  // Replaces the stored refresh tokens with texts the token services never
  // issued: the next refresh is refused, as that of a login that ran out.
  void SpoilStoredRefreshTokens();
  // The claims of the stored IAM access token.
  nlohmann::json StoredIAMClaims() const;
  // A test failure for each stored token that shows up in the result's
  // output or error output.
  void ExpectNoTokens(const ProcessResult& result) const;

 private:
  ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                    const std::string& input);
  // A run in which the plug-in writes standard output.
  ProcessResult runWithPlugin(const std::string& program, const std::vector<std::string>& args,
                              const std::string& input);

  std::unique_ptr<testsupport::TempDir> dir_;
  std::string home_;
  std::unique_ptr<SimProcess> sim_;
  std::map<std::string, std::string> env_;
};

// A one-line account of a run for failure messages.
std::string Describe(const ProcessResult& result);

}  // namespace e2e
