# Cross-building for Windows on i686 with Debian's mingw-w64 (posix thread
# model, so that std::thread and std::mutex work).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KELVANE_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
