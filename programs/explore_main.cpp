// SPDX-License-Identifier: GPL-3.0-or-later
#include "programs/explore.h"

// Hands the arguments to ExploreMain and exits with its status.
int main(int argc, char** argv) {
    return ExploreMain(argc, argv);
}
