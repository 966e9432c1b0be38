# SPDX-License-Identifier: GPL-3.0-or-later
# The long tests: those of five seconds and more, most of them waiting on
# the real clock (`long`), and those that build the tree or its package
# again (`rebuild`).
# The labels let `ctest --preset release -LE 'long|rebuild'` run the rest in
# seconds; each test's cost, about its seconds, lets a run of everything
# start the long ones first, with the short ones filling in beside them.
#
# name | label | seconds
set(DOORLOCK_LONG_TESTS
  "Check.TheDefaultSuiteCatchesEverySubtleFault|long|70"
  "Check.CorrectLocksPassTheWholeDefaultSuite|long|70"
  "Check.TheLockPassesEveryBuiltInAndRandomScenario|long|26"
  "Replay.TheDialogueIsWhatTheProgramWrites|long|13"
  "Check.EachFaultIsCaughtWithItsFirstDifference|long|11"
  "Flood.AMillionRandomTokensEndCleanlyInLittleMemory|long|10"
  "Check.EveryScenarioGivesBackItsDescriptors|long|8"
  "Check.AMisbehavingProgramIsEndedWithNothingLeftRunning|long|7"
  "Check.FailuresAlikeAreToldOnceWithTheScenariosThatShowThem|long|6"
  "Pictures.InTheBrowser|long|8"
  "MachinePicture.InTheBrowser|long|16"
  "MachinePicture.WhatBecameOfDotIsTold|long|10"
  "Terminal.TheCountdownRowIsNeverDrawnOverTheValueTyped|long|12"
  "Package.LintianFindsNothingButNotes|rebuild|7"
  "Firmware.PassesTheCheckOfTheBuiltInScenariosInRealTime|long|12"
  "Firmware.ReplaysEveryWalkOfTheDefaultCheckToTheHostsTranscript|long|34"
  "Firmware.APipedSessionGivesTheHostsBytesAndEndsAsItDoes|long|6"
)
if(DOORLOCK_PANEL_BUILT)
  list(APPEND DOORLOCK_LONG_TESTS "Panel.InTheBrowser|long|12"
       "Panel.EachAttackIsRefusedWithinItsBounds|long|5")
endif()
if(DOORLOCK_HARDENING)
  list(APPEND DOORLOCK_LONG_TESTS "Package.ABuildAtAnotherPathGivesTheSameFiles|rebuild|65"
       "Package.DoorlockBuildsWithoutTheTestsAndThePanel|rebuild|9")
endif()

# The tests GoogleTest finds are known only when ctest reads its files:
# their properties are set there, after them; the others' here.
set(discovered "")
foreach(row ${DOORLOCK_LONG_TESTS})
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 label)
  list(GET fields 2 seconds)
  if(TEST ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${label} COST ${seconds})
  else()
    # Beyond GoogleTest's two minutes for a hang: a sanitizer's run of the
    # whole suite takes longer.
    string(APPEND discovered "set_tests_properties([=[${name}]=] PROPERTIES LABELS ${label} "
           "COST ${seconds} TIMEOUT 600)\n")
  endif()
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/long_tests.cmake "${discovered}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/long_tests.cmake)

# Every name above is a test's: one that went stale would lose its label.
list(LENGTH DOORLOCK_LONG_TESTS count)
add_test(NAME Labels.EveryLongTestNamedIsATest
         COMMAND ${CMAKE_CTEST_COMMAND} -N -L "^(long|rebuild)$"
         WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
set_tests_properties(Labels.EveryLongTestNamedIsATest PROPERTIES TIMEOUT 60
  PASS_REGULAR_EXPRESSION "\nTotal Tests: ${count}\n")
