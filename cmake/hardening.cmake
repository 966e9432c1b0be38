# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's hardening, for every build that ships: PIE, the stack protector,
# _FORTIFY_SOURCE, full RELRO with immediate binding, and where the compiler
# has them stack-clash protection and CET. dpkg-buildflags gives the flags
# where it is installed, so a Debian build follows its policy (and a
# packager's DEB_* settings); elsewhere the same flags are set here. The
# optimisation and debug flags stay the build type's.
#
# Builds from the same source at any path give the same binaries: the paths
# are mapped away and nothing records the time of the build.

set(DOORLOCK_HARDENING_DEFAULT ON)
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR NOT DOORLOCK_SANITIZE STREQUAL "" OR DOORLOCK_FUZZ
   OR DOORLOCK_COVERAGE)
  # _FORTIFY_SOURCE needs the optimiser, and the sanitizers bring checks of their own.
  set(DOORLOCK_HARDENING_DEFAULT OFF)
endif()
option(DOORLOCK_HARDENING "Build with Debian's hardening flags" ${DOORLOCK_HARDENING_DEFAULT})

# The debug information's paths and __FILE__ (the tests keep __FILE__
# whole, to find their files). Link-time optimisation compiles again at the
# link, so the link gets the same.
foreach(kind debug macro)
  add_compile_options(-f${kind}-prefix-map=${PROJECT_SOURCE_DIR}=.
                      -f${kind}-prefix-map=${PROJECT_BINARY_DIR}=build)
  add_link_options(-f${kind}-prefix-map=${PROJECT_SOURCE_DIR}=.
                   -f${kind}-prefix-map=${PROJECT_BINARY_DIR}=build)
endforeach()

# The release's date, from its changelog entry, stands for the time of every
# build (the manual pages' date): a build made later gives the same files.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog.in released REGEX "^ -- ")
string(REGEX REPLACE ".*@  " "" released "${released}")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(DOORLOCK_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND date -d "${released}" +%s OUTPUT_VARIABLE DOORLOCK_SOURCE_DATE_EPOCH
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()

if(NOT DOORLOCK_HARDENING)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
set(DOORLOCK_HARDENING_FROM "these flags")
if(DPKG_BUILDFLAGS)
  set(options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
  if(options STREQUAL "")
    set(options "hardening=+all")
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${options}
              ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g.*|O.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
    set(DOORLOCK_${kind} ${flags})
  endforeach()
  set(DOORLOCK_HARDENING_FROM "dpkg-buildflags (${options})")
else()
  set(DOORLOCK_CPPFLAGS -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  set(DOORLOCK_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
  set(DOORLOCK_LDFLAGS -Wl,-z,relro -Wl,-z,now)
endif()
# Newer Debian releases add these two; older ones leave them out.
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "DOORLOCK_HAS${flag}" has)
  check_cxx_compiler_flag(${flag} ${has})
  if(${has} AND NOT flag IN_LIST DOORLOCK_CXXFLAGS)
    list(APPEND DOORLOCK_CXXFLAGS ${flag})
  endif()
endforeach()
add_compile_options(${DOORLOCK_CPPFLAGS} ${DOORLOCK_CXXFLAGS})
add_link_options(${DOORLOCK_CXXFLAGS} ${DOORLOCK_LDFLAGS})
list(JOIN DOORLOCK_CPPFLAGS " " cppflags)
list(JOIN DOORLOCK_CXXFLAGS " " cxxflags)
list(JOIN DOORLOCK_LDFLAGS " " ldflags)
message(STATUS "hardening from ${DOORLOCK_HARDENING_FROM}: ${cppflags} ${cxxflags} ${ldflags}")
