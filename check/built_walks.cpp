// SPDX-License-Identifier: GPL-3.0-or-later
// The walks derived at build time.
#include "check/built_walks.h"

#include "check/walks.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

// The build's text, as WalksText wrote it (made by doorlock-derive-walks).
extern const std::string_view kBuiltWalksText;

const DerivedSuite& BuiltWalks() {
    static const DerivedSuite walks = [] {
        DerivedSuite read;
        std::string error;
        if (!WalksOfText(kBuiltWalksText, read, error)) {
            // Only a broken build gets here: the text is made by WalksText.
            std::fprintf(stderr, "doorlock-check: %s\n", error.c_str());
            std::abort();
        }
        return read;
    }();
    return walks;
}

DerivedSuite WalksAt(Tick toleranceMs) {
    return toleranceMs == kBuiltWalksToleranceMs ? BuiltWalks() : DerivedScenarios(toleranceMs);
}
