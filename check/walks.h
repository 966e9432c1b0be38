// SPDX-License-Identifier: GPL-3.0-or-later
// The walks as a text, one fact a line, so that the build derives them once
// (check/built_walks.h): WalksText writes what DerivedScenarios gives, and
// WalksOfText reads it back, the same.
#pragma once

#include "check/compare.h"
#include "check/derived.h"

#include <string>
#include <string_view>

// The tolerance the build derives the walks at: the default one.
constexpr Tick kBuiltWalksToleranceMs = kDefaultToleranceMs;

std::string WalksText(const DerivedSuite& suite);
// False, with the line that is wrong, for a text WalksText did not write.
bool WalksOfText(std::string_view text, DerivedSuite& suite, std::string& error);
