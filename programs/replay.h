// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock-replay: a scenario of typed values and waits, run on a virtual
// clock and answered at once, with the lock's own controller.
#pragma once

namespace programs {

int ReplayMain(int argc, char** argv);

} // namespace programs
