// SPDX-License-Identifier: GPL-3.0-or-later
// The cycle lock's face for the tests alone.
#pragma once

// Alarm phases that have announced themselves and wait for the cycle lock.
int AlarmPhasesWaitingNow();
