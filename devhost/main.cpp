/*
 * Passes the executable's own path and the arguments after it to `devhost::Main`.
 */
#include <string>
#include <vector>

#include "devhost/host.h"
#include "devhost/process.h"

int main(int argc, char** argv) {
  return devhost::Main(devhost::process::SelfPath(argv[0]),
                       std::vector<std::string>(argv + 1, argv + argc));
}
