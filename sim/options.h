#pragma once

// kelvane-sim's command line.

#include <string>
#include <variant>
#include <vector>

#include "sim/faults.h"

namespace kelvane::sim {

struct Options {
  int port = 0;  // 0: any free port
  std::string tlsCert;
  std::string tlsKey;
  int tokenLifetime = 3600;            // seconds
  int refreshTokenLifetime = 2592000;  // seconds (30 days)
  std::string latestVersion;           // empty: the plug-in's own release
  std::string seedFile;
  int latencyMs = 0;
  int deployDelay = 5;  // seconds each change to a cluster or worker takes
  std::string iamClientID = "nb";
  std::string iamClientSecret = "nbcli";
  std::vector<FaultRule> faults;
  // Each refresh token is taken once: a refresh hands out a new one and the
  // one it used is refused from then on, as OAuth servers that rotate them do.
  bool rotateRefreshTokens = false;
  bool help = false;
  bool printSeed = false;
};

// The options, or an error text naming the bad argument.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args);

std::string HelpText();

// The version the plug-in repository listing offers when --latest-version is
// not given: the plug-in release this simulator was built with.
std::string DefaultLatestVersion();

}  // namespace kelvane::sim
