// SPDX-License-Identifier: GPL-3.0-or-later
// A program's run against the lock's: the dialogue's bytes in order, and
// each indication line's time within the tolerance, never early by more
// than the clock's millisecond. The first difference is told in words.
#pragma once

#include "check/reference.h"
#include "check/run.h"

#include <string>
#include <vector>

// How late a line may come by default, and the least a person may ask for:
// below it the lock itself, on a loaded machine, would fail.
constexpr Tick kDefaultToleranceMs = 200;
constexpr Tick kLeastToleranceMs = 20;
constexpr Tick kMostToleranceMs = 5000;

struct Verdict {
    bool passed = true;
    std::string difference; // in words, for a person
    std::string kind;       // what differed, for the shrinker: alike kinds fail alike
    std::string kindShown;  // the same as a person reads it: "\"잠금장치 잠김\" late"
    std::vector<std::string> expectedBefore; // the few lines before it, each side
    std::vector<std::string> actualBefore;
    double expectedAt = -1; // where it is, in ms, when a line differs
    double gotAt = -1;
    double at = -1;   // the difference's instant on the lock's clock
    std::string hint; // the program's bytes look like the other encoding
};

struct Comparison {
    Tick toleranceMs = kDefaultToleranceMs;
    bool prompts = true; // the prompts' bytes count too
    TextEncoding encoding = TextEncoding::Cp949;
};

Verdict Compare(const Reference& reference, const ProgramRun& run, const Comparison& how);

// `bytes` from one encoding into another, as iconv names them; a byte that
// cannot be converted becomes '?'. Unchanged where iconv knows neither.
std::string Reencoded(const std::string& bytes, const char* from, const char* to);

// "3.000 s"
std::string Seconds(double ms);
// Whether `bytes` are well-formed UTF-8.
bool IsUtf8(const std::string& bytes);
// Bytes as the terminal shows them: code page 949 turned into UTF-8 when
// the program writes it; control bytes escaped.
std::string Shown(const std::string& bytes, TextEncoding encoding);
