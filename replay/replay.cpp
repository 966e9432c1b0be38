// doorlock-replay: a scenario of typed values and waits, run on a virtual
// clock and answered at once, with the lock's own controller.
#include "core/core.h"
#include "timers/timers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Scenario
// ---------------------------------------------------------------------------

std::vector<std::string> Tokens(const std::string& line) {
    // Splits at console blanks and keeps the order; a line that is empty or all blanks gives no
    // tokens.
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsConsoleBlank(line[at])) {
            ++at;
        }
        std::size_t end = at;
        while (end < line.size() && !IsConsoleBlank(line[end])) {
            ++end;
        }
        // Trailing blanks leave end equal to at, and no empty token is added for them.
        if (end > at) {
            tokens.push_back(line.substr(at, end - at));
        }
        at = end;
    }
    return tokens;
}

// The whole token has to be the number: for "5s" from_chars reads 5 but stops before the s, so the
// token is refused.
bool ParseWait(const std::string& token, Tick& ms, std::string& error) {
    std::from_chars_result parsed = std::from_chars(token.data(), token.data() + token.size(), ms);
    if (parsed.ec == std::errc() && parsed.ptr == token.data() + token.size() && ms >= 0) {
        return true;
    }
    // The test above has already failed, so a complete parse here can only mean a value below
    // zero.
    bool negative = parsed.ec == std::errc() && parsed.ptr == token.data() + token.size();
    error = negative ? "negative wait '" + token + "'"
                     : "'" + token + "' is not a number of milliseconds";
    return false;
}

// Values pass to the console as typed, so it ignores what it would ignore;
// `wait N` and the number after it must stand on one line.
bool ParseScenario(const std::string& text, std::vector<TimedInput>& steps, std::string& error) {
    // Each step is the text to type and the time that passes after it. The line "1 2 wait 500 3"
    // gives two steps: "1 2\n" with 500 ms, then "3\n" with 0 ms.
    std::istringstream lines(text);
    std::string line;
    // Blank and comment lines count too, so the number in a message matches the line in the
    // scenario.
    for (int number = 1; std::getline(lines, line); ++number) {
        // Without a # find gives npos, and min then keeps the whole line.
        line.resize(std::min(line.size(), line.find('#')));
        std::vector<std::string> tokens = Tokens(line);
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i] != "wait") {
                // A value opens a new step only after a wait above zero. Until then values collect
                // in the same step, even across lines, and `wait 0` does not split them.
                if (steps.empty() || steps.back().waitMs > 0) {
                    steps.push_back({});
                }
                // The last token of a line ends in a newline, the others in a space; the code for
                // a wait below relies on that space to spot a value still open.
                steps.back().typed += tokens[i] + (i + 1 < tokens.size() ? " " : "\n");
                continue;
            }
            Tick ms = 0;
            if (i + 1 == tokens.size()) {
                error =
                    "line " + std::to_string(number) + ": 'wait' needs a number of milliseconds";
                return false;
            }
            // The increment consumes the number, so the loop does not take it for a typed value.
            if (!ParseWait(tokens[++i], ms, error)) {
                error.insert(0, "line " + std::to_string(number) + ": ");
                return false;
            }
            // A scenario that opens with a wait gets a step with nothing typed, to carry the time.
            if (steps.empty()) {
                steps.push_back({});
            }
            // A value's token ends before the time passes.
            if (!steps.back().typed.empty() && steps.back().typed.back() == ' ') {
                steps.back().typed.back() = '\n';
            }
            // Waits in a row add up: `wait 100 wait 200` leaves 300 ms on one step.
            steps.back().waitMs += ms;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Transcript
// ---------------------------------------------------------------------------

TextEncoding Encoding = TextEncoding::Cp949;

// Reads the alarm flags, so it has to be called while the alarm cycle still has them raised. If
// several are up, the first in this order names the line; with none up the result is null and the
// line gets no bracket.
const char* FiringCountdown() {
    if (AlarmCS) {
        return "auto-lock";
    }
    if (AlarmNB) {
        return "number entry";
    }
    if (AlarmCvr) {
        return "cover";
    }
    return AlarmPW ? "registration" : nullptr;
}

// "3.000 [auto-lock] 잠금장치 잠김": virtual seconds, the countdown whose
// alarm cycle wrote the line if one did, and the line.
void TranscriptLine(TextId id) {
    Tick now = Now();
    char stamp[32];
    // The remainder is padded to three digits: 12345 ms gives "12.345 " and 5 ms gives "0.005 ".
    std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(now / 1000),
                  static_cast<long long>(now % 1000));
    std::string line = stamp;
    if (const char* countdown = FiringCountdown()) {
        line += std::string("[") + countdown + "] ";
    }
    line += std::string(ConsoleText(id, Encoding)) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

// Stands in as the sink's writer for a transcript, so the prompts and echoes the console writes do
// not mix with the lines from TranscriptLine.
void Discard(const char*, std::size_t) {}

// Reports success without flushing: transcript lines go through stdio, which main flushes once at
// the end.
bool Nothing() {
    return true;
}

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

void PrintHelp() {
    std::fputs("Usage: doorlock-replay [OPTION]... [FILE]\n"
               "Replays a door lock scenario on a virtual clock and prints what the lock did,\n"
               "at once, whatever time the scenario lets pass.\n"
               "\n"
               "The scenario (FILE, or standard input when FILE is - or missing) holds the\n"
               "values doorlock reads, in the order of its prompts, and:\n"
               "  wait N    N milliseconds pass before the next value is read; countdowns\n"
               "            that fall due meanwhile act at their own instant\n"
               "  # ...     a comment, to the end of the line\n"
               "\n"
               "Options:\n"
               "      --dialogue      write exactly the bytes doorlock would write, prompts\n"
               "                      included, instead of the transcript\n"
               "      --encoding=ENC  cp949 or utf-8, as for doorlock\n"
               "      --help          show this help and exit\n"
               "      --version       show the version and exit\n"
               "\n"
               "The transcript has a line for each indication: virtual seconds, the\n"
               "countdown whose expiry wrote it in brackets if one did, and the line.\n"
               "\n"
               "Exit status: 0 when the scenario has run out, 2 for a bad command line or a\n"
               "bad scenario.\n",
               stdout);
}

// Takes in the whole input before anything runs, so standard input must reach its end before the
// replay starts.
bool ReadScenario(std::string_view file, std::string& text) {
    if (file.empty() || file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream in{std::string(file), std::ios::binary};
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A failed open sets failbit, so neither test holds and the result is false. An empty file
    // still counts as read, and gives a scenario without steps.
    return in.good() || in.eof();
}

// Returns the exit status as well as printing, so main can report and leave in one statement.
int Fail(const std::string& error) {
    std::fprintf(stderr, "doorlock-replay: %s\n", error.c_str());
    return 2;
}

} // namespace

// Everything that can be refused is dealt with first: the command line, reading the file, parsing
// it. Only then is the controller reset and the run set up, so a bad line anywhere in the scenario
// means that no part of it is played.
int main(int argc, char** argv) {
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(argc, argv, {"--dialogue"}, 1, line, error)) {
        ReportUsageError("doorlock-replay", error);
        return 2;
    }
    if (line.help) {
        PrintHelp();
        return 0;
    }
    if (line.version) {
        std::printf("doorlock-replay %s\n", DOORLOCK_VERSION);
        return 0;
    }
    std::string_view file = line.operands.empty() ? "-" : line.operands[0];
    std::string text;
    if (!ReadScenario(file, text)) {
        return Fail("cannot read '" + std::string(file) + "'");
    }
    std::vector<TimedInput> scenario;
    if (!ParseScenario(text, scenario, error)) {
        return Fail(std::string(file == "-" ? "standard input" : file) + ": " + error);
    }

    ControllerReset();
    Encoding = DialogueEncoding(line);
    UseTextEncoding(Encoding);
    // --dialogue is the one flag handed to ParseCommandLine above, so a list that is not empty
    // means it was given.
    bool dialogue = !line.flags.empty();
    UseOutputSink(dialogue ? StdoutSink() : OutputSink{Discard, Nothing, TranscriptLine});
    // The clock is set before the timers start and before any input is read, so the stamps count
    // from 0.000.
    ManualClockSet(0);
    TimersStart(ControlCycle, TickSource::Manual);
    UseTimedInput(std::move(scenario));
    RunConsole(TimedInputSource);
    // When the input ends, countdowns may still be counting. Draining lets them expire on the
    // virtual clock and write their lines; stopping the timers first would lose those lines.
    TimersDrain();
    TimersStop();
    // Comes after the drain, which may still write to stdout.
    std::fflush(stdout);
    return 0;
}
