# Sourced, not run, by scripts/build-windows.sh, scripts/test-windows.sh,
# scripts/build-linux-arm64.sh and scripts/linux-deps.sh:
# curl, libzip and yaml-cpp built as static archives from Debian's source
# packages, so that the executable carries its transport and archive reader
# instead of loading them by name. The same sources, with the same security
# patches, as the build machine's own packages.
#
# Callers set `jobs` and `cache_root` before calling deps_versions.

# Adds Debian's source package lists once, when none is configured.
ensure_source_list() {
  if apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx 'Sources'; then
    return
  fi
  local sudo=""
  [[ "$(id -u)" -ne 0 ]] && sudo="sudo"
  echo "deps: adding Debian's source package lists" >&2
  $sudo tee /etc/apt/sources.list.d/kelvane-deb-src.sources >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  $sudo apt-get update -qq
}

source_version() {
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -1
}

# Sets curl_version, zip_version and yaml_version to the newest source
# packages Debian offers.
deps_versions() {
  ensure_source_list
  curl_version="$(source_version curl)"
  zip_version="$(source_version libzip)"
  yaml_version="$(source_version yaml-cpp)"
  if [[ -z "$curl_version" || -z "$zip_version" || -z "$yaml_version" ]]; then
    echo "deps: Debian's source packages of curl, libzip and yaml-cpp are not reachable" >&2
    return 1
  fi
}

# Unpacks a source package (with Debian's patches applied) once per version
# into $cache_root/src, and prints its folder.
fetch_source() {
  local package="$1" version="$2" dir="$cache_root/src/$1-$2"
  if [[ ! -f "$dir/.complete" ]]; then
    rm -rf "$dir" "$dir.download"
    mkdir -p "$dir.download"
    (cd "$dir.download" && apt-get source -qq "$package=$version" >/dev/null 2>&1 ||
      apt-get source "$package=$version") >&2
    local unpacked
    unpacked="$(find "$dir.download" -mindepth 1 -maxdepth 1 -type d | head -1)"
    mv "$unpacked" "$dir"
    rm -rf "$dir.download"
    touch "$dir/.complete"
  fi
  echo "$dir"
}

# What the dependency folders' names carry besides the package versions: a
# hash of this recipe and of the toolchain files given, so that a changed
# recipe or toolchain builds them anew instead of reusing what the old one
# made. usage: recipe_id [TOOLCHAIN-FILE...]
recipe_id() {
  cat "${BASH_SOURCE[0]}" "$@" | sha256sum | cut -c1-12
}

# cmake_package NAME SOURCE WORK PREFIX [CMAKE-ARGS...]: configures, builds
# and installs one package as a static Release build into PREFIX, its log in
# WORK/NAME.log. Reproducible: the archives hold no times or owners, and the
# folders the sources and the build happen to be in are not compiled in (a
# source file's name in an assertion, say, is the package's own path).
cmake_package() {
  local name="$1" src="$2" work="$3" prefix="$4"
  shift 4
  local maps="-ffile-prefix-map=$src/=$(basename "$src")/ -ffile-prefix-map=$work/="
  local archives=()
  for lang in C CXX; do
    archives+=("-DCMAKE_${lang}_ARCHIVE_CREATE=<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>"
               "-DCMAKE_${lang}_ARCHIVE_APPEND=<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>"
               "-DCMAKE_${lang}_ARCHIVE_FINISH=<CMAKE_RANLIB> -D <TARGET>")
  done
  CFLAGS="${CFLAGS:-} $maps" CXXFLAGS="${CXXFLAGS:-} $maps" \
    cmake -S "$src" -B "$work/$name" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    "${archives[@]}" "$@" >"$work/$name.log" 2>&1 || { cat "$work/$name.log" >&2; return 1; }
  cmake --build "$work/$name" -j"$jobs" >>"$work/$name.log" 2>&1 &&
    cmake --install "$work/$name" >>"$work/$name.log" 2>&1 || { tail -50 "$work/$name.log" >&2; return 1; }
}

# build_curl_zip PREFIX CURL-TLS-ARGS -- COMMON-ARGS...: static curl (HTTP
# and HTTPS only, zlib for compressed replies, none of the optional protocol
# and name libraries) with the TLS arguments given, and static libzip
# (deflate only), both with the common arguments (a toolchain, say).
build_curl_zip() {
  local prefix="$1"
  shift
  local tls=() common=()
  while (($# > 0)) && [[ "$1" != "--" ]]; do tls+=("$1"); shift; done
  (($# > 0)) && shift
  common=("$@")
  local work="$prefix.build"
  rm -rf "$prefix" "$work"
  mkdir -p "$prefix/include" "$work"

  local curl_src zip_src
  curl_src="$(fetch_source curl "$curl_version")"
  zip_src="$(fetch_source libzip "$zip_version")"

  echo "deps: building curl $curl_version into $prefix" >&2
  cmake_package curl "$curl_src" "$work" "$prefix" "${common[@]}" "${tls[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DHTTP_ONLY=ON -DCURL_ZLIB=ON \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DCURL_USE_LIBPSL=OFF \
    -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF

  echo "deps: building libzip $zip_version into $prefix" >&2
  cmake_package libzip "$zip_src" "$work" "$prefix" "${common[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOC=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DENABLE_ZSTD=OFF
  rm -rf "$work"
}

# TLS for the Linux builds' curl: the target's OpenSSL, linked in, and the
# certificates where Debian keeps them.
linux_curl_tls=(-DCURL_USE_OPENSSL=ON -DOPENSSL_USE_STATIC_LIBS=ON -DENABLE_THREADED_RESOLVER=ON
  -DCURL_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt -DCURL_CA_PATH=/etc/ssl/certs)

# build_yaml PREFIX CMAKE-ARGS...: static yaml-cpp in a prefix of its own, so
# that a new version of it does not rebuild curl and libzip.
build_yaml() {
  local prefix="$1"
  shift
  local work="$prefix.build" src
  rm -rf "$prefix" "$work"
  mkdir -p "$work"
  src="$(fetch_source yaml-cpp "$yaml_version")"
  echo "deps: building yaml-cpp $yaml_version into $prefix" >&2
  cmake_package yaml-cpp "$src" "$work" "$prefix" "$@" \
    -DYAML_BUILD_SHARED_LIBS=OFF -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF \
    -DYAML_CPP_BUILD_CONTRIB=OFF
  rm -rf "$work"
}

# Debian's cpp-httplib source tree, of the version whose header the build
# machine has (its httplib.h only declares: cross builds of the tests
# compile the library's definitions from it). Prints its folder.
httplib_source() {
  local cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/kelvane/windows-deps"
  ensure_source_list
  fetch_source cpp-httplib "$(dpkg-query -W -f '${Version}' libcpp-httplib-dev)"
}

# configure_cross BUILD TOOLCHAIN-ID RELEASE CMAKE-ARGS...: configures a
# cross build folder from this tree. A folder keeps the compiler flags it
# was first configured with, so one configured under another toolchain or
# recipe (TOOLCHAIN-ID, recipe_id's) is configured anew, and so is every
# release build (RELEASE 1), which is also reproducible.
configure_cross() {
  local build="$1" id="$2" release="$3"
  shift 3
  local fresh=() reproducible=OFF
  if ((release)) ||
    [[ -f "$build/CMakeCache.txt" && "$(cat "$build/.toolchain-id" 2>/dev/null)" != "$id" ]]; then
    fresh=(--fresh)
  fi
  ((release)) && reproducible=ON
  cmake "${fresh[@]}" -S . -B "$build" -DKELVANE_REPRODUCIBLE="$reproducible" "$@" >/dev/null
  echo "$id" >"$build/.toolchain-id"
}
