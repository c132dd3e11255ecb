# Run by the Windows builds before each of our libraries and executables is
# linked (kelvane_check_time_symbols in the top-level CMakeLists.txt):
#   cmake -DNM=... -DTARGET=... -DOBJECTS=a.obj;b.obj -P check_time_symbols.cmake
#
# The 32-bit build counts seconds in 64 bits, but the threads library that
# mingw-w64's C++ runtime is built on counts them in 32 there. Whatever hands
# it a time reads it wrongly (a struct timespec of the other layout), and the
# runtime's own wall clock, which it serves, wraps to 1901 in January 2038.
# An object file of ours that calls any of these fails the build here, on
# both Windows builds, so that code written against the 64-bit one cannot
# break the 32-bit one; src/nimbara-cli-sdk/common/timing has the clock and
# the pause to use instead.
set(forbidden
  nanosleep clock_nanosleep __pthread_clock_nanosleep clock_gettime clock_settime clock_getres
  pthread_cond_timedwait pthread_cond_timedwait_relative_np pthread_mutex_timedlock
  pthread_rwlock_timedrdlock pthread_rwlock_timedwrlock sem_timedwait pthread_delay_np
  # std::chrono::system_clock::now()
  _ZNSt6chrono3_V212system_clock3nowEv)
list(JOIN forbidden "|" alternatives)

set(found "")
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} -u ${object} OUTPUT_VARIABLE undefined RESULT_VARIABLE status
                  ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} -u ${object} failed: ${error}")
  endif()
  string(REPLACE "\n" ";" lines "${undefined}")
  foreach(line IN LISTS lines)
    # 32-bit symbols carry one more leading underscore.
    if(line MATCHES "^[ \t]*U _?(${alternatives})$")
      get_filename_component(name ${object} NAME)
      list(APPEND found "${name}: ${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()

if(found)
  list(JOIN found "\n  " listing)
  message(FATAL_ERROR
    "${TARGET}: these object files read the clock or wait through the threads library, "
    "whose times are 32-bit on Windows:\n  ${listing}\n"
    "Use nbsdk::timing::Now(), UnixSeconds() and SleepFor() "
    "(src/nimbara-cli-sdk/common/timing/timing.h) and no timed waits.")
endif()
