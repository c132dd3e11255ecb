#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "nimbara-cli-sdk/common/console_text/console_text.h"

namespace nbsdk::console_text {

// Terminals here take UTF-8 bytes as they are. A standard output or error
// that the process was started without would be the number the next open
// file or socket gets, and text meant for the user would land in a host
// file or go to the service: it is held by /dev/null opened for reading, on
// which every write fails as on the closed descriptor.
void PrepareStandardStreams() {
  for (int fd : {1, 2}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (held < 0 || held == fd) continue;
    // A closed standard input took the lower number.
    ::dup2(held, fd);
    ::close(held);
  }
}

bool WriteToConsole(int, std::string_view) {
  return false;
}

}  // namespace nbsdk::console_text
