// kelvane-sim: the platform's remote services, played locally.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>

#include "sim/options.h"
#include "sim/seed.h"
#include "sim/server.h"

namespace {

// Exit status 2 stands for bad options or a bad seed; a failed bind exits with 1.
int usageError(const std::string& message) {
  std::cerr << "kelvane-sim: " << message << "\nRun 'kelvane-sim --help' for the options.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvane::sim;
  auto parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (auto* error = std::get_if<std::string>(&parsed)) return usageError(*error);
  // This refers into `parsed`, which therefore has to stay alive and unchanged while the options
  // are in use.
  const Options& options = std::get<Options>(parsed);
  if (options.help) {
    std::cout << HelpText();
    return 0;
  }
  // Both printing options return before the seed is loaded, so a broken seed file does not stop
  // them.
  if (options.printSeed) {
    std::cout << DefaultSeedJSON();
    return 0;
  }
  const SeedOutcome seed = options.seedFile.empty() ? LoadSeed("") : LoadSeedFile(options.seedFile);
  if (!seed.error.empty()) return usageError("seed: " + seed.error);

  // Signals are taken by one thread with sigwait, so they are blocked here,
  // before any other thread exists, and every thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that hangs up early must not end the process.
  signal(SIGPIPE, SIG_IGN);

  SystemClock clock;
  Simulator simulator(options, seed.seed, clock, std::cerr);
  if (std::string error = simulator.Bind(); !error.empty()) {
    std::cerr << "kelvane-sim: " << error << "\n";
    return 1;
  }
  // Bind has run, so the URL can be given. std::endl flushes it, so a program reading through a
  // pipe gets the line before Serve starts.
  std::cout << simulator.BaseURL() << std::endl;

  if (!seed.seed.users.empty()) {
    const UserSeed& u = seed.seed.users.front();
    std::cerr << "kelvane-sim: serving " << simulator.BaseURL() << " on loopback; log in as "
              << u.email << " (account " << u.accounts.front()
              << "); see --help for the credentials. Ctrl-C stops.\n";
  }
  std::cerr << "kelvane-sim: cluster masters at " << simulator.MasterBaseURL()
            << "/clusters/<cluster id>\n";

  std::atomic<bool> finished{false};
  std::thread stopper([&] {
    while (!finished) {
      timespec wait{0, 200 * 1000 * 1000};
      // The wait ends after 200 ms without a signal, so the loop can look at `finished` again.
      // With an endless wait, join() would hang if Serve returned for another reason.
      const int signal = sigtimedwait(&stopSignals, nullptr, &wait);
      if (signal == SIGINT || signal == SIGTERM) {
        // This runs on an ordinary thread, not in a signal handler, so Stop is not limited to
        // async-signal-safe calls.
        simulator.Stop();
        return;
      }
    }
  });
  simulator.Serve();
  // Must be set before the join, since it is what ends the stopper when no signal has come.
  finished = true;
  stopper.join();
  std::cerr << "kelvane-sim: stopped\n";
  return 0;
}
