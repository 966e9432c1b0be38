// SPDX-License-Identifier: GPL-3.0-or-later
// The output's face for the tests alone: the sink in use, so that a test can
// wrap it.
#pragma once

#include "core/output.h"

OutputSink CurrentOutputSink();
