// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-check: runs any program that speaks the lock's console dialogue
// through timed scenarios, and tells where it does not behave as the lock.
#pragma once

namespace programs {

int CheckMain(int argc, char** argv);

} // namespace programs
