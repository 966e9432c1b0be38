# SPDX-License-Identifier: GPL-3.0-or-later
# The firmware beside the host's programs, where the cross toolchain is
# installed, so that the tests check it as they check the host: built as the
# firmware preset builds it (firmware/CMakeLists.txt, cmake/arm-none-eabi.cmake),
# into firmware/ of this build, at every build of the tests. Sets
# DOORLOCK_FIRMWARE_LAUNCHER to its doorlock-qemu, or DOORLOCK_FIRMWARE_MISSING
# to why there is none.
set(DOORLOCK_FIRMWARE_LAUNCHER "")
set(DOORLOCK_FIRMWARE_MISSING "")
find_program(DOORLOCK_ARM_CXX arm-none-eabi-g++)
if(NOT DOORLOCK_ARM_CXX)
  set(DOORLOCK_FIRMWARE_MISSING "arm-none-eabi-g++ (Debian package gcc-arm-none-eabi)")
else()
  execute_process(COMMAND ${DOORLOCK_ARM_CXX} -mcpu=cortex-m3 -mthumb
    -print-file-name=libstdc++_nano.a OUTPUT_VARIABLE library OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${library}")
    set(DOORLOCK_FIRMWARE_MISSING
      "the part's libraries (Debian packages libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib)")
  endif()
endif()
if(DOORLOCK_FIRMWARE_MISSING)
  message(STATUS "firmware not built, nor checked: missing ${DOORLOCK_FIRMWARE_MISSING}")
  return()
endif()
include(ExternalProject)
ExternalProject_Add(firmware_build
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${PROJECT_BINARY_DIR}/firmware
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/arm-none-eabi.cmake
    -DCMAKE_BUILD_TYPE=MinSizeRel -DDOORLOCK_FIRMWARE=ON -DDOORLOCK_WERROR=${DOORLOCK_WERROR}
  INSTALL_COMMAND ""
  # Its own build knows what changed.
  BUILD_ALWAYS ON)
set(DOORLOCK_FIRMWARE_LAUNCHER ${PROJECT_BINARY_DIR}/firmware/doorlock-qemu)
