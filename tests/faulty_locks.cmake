# SPDX-License-Identifier: GPL-3.0-or-later
# The faulty locks doorlock-check's default suite must catch: each the whole
# doorlock program with one controller source compiled with one name (or
# two, comma-separated) standing for another, as the explorer's planted
# faults are, so the product's code has no test-only branch.
#
# name | source | the defines
set(FAULTY_LOCKS
  "digit-keeps-entry-countdown|inputs/receivers.cpp|StartCountdown StartCountdownIfIdle"
  "lock-line-left-out-when-engaged|lock/lock_control.cpp|LockInterface LockInterfaceIfReleased,UnlockInterface UnlockInterfaceRemembered"
  "door-closed-keeps-auto-lock|lock/lock_control.cpp|StartCountdown StartCountdownIfIdle"
  "door-opened-keeps-auto-lock|lock/lock_control.cpp|CancelCountdown CancelNothing"
  "digit-keeps-cover-countdown|backlight/backlight.cpp|CancelCountdown CancelNothing"
  "cover-opened-keeps-countdown|backlight/backlight.cpp|StartCountdown StartCountdownIfIdle"
  "light-off-wins|backlight/backlight.cpp|DetermineBacklight DetermineBacklightOnFirst,BacklightControl BacklightControlOnFirst"
  "three-digit-code-check|lock/code_entry.cpp|NumberCheck NumberCheckAllFour"
  "code-keeps-entry-countdown|lock/code_entry.cpp|CancelCountdown CancelNothing"
  "entry-timeout-keeps-digits|lock/code_entry.cpp|AlarmNB AlarmCvr"
  "registration-timeout-keeps-digits|registration/password.cpp|AlarmPW NeverRaised"
  "registration-digit-keeps-countdown|registration/password.cpp|StartCountdown StartCountdownIfIdle"
  "timeout-tone-2|alert/alert.cpp|Alert3Interface Alert2Interface"
  # The changes to a source's text the search also catches
  # (tests/faults/NAME.fault), one for each class the walks take now.
  "auto-lock-yields-to-key|lock/lock_control.cpp|@"
  "entry-timeout-off-wins|backlight/backlight.cpp|@"
  "digit-test-by-mask|inputs/receivers.cpp|@"
  "deadline-in-whole-seconds|timers/countdowns.cpp|@"
  "pass-with-bad-value-dropped|inputs/receivers.cpp|@"
  "phase-restart-lasts|timers/countdowns.cpp|@"
  "registration-in-normal-mode|backlight/backlight.cpp|@"
  "setup-non-digit-keeps-digits|registration/password.cpp|@"
  "cover-start-before-digit-cancel|backlight/backlight.cpp|@"
  "button-value-out-of-range-presses|inputs/receivers.cpp|@"
)

add_library(doorlock_shell OBJECT ${PROJECT_SOURCE_DIR}/programs/doorlock_main.cpp
  ${PROJECT_SOURCE_DIR}/programs/doorlock.cpp)
target_link_libraries(doorlock_shell PRIVATE doorlock_session doorlock_terminal doorlock_panel)

set(FAULTY_LOCK_TABLE "")
foreach(fault ${FAULTY_LOCKS})
  string(REPLACE "|" ";" fields "${fault}")
  list(GET fields 0 name)
  list(GET fields 1 source)
  list(GET fields 2 defines)
  string(REPLACE "," "\n#define " defines "${defines}")
  doorlock_planted_source(planted faulty-locks ${name} ${source} "${defines}")
  add_library(faulty_${name} OBJECT ${planted} faulty_controller.cpp)
  string(REPLACE "-" "_" symbol "${name}")
  target_compile_definitions(faulty_${name} PRIVATE FAULT_${symbol})
  target_include_directories(faulty_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # The planted object first, so its definitions stand and the archives
  # give only the rest.
  add_executable(faulty-lock-${name} $<TARGET_OBJECTS:faulty_${name}>
    $<TARGET_OBJECTS:explore_fault_helpers>
    $<TARGET_OBJECTS:doorlock_shell>)
  target_link_libraries(faulty-lock-${name} PRIVATE doorlock_session doorlock_terminal
    doorlock_panel)
  string(APPEND FAULTY_LOCK_TABLE
    "    {\"${name}\", \"$<TARGET_FILE:faulty-lock-${name}>\"},\n")
  list(APPEND FAULTY_LOCK_TARGETS faulty-lock-${name})
endforeach()
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/faulty_lock_table.h
  CONTENT "// Made by tests/faulty_locks.cmake: each faulty lock and its program.\n${FAULTY_LOCK_TABLE}")
target_include_directories(doorlock_e2e_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
add_dependencies(doorlock_e2e_tests ${FAULTY_LOCK_TARGETS})

# A lock written apart from the project's controller, in one plain file of
# its own (the standard library and POSIX threads only): the whole default
# suite holds a correct program to the lock's behaviour, not to the lock's
# code (tests/check_test.cpp runs it beside the lock).
add_executable(straightforward-lock straightforward_lock.cpp)
target_link_libraries(straightforward-lock PRIVATE Threads::Threads)
add_dependencies(doorlock_e2e_tests straightforward-lock)
target_compile_definitions(doorlock_e2e_tests PRIVATE
  STRAIGHTFORWARD_LOCK_BINARY="$<TARGET_FILE:straightforward-lock>")
