// The kelvane-sim executable as tests and users start it.

#include "support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "sim/certificate.h"

extern char** environ;

namespace kelvane::sim {
namespace {

// KELVANE_BUILD_DIR is a macro that the build has to define as a string literal.
const std::string kBinary = std::string(KELVANE_BUILD_DIR) + "/kelvane-sim";

// A running kelvane-sim with its standard output and error captured.
class RunningSim {
 public:
  // Starts the executable with two pipes as its output. The arguments are taken by value because
  // posix_spawn wants pointers to writable characters. If the start fails, pid_ stays -1 and
  // FirstLine returns an empty line.
  explicit RunningSim(std::vector<std::string> args) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The child has no use for the read ends. If it kept them, its writes would not fail even
    // after the test had closed its own.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    args.insert(args.begin(), kBinary);
    std::vector<char*> argv;
    // The pointers refer into the strings of args, so args must not change from here until
    // posix_spawn has returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, kBinary.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to close its copies of the write ends. Otherwise the pipes would never report
    // their end, and joining errReader_ would block forever.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    // Standard error is drained all along, so a chatty run never blocks on a
    // full pipe.
    errReader_ = std::thread([this, fd = err[0]] {
      char buffer[4096];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        // The lock covers the append but not the blocking read, so Err() can be called while the
        // process is silent.
        std::lock_guard<std::mutex> lock(mu_);
        err_.append(buffer, static_cast<std::size_t>(n));
      }
      close(fd);
    });
  }
  // Kills before joining: the thread ends when the process's exit closes its end of the pipe, so
  // the opposite order would wait forever. After StopWith only the output pipe is left to close.
  ~RunningSim() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (errReader_.joinable()) errReader_.join();
    if (out_ >= 0) close(out_);
  }

  // The first line of standard output, waiting at most 10 seconds.
  std::string FirstLine() {
    // Reads byte by byte so that nothing after the newline is consumed. If the process ends or
    // stays silent too long, the part read so far is returned, and the caller's check of the URL
    // then fails.
    std::string line;
    char c;
    while (line.empty() || line.back() != '\n') {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0 || read(out_, &c, 1) != 1) return line;
      line += c;
    }
    line.pop_back();
    return line;
  }

  // Sends the signal and returns the exit status once the process ended.
  int StopWith(int signal) {
    // Needs a process that was started and not stopped before. The result is the raw status from
    // waitpid, to be read with WIFEXITED and WEXITSTATUS.
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Keeps the destructor from signalling a process id that has been reaped and may by now belong
    // to another process.
    pid_ = -1;
    // Once the thread has ended, all the output is in err_, so a test can look for the last log
    // lines right after this call.
    errReader_.join();
    return status;
  }

  // Returns a copy, taken under the lock. While the process runs, its latest lines may still be
  // missing.
  std::string Err() {
    std::lock_guard<std::mutex> lock(mu_);
    return err_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::thread errReader_;
  // Guards err_, which the reader thread appends to while the test may read it.
  std::mutex mu_;
  std::string err_;
};

TEST(SimProcess, PrintsItsURLFirstAndStopsCleanlyOnEitherSignal) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    RunningSim sim({"--port", "0"});
    const std::string url = sim.FirstLine();
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url << sim.Err();
    httplib::Client client(url);
    auto r = client.Get("/v1/config");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    const int status = sim.StopWith(signal);
    // Without a handler of its own the process would be ended by the signal, and WIFEXITED would
    // be false.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal instead of stopping";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(sim.Err().find("GET /v1/config 200 "), std::string::npos) << sim.Err();
    EXPECT_NE(sim.Err().find("kelvane-sim: stopped"), std::string::npos);
  }
}

TEST(SimProcess, TheLogNeverShowsATokenOrASecret) {
  RunningSim sim({});
  const std::string url = sim.FirstLine();
  httplib::Client client(url);
  auto r = client.Post("/oidc/token", {{"Authorization", "Basic bmI6bmJjbGk="}},
                       httplib::Params{{"grant_type", "password"},
                                       {"username", "user@example.com"},
                                       {"password", "password"},
                                       {"response_type", "cloud_iam,uaa"},
                                       {"uaa_client_id", "cf"},
                                       {"uaa_client_secret", ""}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const auto tokens = nlohmann::json::parse(r->body);
  const std::string iam = tokens.at("access_token"), uaa = tokens.at("uaa_token");
  httplib::Headers identity = {{"Authorization", "Bearer " + iam},
                               {"X-Auth-UAA-Token", "Bearer " + uaa},
                               {"X-Auth-Resource-Account", "acc-0001"},
                               {"X-Auth-Ferrane-Username", "infra"},
                               {"X-Auth-Ferrane-APIKey", "infra-secret-key"}};
  ASSERT_EQ(client.Post("/v1/credentials", identity, "", "application/json")->status, 204);
  ASSERT_EQ(client.Get("/v1/clusters", identity)->status, 200);
  // Stopping first makes the log complete, so a secret written late cannot escape the search.
  sim.StopWith(SIGTERM);

  const std::string log = sim.Err();
  // Shows that the requests were logged at all; an empty log would pass the search below for the
  // wrong reason.
  EXPECT_NE(log.find("POST /v1/credentials 204"), std::string::npos) << log;
  // The word "password" is both the password and the grant type, so the log may not show the
  // form's fields in any way. The last entry is the Basic value without its final "=".
  for (const std::string& secret :
       {iam, uaa, tokens.at("refresh_token").get<std::string>(),
        tokens.at("uaa_refresh_token").get<std::string>(), std::string("infra-secret-key"),
        std::string("password"), std::string("bmI6bmJjbGk")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

TEST(SimProcess, ServesHTTPSWithAGivenCertificate) {
  testsupport::TempDir dir;
  const auto pair = MakeSelfSignedCertificate("127.0.0.1", {"localhost"}, {"127.0.0.1"});
  ASSERT_TRUE(pair);
  const std::string cert = dir.path() + "/cert.pem", key = dir.path() + "/key.pem";
  std::ofstream(cert) << pair->certificate;
  std::ofstream(key) << pair->privateKey;

  RunningSim sim({"--tls-cert", cert, "--tls-key", key});
  const std::string url = sim.FirstLine();
  ASSERT_EQ(url.rfind("https://127.0.0.1:", 0), 0u) << url << sim.Err();
  httplib::Client client(url);
  client.set_ca_cert_path(cert.c_str());
  client.enable_server_certificate_verification(true);
  auto r = client.Get("/nb/list/kelvane");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
}

TEST(SimProcess, RefusesBadStartsWithAReason) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* error;
  };
  testsupport::TempDir dir;
  RunningSim first({});  // serving, so its port is taken
  // Waiting for the URL makes sure that the first process is already listening when the last case
  // tries its port.
  const std::string firstURL = first.FirstLine();
  const std::string taken = firstURL.substr(firstURL.rfind(':') + 1);
  std::ofstream(dir.path() + "/bad.json") << R"({"users": [{"email": "x"}]})";
  std::ofstream(dir.path() + "/junk.pem") << "junk";
  // Exit code 2 stands for arguments or a seed that cannot be used, 1 for a certificate or port
  // that fails when the server is set up.
  const Case cases[] = {
      {{"--port", "-1"}, 2, "--port must be a whole number"},
      {{"--seed", dir.path() + "/bad.json"},
       2,
       "users[0].accounts: must name at least one account"},
      {{"--seed", dir.path() + "/missing.json"}, 2, "cannot read the seed file"},
      {{"--tls-cert", dir.path() + "/junk.pem", "--tls-key", dir.path() + "/junk.pem"},
       1,
       "cannot use the certificate"},
      {{"--port", taken}, 1, "cannot listen on 127.0.0.1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto r = testsupport::RunProcess(kBinary, c.args, {}, "");
    EXPECT_EQ(r.exit_code, c.exitCode);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "no URL when nothing is served";
  }
}

TEST(SimProcess, HelpAndTheBuiltInSeedArePrinted) {
  auto r = testsupport::RunProcess(kBinary, {"--help"}, {}, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("Usage: kelvane-sim", 0), 0u);
  r = testsupport::RunProcess(kBinary, {"--print-seed"}, {}, "");
  EXPECT_EQ(r.exit_code, 0);
  // With exceptions turned off, bad JSON gives a discarded value, so the assertion below fails and
  // prints the output instead of the parser throwing.
  const auto seed = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(seed.is_object()) << r.out;
  EXPECT_EQ(seed.at("users")[0].at("email"), "user@example.com");
  // Every field a seed file may set is shown, with its default.
  ASSERT_FALSE(seed.at("dataCenters").empty());
  for (const auto& dc : seed.at("dataCenters")) EXPECT_EQ(dc.at("failing"), false) << dc;
}

}  // namespace
}  // namespace kelvane::sim
