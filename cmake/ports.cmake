# SPDX-License-Identifier: GPL-3.0-or-later
# The target's port: what the shared modules leave to the target, port/host/
# here and port/mcu/ in the firmware's build (firmware/CMakeLists.txt). The
# shared modules include the port's face by its name alone, "target.h", as
# each port has its own: here a folder of the build holds the host's under
# that name, and the port's base module (port/*/target*, the cycle lock's
# type, the hand-over, the console's device) passes it on to every module
# above it, as layers.cmake passes on a module's headers.

# The files of the board's port and of the firmware, which this build leaves
# out: appended to the list `out` names.
function(doorlock_leave_out_the_board out)
  file(GLOB_RECURSE board RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/port/mcu/*
       ${PROJECT_SOURCE_DIR}/firmware/*)
  set(${out} ${${out}} ${board} PARENT_SCOPE)
endfunction()

# Once the layers' targets are made: the host's face by its name, and the
# threads the host's port runs. DOORLOCK_PORT_FACE names the folder, for
# what compiles a product source outside its target (the tests' planted
# faults).
function(doorlock_host_port)
  set(folder ${PROJECT_BINARY_DIR}/layers/doorlock_port_target-by-name)
  file(MAKE_DIRECTORY ${folder})
  doorlock_header_folder(${folder} "target.h=${PROJECT_SOURCE_DIR}/port/host/target.h")
  target_include_directories(doorlock_port_target PUBLIC ${folder})
  set(DOORLOCK_PORT_FACE ${folder} PARENT_SCOPE)
  foreach(threaded doorlock_port_target doorlock_port_host)
    target_link_libraries(${threaded} PUBLIC Threads::Threads)
  endforeach()
endfunction()
