// SPDX-License-Identifier: GPL-3.0-or-later
// A program's run against the lock's.
#include "check/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iconv.h>

namespace {

// Both sides keep this many matched lines, so a failure is shown with its recent history and not
// the whole dialogue.
constexpr std::size_t kContext = 3; // lines shown before a difference

std::string Escaped(const std::string& text) {
    std::string shown;
    // The cast matters where char is signed: a byte such as 0xec would be negative, pass the test
    // below 0x20 and be escaped.
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            // Four characters and the terminator, as in \x1b, fit with room to spare.
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            shown += code;
        } else {
            // Bytes from 0x80 up pass unchanged, so text already in UTF-8 stays readable.
            shown += c;
        }
    }
    return shown;
}

// A sliding window: the fourth line pushes out the first, so the list stays in order, oldest
// first, and never holds more than three.
void Remember(std::vector<std::string>& lines, const std::string& line) {
    lines.push_back(line);
    if (lines.size() > kContext) {
        lines.erase(lines.begin());
    }
}

// Where the walk through the program's output stands.
struct Walk {
    // Borrowed, not copied: the three arguments of Compare must outlive the walk. Only the verdict
    // is returned, by value.
    const Reference& reference;
    const ProgramRun& run;
    const Comparison& how;
    // Moves only past bytes that matched, so it never exceeds the output's size and substr from
    // here cannot throw; at the very end it gives an empty string.
    std::size_t at = 0; // the next byte of the program's output
    Verdict verdict{};
};

std::string Quoted(const Walk& walk, const std::string& bytes) {
    return "\"" + Shown(bytes, walk.how.encoding) + "\"";
}

// The program's output ran out before `item`: why, in words.
std::string NothingFor(const Walk& walk) {
    const ProgramRun& run = walk.run;
    // Tested before the plain end, since a program that closed its output but still runs has no
    // exit status or signal to tell.
    if (run.ended && run.stillRunning) {
        return "the program closed its output at " + Seconds(run.endedAt);
    }
    if (run.ended) {
        std::string how = run.signal != 0 ? "died of signal " + std::to_string(run.signal)
                                          : "exited with status " + std::to_string(run.exitStatus);
        return "the program " + how + " at " + Seconds(run.endedAt);
    }
    if (run.stoppedReading) {
        return "the program stopped reading its input at " + Seconds(run.stoppedReadingAt);
    }
    // None of the earlier causes holds: the program was still there and simply wrote nothing, so
    // the time given is the scenario's end.
    return "got nothing by the end at " + Seconds(static_cast<double>(walk.reference.end));
}

// Sets only the outcome and its words. The instants, the hint and the lines before are filled in
// by the callers, before or after this call. The kind is built from an item's id, such as "late
// 7", so that two runs failing on the same item in the same way compare equal.
void Fail(Walk& walk, const std::string& difference, const std::string& kind,
          const std::string& kindShown) {
    walk.verdict.passed = false;
    walk.verdict.difference = difference;
    walk.verdict.kind = kind;
    walk.verdict.kindShown = kindShown;
}

// What the program wrote where the lock's text was due, when it reads as
// the other encoding: a person's likeliest mistake, named.
bool Plain(const std::string& bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Tries the bytes whole, then with one, two and three bytes cut from the end. Ten bytes of
// three-byte characters are three characters and a stray lead byte: cutting one leaves nine that
// read as UTF-8. Empty input leaves the hint unset.
void HintAtEncoding(Walk& walk, const std::string& got) {
    // The bytes compared may end half-way through a character.
    for (std::size_t cut = 0; cut < 4 && cut < got.size(); ++cut) {
        std::string whole = got.substr(0, got.size() - cut);
        // ASCII alone reads alike in both encodings, so it is no evidence for either.
        if (Plain(whole)) {
            return;
        }
        if (walk.how.encoding == TextEncoding::Cp949 && IsUtf8(whole)) {
            walk.verdict.hint = "the program's bytes look like UTF-8: try --encoding=utf-8";
            return;
        }
        if (walk.how.encoding == TextEncoding::Utf8 && !IsUtf8(got) &&
            Reencoded(whole, "CP949", "UTF-8").find('?') == std::string::npos) {
            walk.verdict.hint = "the program's bytes look like code page 949: try --encoding=cp949";
            return;
        }
    }
}

// "501 ms late (tolerance 200 ms)", "2 ms early"
std::string HowLate(double came, double due, Tick toleranceMs) {
    // The sign is dropped here and told in words instead: due at 3000 and come at 3501.2 gives 501
    // ms late.
    long ms = std::lround(std::fabs(came - due));
    if (came < due) {
        return std::to_string(ms) + " ms early";
    }
    return std::to_string(ms) + " ms late (tolerance " + std::to_string(toleranceMs) + " ms)";
}

// Compares exactly as many bytes as the prompt has and leaves the rest for the next item. A
// prompt's bytes are checked, its time is not.
bool ComparePrompt(Walk& walk, const DialogueItem& item) {
    const std::string& out = walk.run.output;
    walk.verdict.at = static_cast<double>(item.at);
    // Near the end of the output this is shorter than the prompt, or empty, and then cannot equal
    // it.
    std::string got = out.substr(walk.at, item.bytes.size());
    if (got == item.bytes) {
        walk.at += item.bytes.size();
        return true;
    }
    std::string what = "expected the prompt " + Quoted(walk, item.bytes) + ", ";
    HintAtEncoding(walk, got);
    Fail(walk, what + (got.empty() ? NothingFor(walk) : "got " + Quoted(walk, got)),
         "prompt " + std::to_string(item.id),
         "the prompt " + Quoted(walk, item.bytes) + " not as the lock writes it");
    return false;
}

// Checks in order that a whole line came, that its text is right and that its time is right, so a
// wrong line is never reported as late. The position moves on only when all three hold.
bool CompareLine(Walk& walk, const DialogueItem& item) {
    const std::string& out = walk.run.output;
    const std::string text = Quoted(walk, item.bytes);
    const std::string expected =
        "expected " + text + " at " + Seconds(static_cast<double>(item.at));
    std::size_t end = out.find('\n', walk.at);
    walk.verdict.expectedAt = static_cast<double>(item.at);
    walk.verdict.at = walk.verdict.expectedAt;
    // A line counts only once its newline has come: the right text without one is still reported
    // as missing, with what there was of it.
    if (end == std::string::npos) {
        std::string rest = out.substr(walk.at);
        HintAtEncoding(walk, rest);
        Fail(walk,
             expected + ", " + (rest.empty() ? NothingFor(walk) : "got " + Quoted(walk, rest)),
             "missing " + std::to_string(item.id), text + " missing");
        return false;
    }
    std::string got = out.substr(walk.at, end - walk.at);
    // Without the prompts, whatever stands before the line on its row is
    // the program's own prompts.
    bool same = walk.how.prompts ? got == item.bytes
                                 : got.size() >= item.bytes.size() &&
                                       got.compare(got.size() - item.bytes.size(),
                                                   item.bytes.size(), item.bytes) == 0;
    if (!same) {
        // The arrival time is that of the newline, the byte that completes the line.
        walk.verdict.gotAt = walk.run.came[end];
        HintAtEncoding(walk, got);
        Fail(walk, expected + ", got " + Quoted(walk, got), "line " + std::to_string(item.id),
             "another line for " + text);
        return false;
    }
    double came = walk.run.came[end];
    double due = static_cast<double>(item.at);
    // One millisecond early is let through for the clock's rounding. Due at 3000 with a tolerance
    // of 200, anything from 2999 to 3200 passes, both ends included.
    if (came < due - 1 || came > due + static_cast<double>(walk.how.toleranceMs)) {
        walk.verdict.gotAt = came;
        std::string when = came < due ? "early" : "late";
        Fail(walk, expected + ", got it " + HowLate(came, due, walk.how.toleranceMs),
             when + " " + std::to_string(item.id), text + " " + when);
        return false;
    }
    Remember(walk.verdict.actualBefore,
             Shown(got, walk.how.encoding) + "   (" + Seconds(came) + ")");
    // Steps over the newline too, so the next item starts on a fresh row.
    walk.at = end + 1;
    // Alike: nothing of this line marks the difference.
    walk.verdict.expectedAt = -1;
    walk.verdict.at = -1;
    return true;
}

} // namespace

std::string Seconds(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", ms / 1000.0);
    return text;
}

// Converts as far as iconv gets, puts '?' for the byte it stopped at and goes on after it, so one
// bad byte does not lose the rest.
std::string Reencoded(const std::string& bytes, const char* from, const char* to) {
    // iconv_open takes the target encoding first, the reverse of this function's order.
    iconv_t converter = iconv_open(to, from);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv's own mark of failure
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return bytes;
    }
    std::string in = bytes;
    // Three bytes out for each byte in, and some spare: 10 bytes get room for 46.
    std::string out(in.size() * 3 + 16, '\0');
    char* source = in.data();
    std::size_t sourceLeft = in.size();
    char* target = out.data();
    std::size_t targetLeft = out.size();
    // iconv moves both pointers and both counts itself, so after a failure they stand at the
    // offending byte.
    while (sourceLeft > 0 && iconv(converter, &source, &sourceLeft, &target, &targetLeft) ==
                                 static_cast<std::size_t>(-1)) {
        if (targetLeft == 0) {
            break;
        }
        *target++ = '?';
        --targetLeft;
        ++source;
        --sourceLeft;
    }
    iconv_close(converter);
    // What was left unfilled is cut off, or the result would end in null bytes.
    out.resize(out.size() - targetLeft);
    return out;
}

// Reads each lead byte for how many continuation bytes must follow, with 4 standing for a byte
// that cannot lead, then checks that each has 10 as its top bits.
bool IsUtf8(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        auto lead = static_cast<unsigned char>(bytes[at]);
        std::size_t more = lead < 0x80   ? 0
                           : lead < 0xc2 ? 4 // a continuation, or an overlong lead
                           : lead < 0xe0 ? 1
                           : lead < 0xf0 ? 2
                           : lead < 0xf5 ? 3
                                         : 4;
        // A lead that needs two more bytes with only two left, itself included, is cut short: 2 <=
        // 2 fails.
        if (more == 4 || bytes.size() - at <= more) {
            return false;
        }
        for (std::size_t i = 1; i <= more; ++i) {
            if ((static_cast<unsigned char>(bytes[at + i]) & 0xc0) != 0x80) {
                return false;
            }
        }
        at += more + 1;
    }
    return true;
}

std::string Shown(const std::string& bytes, TextEncoding encoding) {
    return Escaped(encoding == TextEncoding::Utf8 ? bytes : Reencoded(bytes, "CP949", "UTF-8"));
}

// Stops at the first difference, since after it the position in the output no longer lines up with
// the items. A run that did not start or that flooded is judged before any byte is compared.
Verdict Compare(const Reference& reference, const ProgramRun& run, const Comparison& how) {
    Walk walk{reference, run, how};
    if (!run.started) {
        Fail(walk, "the program could not be started: " + run.startError, "start",
             "the program could not be started");
        return walk.verdict;
    }
    if (!run.flooded.empty()) {
        Fail(walk,
             "the program wrote more than " + std::to_string(run.floodBound) + " bytes on its " +
                 run.flooded + " by " + Seconds(run.floodedAt),
             "flood", "a flood on its " + run.flooded);
        walk.verdict.at = run.floodedAt;
        return walk.verdict;
    }
    for (const DialogueItem& item : reference.items) {
        // With prompts off they are not looked for; CompareLine then allows for other text before
        // a line on its row.
        if (!item.line && !how.prompts) {
            continue;
        }
        bool same = item.line ? CompareLine(walk, item) : ComparePrompt(walk, item);
        if (!same) {
            return walk.verdict;
        }
        // Added only after the line matched, so both sides' lists hold the same lines, step by
        // step.
        if (item.line) {
            Remember(walk.verdict.expectedBefore, Shown(item.bytes, how.encoding) + "   (" +
                                                      Seconds(static_cast<double>(item.at)) + ")");
        }
    }
    // Anything more before the end is not the lock's.
    std::string rest = run.output.substr(walk.at);
    if (!how.prompts) {
        // Prompts of its own may stand after the last line.
        rest = rest.find('\n') == std::string::npos ? "" : rest;
    }
    if (!rest.empty()) {
        HintAtEncoding(walk, rest);
        // The time of the first byte beyond what was matched.
        walk.verdict.at = run.came[walk.at];
        Fail(walk,
             "expected nothing more before the end at " +
                 Seconds(static_cast<double>(reference.end)) + ", got " +
                 Quoted(walk, rest.substr(0, 80)) + " at " + Seconds(run.came[walk.at]),
             "extra", "more than the lock writes");
    } else if (run.stoppedReading) {
        walk.verdict.at = run.stoppedReadingAt;
        Fail(walk, NothingFor(walk), "stopped reading", "the program stopped reading its input");
    } else if (run.ended) {
        // All the expected output came, yet ending early still fails, even with exit status 0: the
        // program has to last until the scenario's end.
        walk.verdict.at = run.endedAt;
        Fail(walk,
             NothingFor(walk) + ", before the scenario's end at " +
                 Seconds(static_cast<double>(reference.end)),
             "ended", "the program ended before the scenario");
    }
    // No call to Fail was made on the way if the run matched, so the verdict still has its initial
    // pass.
    return walk.verdict;
}
