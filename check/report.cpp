// SPDX-License-Identifier: GPL-3.0-or-later
// The report of one scenario.
#include "check/report.h"

#include "explore/explore.h"

#include <algorithm>

namespace {

constexpr std::size_t kErrorsShown = 300; // bytes of its standard error
constexpr std::size_t kInputsShown = 3;
constexpr std::size_t kReportWidth = 100; // where a list of names wraps

// The last few values typed up to the difference, each at its instant.
std::string InputsBefore(const Checked& checked) {
    const Verdict& verdict = checked.verdict;
    // A negative instant means the difference has none of its own, so inputs count up to the
    // scenario's end.
    double until = verdict.at >= 0 ? verdict.at : static_cast<double>(checked.reference.end);
    std::vector<std::string> shown;
    for (const TypedAt& typed : checked.reference.typed) {
        // Chunks are in time order, so the first later one ends the search. One typed at the very
        // instant of the difference is still shown.
        if (static_cast<double>(typed.at) > until) {
            break;
        }
        shown.push_back("       " + TypedShown(typed.bytes) + "   (" +
                        Seconds(static_cast<double>(typed.at)) + ")\n");
    }
    std::string text;
    // With five chunks found, `from` is 2 and the last three are told.
    std::size_t from = shown.size() > kInputsShown ? shown.size() - kInputsShown : 0;
    for (std::size_t at = from; at < shown.size(); ++at) {
        text += shown[at];
    }
    return text;
}

// How wide a text stands at a terminal: a Hangul syllable takes two
// columns, a sign such as "×" one.
std::size_t Columns(const std::string& utf8) {
    std::size_t columns = 0;
    for (char byte : utf8) {
        auto c = static_cast<unsigned char>(byte);
        // The first byte of a character decides its width and the bytes that continue it (0x80 to
        // 0xbf) add nothing. A Hangul syllable of three bytes gives 2 + 0 + 0, and "×", of two
        // bytes, gives 1 + 0. Every character of three or four bytes counts as two columns.
        columns += c < 0x80 ? 1 : (c >= 0xe0 ? 2 : (c >= 0xc0 ? 1 : 0));
    }
    return columns;
}

// A random scenario's command repeats the suite's --random and --seed beside its name. With a
// folder kept, say "out", and a scenario "a", the files named are out/a.scenario and out/a.svg.
std::string NextStepOf(const Checked& checked, const NextStep& next) {
    const std::string& name = checked.scenario.name;
    std::string again = "--only " + name;
    if (checked.kind == ScenarioKind::Random) {
        again +=
            " --random " + std::to_string(next.random) + " --seed " + std::to_string(next.seed);
    }
    if (!next.keep.empty()) {
        std::string base = next.keep + "/" + name;
        return "     next: " + again + " checks it alone; doorlock-replay " + base +
               ".scenario runs it; " + base + ".svg draws both runs\n";
    }
    return "     next: " + again + " checks it alone; --keep DIR keeps it for doorlock-replay\n";
}

} // namespace

// A pass returns at once, so `next` matters only for a failure. Optional parts of the block are
// left out when empty, while the two "before it" parts always stand.
std::string Report(const Checked& checked, const NextStep* next) {
    const Verdict& verdict = checked.verdict;
    const std::string& name = checked.scenario.name;
    if (verdict.passed) {
        return "ok   " + name + "\n";
    }
    std::string text =
        "FAIL " + name + ": " + checked.scenario.purpose + ": " + verdict.difference + "\n";
    if (!verdict.hint.empty()) {
        text += "     (" + verdict.hint + ")\n";
    }
    if (!checked.ruleBroken.empty()) {
        text += "     (the scenario breaks the timing rule: " + checked.ruleBroken + ")\n";
    }
    std::string inputs = InputsBefore(checked);
    if (!inputs.empty()) {
        text += "     typed, before it:\n" + inputs;
    }
    // The loop goes over addresses, so that comparing them tells which heading belongs to the side
    // at hand.
    for (const auto* side : {&verdict.expectedBefore, &verdict.actualBefore}) {
        text += side == &verdict.expectedBefore ? "     the lock, before it:\n"
                                                : "     the program, before it:\n";
        for (const std::string& before : *side) {
            text += "       " + before + "\n";
        }
        if (side->empty()) {
            text += "       (no line)\n";
        }
    }
    if (!checked.run.errors.empty()) {
        // The cut is made before Shown, so the limit counts the bytes as the program wrote them,
        // not the text they are shown as.
        text += "     its standard error: " +
                Shown(checked.run.errors.substr(0, kErrorsShown), TextEncoding::Utf8) + "\n";
    }
    if (next != nullptr) {
        text += NextStepOf(checked, *next);
    }
    return text;
}

// Failures are matched by the verdict's kind alone; the wording of the difference may vary within
// a group. `failures` must be the same list for the whole suite, as it decides whether a failure
// is the first of its kind.
std::string Told(const Checked& checked, Failures& failures, const NextStep* next) {
    const Verdict& verdict = checked.verdict;
    if (verdict.passed) {
        return Report(checked, next);
    }
    auto group = std::find_if(failures.begin(), failures.end(),
                              [&](const FailureGroup& each) { return each.kind == verdict.kind; });
    // A new group takes its words from this first failure. Groups thus stand in the order their
    // kinds first appeared.
    if (group == failures.end()) {
        failures.push_back({verdict.kind, verdict.kindShown, {checked.scenario.name}});
        return Report(checked, next);
    }
    // Names are only added at the back, so the front one stays the scenario whose whole block was
    // told. A group is created with one name and is never empty.
    group->names.push_back(checked.scenario.name);
    return "FAIL " + checked.scenario.name + ": " + checked.scenario.purpose + ": " +
           verdict.difference + " (as " + group->names.front() + ", told above)\n";
}

std::string FailuresByDifference(const Failures& failures) {
    std::size_t failed = 0;
    for (const FailureGroup& group : failures) {
        failed += group.names.size();
    }
    // A single failure has already been told in full, so a list would add nothing.
    if (failed < 2) {
        return "";
    }
    std::string text = "failed, by their first difference:\n";
    for (const FailureGroup& group : failures) {
        std::string line = "  " + group.shown + " (" + std::to_string(group.names.size()) + "):";
        for (std::size_t at = 0; at < group.names.size(); ++at) {
            // The comma is part of the name, so that it counts towards the width and never starts
            // a line.
            std::string name = " " + group.names[at] + (at + 1 < group.names.size() ? "," : "");
            // Tested before the name is added. A wrapped line begins with three spaces and the
            // name brings a fourth. A name too wide for any line still gets one of its own, as it
            // is added after the wrap without another test.
            if (Columns(line + name) > kReportWidth) {
                text += line + "\n";
                line = "   ";
            }
            line += name;
        }
        text += line + "\n";
    }
    return text;
}

// Only walks count here, and only those that passed add to the figures. `ran` tells a suite
// without walks, which gets no line, from one whose walks all failed.
std::string CoveredLine(const std::vector<Checked>& all, const WalksCovered& covered) {
    FirstTaken taken;
    std::size_t ran = 0;
    std::size_t passed = 0;
    for (const Checked& checked : all) {
        if (checked.kind != ScenarioKind::Walk) {
            continue;
        }
        ++ran;
        if (checked.verdict.passed) {
            ++passed;
            taken.transitions += checked.first.transitions;
            taken.pairs += checked.first.pairs;
            taken.timings += checked.first.timings;
        }
    }
    if (ran == 0) {
        return "";
    }
    if (passed == 0) {
        return "covered: nothing, as no walk passed\n";
    }
    auto figure = [](const char* name, int taken, const Covered& whole) {
        return std::string(name) + " " + Grouped(static_cast<std::size_t>(taken)) + "/" +
               Grouped(static_cast<std::size_t>(whole.whole));
    };
    std::string figures = figure("transitions", taken.transitions, covered.transitions) + ", " +
                          figure("pairs", taken.pairs, covered.pairs) + ", " +
                          figure("timings", taken.timings, covered.timings);
    // Compared with `covered.walks`, not with `ran`. If `all` holds 2 walks of 36 and both pass,
    // the line still says "covered by the 2 walks that passed, of 36". It says "at least" because
    // a walk that passed may also have taken something counted as the first take of a walk left
    // out of the sum.
    if (passed == covered.walks) {
        return "covered: " + figures + "\n";
    }
    return "covered by the " + std::to_string(passed) + (passed == 1 ? " walk" : " walks") +
           " that passed, of " + std::to_string(covered.walks) + ": at least " + figures + "\n";
}

std::string Summary(std::size_t passed, std::size_t failed) {
    return std::to_string(passed) + " passed, " + std::to_string(failed) + " failed\n";
}
