# SPDX-License-Identifier: GPL-3.0-or-later
# The planted faults doorlock-explore must catch. Each is a copy of the
# controller in which one source is compiled with one name standing for
# another (a define in a generated file that includes the source), so the
# product's code has no test-only branch. Each fault gets its explorer and
# its replay, so a scenario the explorer prints can be run as it ran.
#
# name | source | the define | the property it breaks | whether the lines
# show it (a fault in what the lock holds may show only in its state) | the
# steps of the shortest scenario that shows it
set(EXPLORE_FAULTS
  "wrong-code-releases|lock/lock.cpp|NumberCheck NumberCheckAnyCode|release|lines|8"
  "auto-lock-on-cover-timeout|lock/lock.cpp|AlarmCS AlarmCvr|engage|lines|6"
  "lock-line-twice|lock/lock.cpp|LockInterface LockInterfaceTwice|one-line-each|lines|5"
  "wrong-code-tone-3|alert/alert.cpp|Alert2Interface Alert3Interface|tones|lines|8"
  "light-on-after-entry-timeout|backlight/backlight.cpp|AlarmNB AlarmCS|light|lines|6"
  "any-value-registers|registration/registration.cpp|IsDigit IsAnyValue|registration|lines|4"
  "entry-timeout-keeps-digits|lock/code_entry.cpp|AlarmNB AlarmCvr|digits-held|state|6"
  "digit-does-not-restart-entry|inputs/inputs.cpp|StartCountdown StartCountdownIfIdle|countdowns|lines|6"
  "door-opened-keeps-auto-lock|lock/lock.cpp|CancelCountdown CancelNothing|countdowns|lines|6"
  "snapshot-never-released|backlight/backlight.cpp|sq SnapshotMarkerShadow|consumed|lines|6"
  # Changes to a source's text (tests/faults/NAME.fault), each one thing the
  # search's classes show: an alarm phase in a half-typed pass, a digit from
  # 1 to 8, a countdown started within a second, a value out of range in
  # company, a countdown that restarts itself, a normal pass that registers,
  # a non-digit at the registration's timeout, two events in one pass and a
  # button's value out of range.
  "auto-lock-yields-to-key|lock/lock.cpp|@|release|lines|6"
  "entry-timeout-off-wins|backlight/backlight.cpp|@|light|lines|6"
  "digit-test-by-mask|inputs/inputs.cpp|@|light|lines|2"
  "deadline-in-whole-seconds|timers/countdowns.cpp|@|countdowns|lines|3"
  "pass-with-bad-value-dropped|inputs/inputs.cpp|@|release|lines|5"
  "phase-restart-lasts|timers/countdowns.cpp|@|countdowns|lines|6"
  "registration-in-normal-mode|backlight/backlight.cpp|@|registration|lines|8"
  "setup-non-digit-keeps-digits|registration/registration.cpp|@|digits-held|state|22"
  "cover-start-before-digit-cancel|backlight/backlight.cpp|@|countdowns|lines|5"
  "button-value-out-of-range-presses|inputs/inputs.cpp|@|engage|lines|5"
)

add_library(explore_fault_helpers OBJECT explore_faults.cpp)
target_include_directories(explore_fault_helpers PRIVATE ${PROJECT_SOURCE_DIR})
# A program's own sources, as its target has them, to link with a planted
# controller in place of the product's.
function(doorlock_program_shell shell program)
  get_target_property(sources ${program} SOURCES)
  add_library(${shell} OBJECT ${sources})
endfunction()
doorlock_program_shell(explore_shell doorlock-explore)
target_link_libraries(explore_shell PRIVATE doorlock_session doorlock_explore doorlock_version)
doorlock_program_shell(replay_shell doorlock-replay)
target_link_libraries(replay_shell PRIVATE doorlock_session doorlock_scenario doorlock_version)

# A product source compiled with some of its names standing for others
# ("NAME OTHER", one #define a line), for a build with one fault planted; the
# copy is rewritten only when it changes, so nothing rebuilds for nothing.
# With "@" for the defines, the fault is a change to the source's text,
# written in tests/faults/NAME.fault: the lines after "--- find" are put in
# place by those after "--- put", up to "--- end"; the text to find must be
# there exactly once, so a fault never silently stops being planted.
function(doorlock_planted_source out folder name source defines)
  set(planted ${CMAKE_CURRENT_BINARY_DIR}/${folder}/${name}.cpp)
  if(defines STREQUAL "@")
    set(change ${CMAKE_CURRENT_SOURCE_DIR}/faults/${name}.fault)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${change}
                 ${PROJECT_SOURCE_DIR}/${source})
    file(READ ${change} text)
    file(READ ${PROJECT_SOURCE_DIR}/${source} product)
    string(FIND "${text}" "\n--- find\n" find_at)
    string(FIND "${text}" "\n--- put\n" put_at)
    string(FIND "${text}" "\n--- end" end_at)
    if(find_at LESS 0 OR put_at LESS find_at OR end_at LESS put_at)
      message(FATAL_ERROR "${change}: no --- find, --- put and --- end")
    endif()
    math(EXPR find_from "${find_at} + 10")
    math(EXPR find_length "${put_at} + 1 - ${find_from}")
    math(EXPR put_from "${put_at} + 9")
    math(EXPR put_length "${end_at} + 1 - ${put_from}")
    string(SUBSTRING "${text}" ${find_from} ${find_length} found)
    string(SUBSTRING "${text}" ${put_from} ${put_length} put)
    string(FIND "${product}" "${found}" first)
    string(FIND "${product}" "${found}" last REVERSE)
    if(first LESS 0 OR NOT first EQUAL last)
      message(FATAL_ERROR "${change}: its text is not in ${source} exactly once")
    endif()
    string(REPLACE "${found}" "${put}" product "${product}")
    file(WRITE ${planted}.new "${product}")
  else()
    file(WRITE ${planted}.new "#define ${defines}\n#include \"${source}\"\n")
  endif()
  file(COPY_FILE ${planted}.new ${planted} ONLY_IF_DIFFERENT)
  set(${out} ${planted} PARENT_SCOPE)
endfunction()

set(EXPLORE_FAULT_TABLE "")
foreach(fault ${EXPLORE_FAULTS})
  string(REPLACE "|" ";" fields "${fault}")
  list(GET fields 0 name)
  list(GET fields 1 source)
  list(GET fields 2 define)
  list(GET fields 3 property)
  list(GET fields 4 shows)
  list(GET fields 5 steps)
  doorlock_planted_source(planted planted-faults ${name} ${source} "${define}")
  add_library(fault_${name} OBJECT ${planted})
  target_include_directories(fault_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # The product's archive comes after the planted object, so the object's
  # definitions stand and the archive gives only the rest.
  add_executable(explore-fault-${name} $<TARGET_OBJECTS:fault_${name}>
    $<TARGET_OBJECTS:explore_fault_helpers> $<TARGET_OBJECTS:explore_shell>)
  target_link_libraries(explore-fault-${name} PRIVATE doorlock_session doorlock_explore)
  add_executable(replay-fault-${name} $<TARGET_OBJECTS:fault_${name}>
    $<TARGET_OBJECTS:explore_fault_helpers> $<TARGET_OBJECTS:replay_shell>)
  target_link_libraries(replay-fault-${name} PRIVATE doorlock_session doorlock_scenario
    doorlock_transcript)
  string(APPEND EXPLORE_FAULT_TABLE
    "    {\"${name}\", \"${property}\", \"${shows}\", ${steps}, \"$<TARGET_FILE:explore-fault-${name}>\",\n     \"$<TARGET_FILE:replay-fault-${name}>\"},\n")
  list(APPEND EXPLORE_FAULT_TARGETS explore-fault-${name} replay-fault-${name})
endforeach()
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/explore_fault_table.h
  CONTENT "// Made by tests/explore_faults.cmake: each planted fault, the property it\n// breaks, its explorer and its replay.\n${EXPLORE_FAULT_TABLE}")

# The snapshot, the search and its report, in process and as programs.
add_executable(explore_tests explore_test.cpp program.cpp)
target_include_directories(explore_tests PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(explore_tests PRIVATE doorlock_explore doorlock_check doorlock_version
  GTest::gtest GTest::gtest_main
  Threads::Threads)
target_compile_definitions(explore_tests PRIVATE
  DOORLOCK_EXPLORE_BINARY="$<TARGET_FILE:doorlock-explore>"
  DOORLOCK_REPLAY_BINARY="$<TARGET_FILE:doorlock-replay>"
  DOORLOCK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
if(DOORLOCK_SANITIZE STREQUAL "thread")
  target_compile_definitions(explore_tests PRIVATE DOORLOCK_THREAD_SANITIZED=1)
elseif(DOORLOCK_SANITIZE STREQUAL "address")
  # The whole search takes some 35 s there, six times its release time.
  target_compile_definitions(explore_tests PRIVATE DOORLOCK_SEARCH_SLOWED=6)
endif()
add_dependencies(explore_tests doorlock-explore doorlock-replay ${EXPLORE_FAULT_TARGETS})
if(DOORLOCK_SANITIZE STREQUAL "")
  set(DOORLOCK_SEARCH_TIMEOUT 120)
else()
  set(DOORLOCK_SEARCH_TIMEOUT 360)
endif()
gtest_discover_tests(explore_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT ${DOORLOCK_SEARCH_TIMEOUT})
