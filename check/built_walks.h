// SPDX-License-Identifier: GPL-3.0-or-later
// The walks derived once, at build time, by doorlock-derive-walks (they are
// deterministic): a run, --list and Tab take them at once. Another
// tolerance derives its own, which takes seconds.
#pragma once

#include "check/walks.h"

// The walks at kBuiltWalksToleranceMs, read from the build's text once.
const DerivedSuite& BuiltWalks();
// The built walks at their tolerance; at any other, derived now.
DerivedSuite WalksAt(Tick toleranceMs);
