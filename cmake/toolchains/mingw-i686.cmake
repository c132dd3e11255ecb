# Cross-building for Windows on i686 with Debian's mingw-w64 (posix thread
# model, so that std::thread and std::mutex work).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KELVANE_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# 64-bit time_t, as on every other build: mingw-w64 gives 32-bit Windows a
# 32-bit time_t by default, and with it every C runtime time function wraps
# to 1901 on 2038-01-19. Set here, so that the dependencies built with this
# toolchain (libzip's zip_stat_t holds a time_t) agree with our code.
set(CMAKE_C_FLAGS_INIT "-D__MINGW_USE_VC2005_COMPAT")
set(CMAKE_CXX_FLAGS_INIT "-D__MINGW_USE_VC2005_COMPAT")
