// SPDX-License-Identifier: GPL-3.0-or-later
#include "programs/explore.h"

// Hands the command line to ExploreMain, whose result becomes the exit status.
int main(int argc, char** argv) {
    return programs::ExploreMain(argc, argv);
}
