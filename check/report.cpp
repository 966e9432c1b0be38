// SPDX-License-Identifier: GPL-3.0-or-later
// The report of one scenario.
#include "check/report.h"

#include <algorithm>

namespace {

constexpr std::size_t kErrorsShown = 300; // bytes of its standard error
constexpr std::size_t kInputsShown = 3;
constexpr std::size_t kPassesShown = 3; // of many typed at one instant, as a walk does

// A chunk's lines on one line; of a long one, only its last few.
std::string ChunkShown(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = bytes.find('\n', from)) != std::string::npos; from = end + 1) {
        lines.push_back(bytes.substr(from, end - from));
    }
    lines.push_back(bytes.substr(from));
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) {
        lines.pop_back();
    }
    std::size_t first = lines.size() > kPassesShown ? lines.size() - kPassesShown : 0;
    std::string shown = first > 0 ? "... " : "";
    for (std::size_t at = first; at < lines.size(); ++at) {
        shown += lines[at] + (at + 1 < lines.size() ? " " : "");
    }
    while (!shown.empty() && shown.back() == ' ') {
        shown.pop_back();
    }
    return shown;
}

// The last few values typed up to the difference, each at its instant.
std::string InputsBefore(const Checked& checked) {
    const Verdict& verdict = checked.verdict;
    double until = verdict.at >= 0 ? verdict.at : static_cast<double>(checked.reference.end);
    std::vector<std::string> shown;
    for (const TypedAt& typed : checked.reference.typed) {
        if (static_cast<double>(typed.at) > until) {
            break;
        }
        shown.push_back("       " + ChunkShown(typed.bytes) + "   (" +
                        Seconds(static_cast<double>(typed.at)) + ")\n");
    }
    std::string text;
    std::size_t from = shown.size() > kInputsShown ? shown.size() - kInputsShown : 0;
    for (std::size_t at = from; at < shown.size(); ++at) {
        text += shown[at];
    }
    return text;
}

std::string NextStepOf(const Checked& checked, const NextStep& next) {
    const std::string& name = checked.scenario.name;
    std::string again = "--only " + name;
    if (checked.random) {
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
        text += "     its standard error: " +
                Shown(checked.run.errors.substr(0, kErrorsShown), TextEncoding::Utf8) + "\n";
    }
    if (next != nullptr) {
        text += NextStepOf(checked, *next);
    }
    return text;
}

std::string Summary(std::size_t passed, std::size_t failed) {
    return std::to_string(passed) + " passed, " + std::to_string(failed) + " failed\n";
}
