# SPDX-License-Identifier: GPL-3.0-or-later
# A Debian package of the programs, their manual pages and documents:
# `make package`, checked by lintian. The binaries go in stripped. (CMake
# 3.25's -dbgsym package lists its files in md5sums by their build paths,
# which lintian rejects, so there is none; build/ keeps the symbols.)

set(DOORLOCK_MAINTAINER "doorlock maintainers <maintainers@users.noreply.c-seed-dbc568d6.example>")
set(DOORLOCK_PACKAGE_RELEASE 1)
set(DOORLOCK_PACKAGE_VERSION "${PROJECT_VERSION}-${DOORLOCK_PACKAGE_RELEASE}")

install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
configure_file(packaging/prepare.cmake.in ${CMAKE_BINARY_DIR}/packaging/prepare.cmake @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME doorlock)
set(CPACK_PACKAGE_CONTACT "${DOORLOCK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keypad door lock controller, simulated at the console")
set(CPACK_PACKAGE_DESCRIPTION
    "The control logic of an electronic keypad door lock, run as an interactive
console simulation. An operator plays the door sensor, the manual lock button,
the key reader, the number keypad and the keypad cover by typing integers at
Korean prompts; the controller answers with a line for each command to its
actuators: the lock bolt, three alert tones and the keypad backlight. Four
countdowns (auto-lock, number entry, cover and registration timeouts) act on
their own when they expire.
.
doorlock runs the console, with line editing and each text's English gloss at
a terminal, and can serve the lock as a device on a web page beside it
(--panel). doorlock-replay runs a scenario on a virtual clock and draws it as a
timing diagram or a waveform. doorlock-check runs another program through timed
scenarios and tells where it does not behave as this lock does.
doorlock-explore takes the lock through every state it can reach and checks
what must never happen.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DOORLOCK_PACKAGE_RELEASE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The page and the pictures show Korean, which needs a font that has it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-nanum | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
# Compresses the manual pages and adds the changelog and lintian's
# overrides, in the package only.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/packaging/prepare.cmake)

# The run-time dependencies from the binaries themselves where
# dpkg-shlibdeps is there to read them; elsewhere each library the programs
# link, by its Debian package name (a test holds the two lists alike).
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
set(DOORLOCK_FALLBACK_DEPENDS libc6 libstdc++6 libgcc-s1)
if(READLINE_VERSION MATCHES "^([0-9]+)")
  list(APPEND DOORLOCK_FALLBACK_DEPENDS libreadline${CMAKE_MATCH_1})
else()
  list(APPEND DOORLOCK_FALLBACK_DEPENDS libreadline8)
endif()
if(TINFO_VERSION MATCHES "^([0-9]+)")
  list(APPEND DOORLOCK_FALLBACK_DEPENDS libtinfo${CMAKE_MATCH_1})
else()
  list(APPEND DOORLOCK_FALLBACK_DEPENDS libtinfo6)
endif()
# cpp-httplib's library is named for its major and minor version.
if(DOORLOCK_PANEL_BUILT AND HTTPLIB_VERSION MATCHES "^([0-9]+\\.[0-9]+)")
  list(APPEND DOORLOCK_FALLBACK_DEPENDS libcpp-httplib${CMAKE_MATCH_1})
endif()
list(JOIN DOORLOCK_FALLBACK_DEPENDS ", " DOORLOCK_FALLBACK_DEPENDS)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/fallback-depends.txt "${DOORLOCK_FALLBACK_DEPENDS}\n")
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${DOORLOCK_FALLBACK_DEPENDS}")
endif()
include(CPack)
