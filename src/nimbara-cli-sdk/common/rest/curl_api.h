#pragma once

// The transport library's entry points, resolved from the library loaded at
// the first request. Only the HTTP client includes this.

#include <curl/curl.h>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace nbsdk::rest {

// The entry points taken from the transport, each named once here: the
// table below, its lookup in a loaded library and the table of the
// linked-in build are all made from this list. X(name) stands for
// curl_<name>.
#define KELVANE_CURL_ENTRY_POINTS(X) \
  X(global_init)                     \
  X(easy_init)                       \
  X(easy_setopt)                     \
  X(easy_perform)                    \
  X(easy_getinfo)                    \
  X(easy_cleanup)                    \
  X(easy_reset)                      \
  X(easy_strerror)                   \
  X(slist_append)                    \
  X(slist_free_all)

struct CurlAPI {
#define KELVANE_CURL_FIELD(name) decltype(&curl_##name) name;
  KELVANE_CURL_ENTRY_POINTS(KELVANE_CURL_FIELD)
#undef KELVANE_CURL_FIELD
};

// Loads the library once per process; later calls return the same table or
// the same error.
Result<const CurlAPI*> LoadCurl();

}  // namespace nbsdk::rest
