#include <winsock2.h>

#include "sim/connection.h"

namespace kelvane::sim {

// Windows offers no way to list this process's sockets by their ports, so
// only TLS connections, whose socket the TLS session knows, can be dropped;
// for plain ones the --drop fault answers with a 503 error reply instead.
bool DropConnection(const httplib::Request& request, const std::function<void()>& before) {
  if (request.ssl == nullptr) return false;
  const int fd = SSL_get_fd(request.ssl);
  if (fd < 0) return false;
  before();
  return ::shutdown(static_cast<SOCKET>(fd), SD_BOTH) == 0;
}

}  // namespace kelvane::sim
