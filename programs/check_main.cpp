// SPDX-License-Identifier: GPL-3.0-or-later
#include "programs/check.h"

// Passes the command line on and returns CheckMain's exit status.
int main(int argc, char** argv) {
    return programs::CheckMain(argc, argv);
}
