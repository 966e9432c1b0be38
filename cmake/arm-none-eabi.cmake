# SPDX-License-Identifier: GPL-3.0-or-later
# The cross toolchain for the firmware: Debian's gcc-arm-none-eabi, with
# newlib's small C library (libnewlib-arm-none-eabi) and libstdc++'s headers
# for it (libstdc++-arm-none-eabi-newlib), for a Cortex-M3 with no
# operating system. `cmake --preset firmware` uses it.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
# Nothing links without the board's start-up and memory map: the compiler's
# checks build a library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_CXX_FLAGS_INIT "-mcpu=cortex-m3 -mthumb")
# newlib's nano libraries and libnosys's stubs by name, in place of the
# driver's defaults.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-mcpu=cortex-m3 -mthumb -nostartfiles -nodefaultlibs")
set(CMAKE_CXX_STANDARD_LIBRARIES
    "-Wl,--start-group -lstdc++_nano -lsupc++_nano -lm -lc_nano -lnosys -lgcc -Wl,--end-group")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
