// SPDX-License-Identifier: GPL-3.0-or-later
// What the console runs between two values: set by the clock once it runs.
#include "target.h"

void (*DuePhasesBetweenValues)() = nullptr;
