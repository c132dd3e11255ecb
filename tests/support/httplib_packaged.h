#pragma once

// cpp-httplib as the packaged library was built. Debian's is built with
// OpenSSL, zlib and brotli support, and its header must be included with
// the same settings, or its classes differ between the library and the
// tests. The Windows tests build the library themselves, plain: no OpenSSL
// for the target, so the HTTPS servers are not there (tests that need one
// skip on Windows).

#ifndef _WIN32
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#ifndef CPPHTTPLIB_BROTLI_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif
#endif
#include <httplib.h>
