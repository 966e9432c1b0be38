# SPDX-License-Identifier: GPL-3.0-or-later
# The target's port: what the controller's shared code leaves to the target
# (port/host/ here, port/mcu/ in the firmware's build, firmware/CMakeLists.txt).
# Its headers are found by their names alone, from the port's folder on the
# include path; each of its sources joins the library of the layer it serves,
# so every library links only what stands below it.
target_include_directories(doorlock_ground PUBLIC ${PROJECT_SOURCE_DIR}/port/host)
# The cycle lock's hand-over to waiting alarm phases.
target_sources(doorlock_ground PRIVATE ${PROJECT_SOURCE_DIR}/port/host/target.cpp)
# Standard output, the console's device for the output.
target_sources(doorlock_output PRIVATE ${PROJECT_SOURCE_DIR}/port/host/stdout.cpp)
# The steady clock and its worker threads.
target_sources(doorlock_timers PRIVATE ${PROJECT_SOURCE_DIR}/port/host/clock.cpp)
# Standard input, the console's device for the console.
target_sources(doorlock_controller PRIVATE ${PROJECT_SOURCE_DIR}/port/host/stdin.cpp)
