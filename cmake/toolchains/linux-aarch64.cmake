# Cross-building for Linux on arm64 (aarch64) with Debian's cross compiler.
# The target's libraries (OpenSSL, zlib) come from Debian's arm64 packages
# through multiarch: /usr/lib/aarch64-linux-gnu, which the cross compiler
# and CMake both search once the library architecture is named.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Programs the build runs come from the build machine; libraries, headers and
# packages are the target's only, so that no build machine library is linked
# in by mistake.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The target's pkg-config files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# Test programs run under user-mode emulation, named here so that nothing
# depends on the kernel's binfmt registrations. Their shared libraries, the
# C and C++ runtimes among them, are Debian's arm64 packages, found through
# multiarch by the target's loader (/lib/ld-linux-aarch64.so.1). The cross
# compiler's own copies of the runtimes, with the emulator pointed at them
# (-L), hang a program at its first new thread.
find_program(KELVANE_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVANE_QEMU_AARCH64})
