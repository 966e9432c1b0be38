// SPDX-License-Identifier: GPL-3.0-or-later
// doorlock: the console on standard input and output, from start-up until
// the input has ended and every countdown has run out.
#pragma once

namespace programs {

int DoorlockMain(int argc, char** argv);

} // namespace programs
