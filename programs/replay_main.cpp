// SPDX-License-Identifier: GPL-3.0-or-later
#include "programs/replay.h"

// Hands the arguments to ReplayMain and exits with the status RunProgram returns.
int main(int argc, char** argv) {
    return programs::ReplayMain(argc, argv);
}
