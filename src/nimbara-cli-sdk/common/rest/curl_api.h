#pragma once

// The transport library's entry points, resolved from the library loaded at
// the first request. Only the HTTP client includes this.

#include <curl/curl.h>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace nbsdk::rest {

struct CurlAPI {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_reset) easy_reset;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// Loads the library once per process; later calls return the same table or
// the same error.
Result<const CurlAPI*> LoadCurl();

}  // namespace nbsdk::rest
