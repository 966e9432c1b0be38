// SPDX-License-Identifier: GPL-3.0-or-later
// The walks as a text.
#include "check/walks.h"

#include <charconv>

namespace {

// A text on one line: its line breaks and backslashes escaped.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        // The backslash is escaped as well as the line break, so a backslash followed by the
        // letter n in the text becomes \\n and cannot be read back as a line break.
        escaped += c == '\n' ? "\\n" : (c == '\\' ? "\\\\" : std::string(1, c));
    }
    return escaped;
}

// Undoes Escaped in one pass, taking each backslash together with the character after it. A
// backslash at the end, or before anything but n or another backslash, gives false, with `into`
// holding what was read up to there.
bool Unescaped(std::string_view text, std::string& into) {
    into.clear();
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\') {
            into += text[at];
        } else if (++at < text.size() && (text[at] == 'n' || text[at] == '\\')) {
            into += text[at] == 'n' ? '\n' : '\\';
        } else {
            return false;
        }
    }
    return true;
}

// Whole numbers apart by single spaces, exactly `count` of them.
bool Numbers(std::string_view text, int* numbers, std::size_t count) {
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (std::size_t i = 0; i < count; ++i) {
        // The test for the end comes first, so the byte is read only when there is one; reading it
        // also steps past the space.
        if (i > 0 && (at == end || *at++ != ' ')) {
            return false;
        }
        // from_chars skips no blanks, so a second space fails here, as does a number too large for
        // an int.
        auto [next, failed] = std::from_chars(at, end, numbers[i]);
        if (failed != std::errc()) {
            return false;
        }
        at = next;
    }
    // Anything left over, even a trailing space, refuses the text.
    return at == end;
}

std::string CoveredLine(const char* what, const Covered& covered) {
    return std::string("covered ") + what + " " + std::to_string(covered.taken) + " " +
           std::to_string(covered.whole) + "\n";
}

// One line of the text into the suite read so far.
bool ReadLine(std::string_view line, DerivedSuite& suite) {
    // Without a space the whole line is the key and the rest is empty: a bare "step" is a step
    // with no text, while a bare "walk" is refused.
    std::size_t space = line.find(' ');
    std::string_view key = line.substr(0, space);
    std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
    if (key == "walk") {
        suite.scenarios.push_back({std::string(rest), "", {}});
        // Grows together with the scenarios, so that the last entry of each belongs to the same
        // walk when a "first" line comes.
        suite.firsts.emplace_back();
        return !rest.empty();
    }
    if (key == "covered") {
        std::size_t name = rest.find(' ');
        std::string_view what = rest.substr(0, name);
        Covered* covered = what == "transitions" ? &suite.transitions
                           : what == "pairs"     ? &suite.pairs
                           : what == "timings"   ? &suite.timings
                                                 : nullptr;
        int figures[2];
        if (covered == nullptr || name == std::string_view::npos ||
            !Numbers(rest.substr(name + 1), figures, 2)) {
            return false;
        }
        *covered = {figures[0], figures[1]};
        return true;
    }
    // The keys below add to the latest walk, so one must have been opened; back() on an empty
    // vector is undefined.
    if (suite.scenarios.empty()) {
        return false;
    }
    CheckScenario& walk = suite.scenarios.back();
    if (key == "purpose") {
        return Unescaped(rest, walk.purpose);
    }
    if (key == "first") {
        int figures[3];
        if (!Numbers(rest, figures, 3)) {
            return false;
        }
        suite.firsts.back() = {figures[0], figures[1], figures[2]};
        return true;
    }
    if (key == "step") {
        walk.steps.emplace_back();
        return Unescaped(rest, walk.steps.back());
    }
    return false;
}

} // namespace

std::string WalksText(const DerivedSuite& suite) {
    std::string text = CoveredLine("transitions", suite.transitions) +
                       CoveredLine("pairs", suite.pairs) + CoveredLine("timings", suite.timings);
    for (std::size_t at = 0; at < suite.scenarios.size(); ++at) {
        const CheckScenario& walk = suite.scenarios[at];
        // The name is written and read back unescaped, so it must hold no line break, and ReadLine
        // refuses an empty one.
        text += "walk " + walk.name + "\npurpose " + Escaped(walk.purpose) + "\n";
        if (at < suite.firsts.size()) {
            const FirstTaken& first = suite.firsts[at];
            text += "first " + std::to_string(first.transitions) + " " +
                    std::to_string(first.pairs) + " " + std::to_string(first.timings) + "\n";
        }
        for (const std::string& step : walk.steps) {
            text += "step " + Escaped(step) + "\n";
        }
    }
    return text;
}

// Stops at the first line refused, leaving in `suite` what was read by then; an empty text gives
// an empty suite and true.
bool WalksOfText(std::string_view text, DerivedSuite& suite, std::string& error) {
    suite = {};
    int number = 0;
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        ++number;
        std::string_view line = text.substr(begin, end - begin);
        if (!ReadLine(line, suite)) {
            error = "the walks' line " + std::to_string(number) + ": " + std::string(line);
            return false;
        }
        // After a last line without a line break this is one past the size, which ends the loop.
        begin = end + 1;
    }
    return true;
}
