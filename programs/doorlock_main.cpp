// SPDX-License-Identifier: GPL-3.0-or-later
#include "programs/doorlock.h"

// Passes the arguments on and exits with the status returned.
int main(int argc, char** argv) {
    return programs::DoorlockMain(argc, argv);
}
