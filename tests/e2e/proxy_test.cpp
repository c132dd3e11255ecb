// Behind a proxy: every request of a command goes through a real Squid on a
// free loopback port, as plain HTTP and, against an HTTPS simulator, as
// CONNECT tunnels with the certificates still checked. Squid's own access
// log is the witness. The simulator is reached by names under "localhost"
// that Squid's hosts file maps to loopback: a loopback address or the name
// "localhost" itself never goes through a proxy.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/e2e_fixture.h"

extern char** environ;

namespace e2e {
namespace {

std::string findSquid() {
  for (const char* dir : {"/usr/sbin", "/usr/local/sbin", "/usr/bin"}) {
    const std::string path = std::string(dir) + "/squid";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// A loopback port nothing listens on at the moment.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok =
      fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

// Squid with a generated configuration: no cache, every client on loopback
// allowed, the access log in its own folder. Run as root it takes the
// packaged unprivileged user, so its folder is open to everyone.
class Squid {
 public:
  Squid(const std::string& program, const std::vector<std::string>& names) {
    dir_ = std::make_unique<testsupport::TempDir>();
    ::chmod(dir_->path().c_str(), 0777);
    port_ = freePort();
    std::ofstream(dir_->path() + "/hosts") << "127.0.0.1";
    for (const std::string& name : names)
      std::ofstream(dir_->path() + "/hosts", std::ios::app) << " " << name;
    std::ofstream(dir_->path() + "/hosts", std::ios::app) << "\n";
    std::ofstream(dir_->path() + "/squid.conf")
        << "http_port 127.0.0.1:" << port_ << "\n"
        << "http_access allow all\n"
        << "cache deny all\n"
        << "cache_mem 0\n"
        << "pid_filename none\n"
        << "visible_hostname kelvane-test\n"
        << "pinger_enable off\n"
        << "shutdown_lifetime 0 seconds\n"
        << "dns_nameservers 127.0.0.1\n"
        << "hosts_file " << dir_->path() << "/hosts\n"
        << "access_log stdio:" << AccessLogPath() << " squid\n"
        << "cache_log " << dir_->path() << "/cache.log\n"
        << "cache_store_log none\n"
        << "coredump_dir " << dir_->path() << "\n";

    // Squid names its shared memory segments after its service name, and
    // two started at the same moment under the default name collide over
    // them ("shm_open ... File exists"): each takes the unique name of its
    // folder, in the letters and digits a service name may hold.
    for (const char c : std::filesystem::path(dir_->path()).filename().string())
      if (std::isalnum(static_cast<unsigned char>(c))) service_ += c;
    std::vector<std::string> args{program, "-N", "-n", service_, "-f",
                                  dir_->path() + "/squid.conf"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir_->path() + "/squid.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!accepts(port_)) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("squid ended at start: " + ReadFile(out) +
                                 ReadFile(dir_->path() + "/cache.log"));
      }
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("squid did not listen within 30 seconds");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Squid takes seconds over a graceful stop; it holds nothing worth one.
  // Killed, it leaves its shared memory segments behind, which are removed
  // here as the name is this instance's alone.
  ~Squid() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
      if (entry.path().filename().string().rfind(service_ + "-", 0) == 0)
        std::filesystem::remove(entry.path(), error);
    }
  }

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Leaves the folder (configuration, logs) in place, for a failed case.
  const std::string& KeepFolder() {
    dir_->Keep();
    return dir_->path();
  }

  // Squid writes a request's line once it has finished with it, which may be
  // a moment after the client has its reply: waits for `count` lines, or
  // `wait`, then gives what is there.
  std::vector<std::string> RequestsOnceThereAre(
      std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds(5)) const {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::vector<std::string> seen = Requests();
    while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      seen = Requests();
    }
    return seen;
  }
  std::string AccessLogPath() const { return dir_->path() + "/access.log"; }

  // "METHOD URL" of every request Squid has logged so far.
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    std::istringstream lines(ReadFile(AccessLogPath()));
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::vector<std::string> f;
      for (std::string w; fields >> w;) f.push_back(w);
      // The start-up probe's bare connection is logged as an error, not a request.
      if (f.size() >= 7 && f[6].rfind("error:", 0) != 0) out.push_back(f[5] + " " + f[6]);
    }
    return out;
  }

 private:
  std::unique_ptr<testsupport::TempDir> dir_;
  std::string service_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// "METHOD PATH" of every request the simulator has logged.
std::vector<std::string> simRequests(const std::string& home) {
  std::vector<std::string> out;
  std::istringstream lines(ReadFile(home + "/sim.log"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string stamp, method, path;
    // Request lines start with the time of day; the first line says where it serves.
    if (fields >> stamp >> method >> path && stamp.size() == 12 && stamp[2] == ':')
      out.push_back(method + " " + path);
  }
  return out;
}

const std::vector<std::string> kNames = {"api.localhost", "iam.localhost", "uaa.localhost"};

class ProxyTest : public E2ETest {
 protected:
  bool LogInAtStart() const override { return false; }

  void SetUp() override {
    const std::string squid = findSquid();
    if (squid.empty()) {
      GTEST_SKIP() << "squid is not installed (Debian package squid; scripts/setup.sh --proxy)";
    }
    E2ETest::SetUp();
    if (HasFatalFailure()) return;
    squid_ = std::make_unique<Squid>(squid, kNames);
  }

  void TearDown() override {
    if (HasFailure() && squid_)
      std::cerr << "kept Squid's folder: " << squid_->KeepFolder() << "\n";
    squid_.reset();
    E2ETest::TearDown();
  }

  // The simulator by a name that goes through the proxy.
  std::string Service() { return scheme() + "://api.localhost:" + std::to_string(Sim().Port()); }
  virtual std::string scheme() const { return "http"; }

  // Points everything at the simulator by name, with the proxy in the
  // environment under `variable`, and logs in.
  void UseProxy(const std::string& variable, const std::string& proxy) {
    for (const char* setting : {"KELVANE_SERVICE_ENDPOINT", "KELVANE_STAGE_SERVICE_ENDPOINT",
                                "KELVANE_PLUGIN_REPO", "KELVANE_STAGE_PLUGIN_REPO"}) {
      Env()[setting] = Service();
    }
    Env()[variable] = proxy;
    const ProcessResult login =
        RunNb({"login", "-a", Service(), "-u", "user@example.com", "-p", "password"});
    ASSERT_EQ(login.exit_code, 0) << Describe(login);
  }

  // A command of each kind: the endpoint probe, a service call, a token
  // refresh, the configuration download; the first command of a fresh home
  // also lists the plug-in repository for the update notice.
  std::vector<ProcessResult> RunEveryKindOfRequest() {
    std::vector<ProcessResult> runs;
    runs.push_back(RunKl({"api", Service()}));
    EXPECT_EQ(runs.back().exit_code, 0) << Describe(runs.back());
    runs.push_back(RunKl({"cluster-create", "--name", "c1"}));
    EXPECT_EQ(runs.back().exit_code, 0) << Describe(runs.back());
    ExpireStoredAccessTokens();
    runs.push_back(RunKl({"clusters"}));
    EXPECT_EQ(runs.back().exit_code, 0) << Describe(runs.back());
    EXPECT_NE(runs.back().out.find("c1 "), std::string::npos) << runs.back().out;
    runs.push_back(RunKl({"cluster-config", "c1"}));
    EXPECT_EQ(runs.back().exit_code, 0) << Describe(runs.back());
    EXPECT_NE(runs.back().out.find("kube-config-ams01-c1.yml"), std::string::npos)
        << runs.back().out;
    return runs;
  }

  std::unique_ptr<Squid> squid_;
};

TEST_F(ProxyTest, EveryRequestGoesThroughTheProxy) {
  // A proxy URL may carry a user name and password; traced runs show neither,
  // nor the header the transport makes of them.
  const std::string withCredentials =
      "http://proxyuser:pr0xy-secret@" + squid_->URL().substr(std::string("http://").size());
  UseProxy("HTTP_PROXY", withCredentials);
  Env()["NIMBARA_TRACE"] = "true";
  for (const ProcessResult& r : RunEveryKindOfRequest()) {
    EXPECT_FALSE(r.err.empty()) << "no trace";
    for (const char* secret : {"pr0xy-secret", "cHJveHl1c2VyOnByMHh5LXNlY3JldA"}) {
      EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    }
  }

  // Each request the simulator answered, Squid forwarded: the same requests,
  // in the same order, to the simulator by one of its names.
  const std::vector<std::string> answered = simRequests(Home());
  std::vector<std::string> forwarded;
  const std::string port = ":" + std::to_string(Sim().Port());
  for (const std::string& request : squid_->RequestsOnceThereAre(answered.size())) {
    const std::size_t space = request.find(' ');
    const std::string url = request.substr(space + 1);
    const std::size_t host = url.find("://") + 3;
    const std::size_t path = url.find('/', host);
    const std::string origin = url.substr(host, path - host);
    EXPECT_TRUE(origin == "api.localhost" + port || origin == "iam.localhost" + port ||
                origin == "uaa.localhost" + port)
        << request;
    forwarded.push_back(request.substr(0, space) + " " + url.substr(path));
  }
  EXPECT_EQ(forwarded, answered);
  // Every kind of request is among them.
  const auto has = [&](const std::string& prefix) {
    for (const std::string& r : answered)
      if (r.rfind(prefix, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has("POST /oidc/token")) << "no token request";
  EXPECT_TRUE(has("GET /v1/config")) << "no endpoint probe";
  EXPECT_TRUE(has("GET /v1/clusters")) << "no service call";
  EXPECT_TRUE(has("GET /v1/clusters/c1/config")) << "no configuration download";
  EXPECT_TRUE(has("GET /nb/list/kelvane")) << "no update listing";
}

TEST_F(ProxyTest, NoProxyNamingTheServiceSendsItDirect) {
  Env()["NO_PROXY"] = "localhost";
  UseProxy("HTTP_PROXY", squid_->URL());
  RunEveryKindOfRequest();
  EXPECT_FALSE(simRequests(Home()).empty());
  // A late line would have been written by now.
  const std::vector<std::string> seen =
      squid_->RequestsOnceThereAre(1, std::chrono::milliseconds(500));
  EXPECT_TRUE(seen.empty()) << seen.front();
}

TEST_F(ProxyTest, AProxyThatRefusesIsNamedWithoutItsCredentials) {
  // A port no one listens on.
  const std::string closed = "127.0.0.1:" + std::to_string(freePort());
  UseProxy("ALL_PROXY", squid_->URL());
  Env()["ALL_PROXY"] = "http://proxyuser:pr0xy-secret@" + closed;
  Env()["NIMBARA_TRACE"] = "true";
  const ProcessResult r = RunKl({"clusters"});
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_NE(r.out.find("proxy http://" + closed + ": "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("pr0xy-secret"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("pr0xy-secret"), std::string::npos) << r.err;
}

// Over HTTPS the proxy sees only tunnels; the simulator's certificate is
// still checked through them.
class ProxyTLSTest : public ProxyTest {
 protected:
  static void SetUpTestSuite() {
    certs_ = new testsupport::TempDir();
    const ProcessResult made = MakeCertificate(certs_->path(), kNames);
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }
  static std::string CAFile() { return certs_->path() + "/cert.pem"; }

  std::vector<std::string> SimOptions() const override {
    return {"--deploy-delay", "0",         "--tls-cert",
            CAFile(),         "--tls-key", certs_->path() + "/key.pem"};
  }
  std::string scheme() const override { return "https"; }

  static testsupport::TempDir* certs_;
};

testsupport::TempDir* ProxyTLSTest::certs_ = nullptr;

TEST_F(ProxyTLSTest, EveryRequestGoesThroughATunnelWithTheCertificateChecked) {
  Env()["SSL_CERT_FILE"] = CAFile();
  UseProxy("HTTPS_PROXY", squid_->URL());
  RunEveryKindOfRequest();

  // A tunnel's line is written when it closes: one at least for the login
  // and each of the four commands.
  const std::string port = ":" + std::to_string(Sim().Port());
  const std::vector<std::string> tunnels = squid_->RequestsOnceThereAre(5);
  ASSERT_GE(tunnels.size(), 5u);
  for (const std::string& request : tunnels) {
    EXPECT_TRUE(request == "CONNECT api.localhost" + port ||
                request == "CONNECT iam.localhost" + port ||
                request == "CONNECT uaa.localhost" + port)
        << request;
  }
  EXPECT_FALSE(simRequests(Home()).empty());

  if (PluginOnWindows()) return;  // wine's TLS takes an unknown authority; see the TLS cases
  // Without the authority the tunnel is made and the service refused.
  Env().erase("SSL_CERT_FILE");
  const std::size_t before = squid_->Requests().size();
  const ProcessResult r = RunKl({"datacenters"});
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  EXPECT_NE(r.out.find("certificate"), std::string::npos) << r.out;
  EXPECT_GT(squid_->RequestsOnceThereAre(before + 1).size(), before)
      << "the refused request did not use the proxy";
}

}  // namespace
}  // namespace e2e
