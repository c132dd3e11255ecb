# Cross-building for Windows on x86_64 with Debian's mingw-w64 (posix thread
# model, so that std::thread and std::mutex work).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KELVANE_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
