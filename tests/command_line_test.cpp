// SPDX-License-Identifier: GPL-3.0-or-later
// The program's options, and the encoding it writes in.
#include "program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

namespace {

const std::string kSetupUtf8 = "숫자키 입력 : ";

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    RunResult help = RunToEnd(DOORLOCK_BINARY, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: doorlock [OPTION]...\n", 0), 0u);
    for (const char* topic :
         {"--encoding=ENC", "cp949", "utf-8", "When the input ends", "Exit status"}) {
        EXPECT_NE(help.out.find(topic), std::string::npos) << topic;
    }
    EXPECT_EQ(help.err, "");

    RunResult version = RunToEnd(DOORLOCK_BINARY, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
}

// As GNU programs give it: the name and version, then the copyright, the
// licence and that there is no warranty.
TEST(CommandLine, VersionIsInTheGnuForm) {
    const std::pair<std::string, std::string> programs[] = {
        {"doorlock", DOORLOCK_BINARY},
        {"doorlock-replay", DOORLOCK_REPLAY_BINARY},
        {"doorlock-check", DOORLOCK_CHECK_BINARY},
        {"doorlock-explore", DOORLOCK_EXPLORE_BINARY},
    };
    for (const auto& [name, binary] : programs) {
        RunResult version = RunToEnd(binary, {"--version"});
        EXPECT_EQ(version.status, 0) << name;
        EXPECT_EQ(version.out,
                  name + " " DOORLOCK_VERSION "\n"
                         "Copyright (C) 2026 the doorlock developers.\n"
                         "License GPLv3+: GNU GPL version 3 or later "
                         "<https://gnu.org/licenses/gpl.html>.\n"
                         "This is free software: you are free to change and redistribute it.\n"
                         "There is NO WARRANTY, to the extent permitted by law.\n");
        EXPECT_EQ(version.err, "") << name;
    }
}

TEST(CommandLine, HelpShowsEveryTextInTheChosenEncoding) {
    RunResult help = RunToEnd(DOORLOCK_BINARY, {"--help", "--encoding=cp949"});
    for (const char* text :
         {"숫자키 입력 : ", "커버상태인식(1열림,0닫힘,-1무시) : ", "잠금장치 잠김", "잠금장치 열림",
          "경고음1", "경고음2", "경고음3", "백라이트 켜짐", "백라이트 꺼짐"}) {
        EXPECT_NE(help.out.find(Cp949(text)), std::string::npos) << text;
    }
    RunResult utf8 = RunToEnd(DOORLOCK_BINARY, {"--encoding", "utf-8", "--help"});
    EXPECT_NE(utf8.out.find("열쇠인식(1개방,-1무시) : "), std::string::npos);
}

struct BadLine {
    std::vector<std::string> args;
    std::string message; // the first line on standard error, after the name
};

// Each bad command line says what is wrong, then the hint, and does nothing.
TEST(CommandLine, EachBadCommandLineSaysWhatIsWrong) {
    const BadLine common[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"-h"}, "invalid option -- 'h'"},
        {{"--encoding=latin1"}, "invalid --encoding 'latin1' (cp949 or utf-8)"},
        {{"--encoding"}, "option '--encoding' requires an argument"},
        {{"--encoding="}, "invalid --encoding '' (cp949 or utf-8)"},
        {{"--help=yes"}, "option '--help' doesn't allow an argument"},
        {{"--version=1"}, "option '--version' doesn't allow an argument"},
        {{"--vcd"}, "option '--vcd' requires an argument"},
    };
    const BadLine doorlock[] = {
        {{"script.txt"}, "unexpected argument 'script.txt'"},
        {{"--", "extra"}, "unexpected argument 'extra'"},
        {{"--dialogue"}, "unrecognized option '--dialogue'"},
        {{"--svg=x.svg"}, "unrecognized option '--svg=x.svg'"},
        {{"--vcd=-"}, "--vcd needs a file: standard output holds the dialogue"},
    };
    const BadLine replay[] = {
        {{"a", "b"}, "unexpected argument 'b'"},
        {{"--plain"}, "unrecognized option '--plain'"},
        {{"--vcd=-", "--svg=-"}, "--vcd - and --svg - cannot both write to standard output"},
        {{"--dialogue", "--svg=-"}, "--svg - cannot share standard output with --dialogue"},
        {{"--vcd=-", "--dialogue"}, "--vcd - cannot share standard output with --dialogue"},
    };
    auto check = [](const std::string& binary, const std::string& name, const BadLine& bad) {
        RunResult run = RunToEnd(binary, bad.args, "1\n");
        EXPECT_EQ(run.status, 2) << bad.args[0];
        EXPECT_EQ(run.out, "") << bad.args[0];
        EXPECT_EQ(run.err, name + ": " + bad.message + "\nTry '" + name +
                               " --help' for more information.\n");
    };
    for (const BadLine& bad : common) {
        check(DOORLOCK_BINARY, "doorlock", bad);
        check(DOORLOCK_REPLAY_BINARY, "doorlock-replay", bad);
    }
    for (const BadLine& bad : doorlock) {
        check(DOORLOCK_BINARY, "doorlock", bad);
    }
    for (const BadLine& bad : replay) {
        check(DOORLOCK_REPLAY_BINARY, "doorlock-replay", bad);
    }
    const BadLine checker[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"--list=1"}, "option '--list' doesn't allow an argument"},
        {{"--encoding=latin1", "x"}, "invalid --encoding 'latin1' (cp949 or utf-8)"},
        {{"--random", "-1", "x"}, "invalid --random '-1' (a whole number from 0 to 100000)"},
        {{"--seed=4294967296", "x"},
         "invalid --seed '4294967296' (a whole number from 0 to 4294967295)"},
        {{"--keep"}, "option '--keep' requires an argument"},
        {{"--plain", "x"}, "unrecognized option '--plain'"},
    };
    for (const BadLine& bad : checker) {
        check(DOORLOCK_CHECK_BINARY, "doorlock-check", bad);
    }
    const BadLine explorer[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"extra"}, "unexpected argument 'extra'"},
        {{"--encoding=latin1"}, "invalid --encoding 'latin1' (cp949 or utf-8)"},
        {{"--depth=x"}, "invalid --depth 'x' (a whole number from 0 to 1000000000)"},
        {{"--depth=1000000001"},
         "invalid --depth '1000000001' (a whole number from 0 to 1000000000)"},
        {{"--states=-1"}, "invalid --states '-1' (a whole number from 0 to 1000000000)"},
        {{"--margin=0"}, "invalid --margin '0' (a whole number from 1 to 1000000000)"},
        {{"--svg"}, "option '--svg' requires an argument"},
        {{"--lock-view=1"}, "option '--lock-view' doesn't allow an argument"},
        {{"--plain"}, "unrecognized option '--plain'"},
    };
    for (const BadLine& bad : explorer) {
        check(DOORLOCK_EXPLORE_BINARY, "doorlock-explore", bad);
    }
}

// doorlock-check's options end at PROGRAM: what follows is PROGRAM's own.
TEST(CommandLine, TheCheckersOptionsEndAtItsProgram) {
    RunResult listed = RunToEnd(DOORLOCK_CHECK_BINARY, {"--list", "lock", "--bogus"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("auto-lock"), std::string::npos);
}

struct HelpOf {
    std::string name;
    std::string binary;
};
const HelpOf kHelps[] = {
    {"doorlock", DOORLOCK_BINARY},
    {"doorlock-replay", DOORLOCK_REPLAY_BINARY},
    {"doorlock-check", DOORLOCK_CHECK_BINARY},
    {"doorlock-explore", DOORLOCK_EXPLORE_BINARY},
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Columns as a terminal shows UTF-8: a character from U+1100 on (the
// Korean syllables) takes two.
std::size_t Columns(const std::string& utf8) {
    std::size_t columns = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        auto lead = static_cast<unsigned char>(utf8[at]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        unsigned code = length == 1 ? lead : lead & (0x3fu >> (length - 1));
        for (std::size_t i = 1; i < length && at + i < utf8.size(); ++i) {
            code = code << 6 | (static_cast<unsigned char>(utf8[at + i]) & 0x3fu);
        }
        columns += code >= 0x1100 ? 2 : 1;
        at += length;
    }
    return columns;
}

TEST(CommandLine, EveryHelpLineFitsIn79Columns) {
    EXPECT_EQ(Columns("ab"), 2u);
    EXPECT_EQ(Columns("숫자키 입력 : "), 14u);
    for (const HelpOf& help : kHelps) {
        for (const char* encoding : {"--encoding=utf-8", "--encoding=cp949"}) {
            std::string text = RunToEnd(help.binary, {"--help", encoding}).out;
            ASSERT_FALSE(text.empty()) << help.name;
            for (const std::string& line : Lines(text)) {
                // Code page 949 takes a byte a column.
                std::size_t columns = encoding[11] == 'u' ? Columns(line) : line.size();
                EXPECT_LE(columns, 79u) << help.name << " " << encoding << ": " << line;
            }
        }
    }
}

// Each table of the help (the prompts, the indications, the options, the
// exit statuses) keeps its right-hand texts in one column: a row's text
// after its left part and two spaces or more, a text's later lines, and a
// text below a left part too long to share its line.
TEST(CommandLine, EachHelpTableKeepsItsColumn) {
    for (const HelpOf& help : kHelps) {
        std::string text = RunToEnd(help.binary, {"--help", "--encoding=utf-8"}).out;
        std::vector<std::size_t> starts; // of the table being read
        int tables = 0;
        auto endTable = [&](const std::string& where) {
            for (std::size_t start : starts) {
                EXPECT_EQ(start, starts.front()) << help.name << ", the table before: " << where;
            }
            tables += starts.size() > 1 ? 1 : 0;
            starts.clear();
        };
        for (const std::string& line : Lines(text)) {
            std::size_t first = line.find_first_not_of(' ');
            if (line.rfind("  ", 0) != 0 || first == std::string::npos) {
                endTable(line);
                continue;
            }
            if (first > 6) {
                starts.push_back(first); // a later line, or a text below its left part
                continue;
            }
            // An option's words stand two blanks after it, or on the line below:
            // one blank would join them to it, for help2man too.
            std::size_t afterOption = line.find(' ', first);
            EXPECT_FALSE(line.rfind("      --", 0) == 0 && afterOption != std::string::npos &&
                         line.compare(afterOption, 2, "  ") != 0)
                << help.name << ": " << line;
            std::size_t gap = line.find("  ", first);
            if (gap != std::string::npos) {
                starts.push_back(line.find_first_not_of(' ', gap));
            }
        }
        endTable("the end");
        EXPECT_GE(tables, 2) << help.name;
    }
}

// The options a document names, each with the program it is for: an option
// on a command line in code (`doorlock-replay --svg FILE`) is for that
// program, one standing alone in code (`--plain`) for the program its
// section's heading names, else the first one its section names. A section
// begins at a "# " or "## " heading. Other commands' options (`cmake
// --install`) are not looked at.
std::vector<std::pair<std::string, std::string>> DocumentOptions(const std::string& document) {
    auto program = [](std::string token) {
        token = token.substr(token.find_last_of('/') + 1);
        for (const HelpOf& help : kHelps) {
            if (token == help.name) {
                return token;
            }
        }
        return std::string();
    };
    auto words = [](const std::string& text) {
        std::vector<std::string> found;
        std::size_t at = 0;
        while ((at = text.find_first_not_of(" \t`*(),;:.", at)) != std::string::npos) {
            std::size_t end = text.find_first_of(" \t`*(),;:", at);
            end = end == std::string::npos ? text.size() : end;
            found.push_back(text.substr(at, end - at));
            at = end;
        }
        return found;
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    bool fenced = false;
    for (const std::string& line : Lines(document)) {
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
        } else if ((line.rfind("## ", 0) == 0 || line.rfind("# ", 0) == 0) && !fenced) {
            sections.push_back({line, {}});
        } else if (!sections.empty() && !fenced) {
            sections.back().second.push_back(line);
        }
    }
    std::vector<std::pair<std::string, std::string>> options;
    for (const auto& [heading, body] : sections) {
        std::string own;
        for (const std::string& word : words(heading)) {
            own = own.empty() ? program(word) : own;
        }
        // The pieces of code: the lines of an indented block, and `spans`,
        // which may run across a line's end.
        std::vector<std::string> codes;
        std::string prose;
        for (const std::string& line : body) {
            if (line.rfind("    ", 0) == 0) {
                codes.push_back(line);
            } else {
                prose += line + " ";
            }
        }
        for (std::size_t at = prose.find('`'); at != std::string::npos;) {
            std::size_t end = prose.find('`', at + 1);
            if (end == std::string::npos) {
                break;
            }
            codes.push_back(prose.substr(at + 1, end - at - 1));
            at = prose.find('`', end + 1);
        }
        for (const std::string& code : codes) {
            for (const std::string& word : words(code)) {
                own = own.empty() ? program(word) : own;
            }
        }
        for (const std::string& code : codes) {
            std::vector<std::string> tokens = words(code);
            std::string owner = !tokens.empty() && tokens[0].rfind("--", 0) == 0 ? own : "";
            for (const std::string& token : tokens) {
                if (!program(token).empty()) {
                    owner = program(token);
                } else if (token.size() > 2 && token.rfind("--", 0) == 0 && !owner.empty()) {
                    options.emplace_back(owner, token.substr(0, token.find_first_of("=[", 2)));
                }
            }
        }
    }
    return options;
}

// The README and every document of docs/.
std::vector<std::string> Documents() {
    std::vector<std::string> paths = {DOORLOCK_SOURCE_DIR "/README.md"};
    for (const auto& entry : std::filesystem::directory_iterator(DOORLOCK_SOURCE_DIR "/docs")) {
        if (entry.path().extension() == ".md") {
            paths.push_back(entry.path().string());
        }
    }
    std::sort(paths.begin() + 1, paths.end());
    return paths;
}

TEST(CommandLine, EveryOptionTheDocumentsNameIsInItsProgramsHelp) {
    std::vector<std::tuple<std::string, std::string, std::string>> options;
    for (const std::string& path : Documents()) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream document;
        document << in.rdbuf();
        for (const auto& [name, option] : DocumentOptions(document.str())) {
            options.emplace_back(path.substr(path.rfind('/') + 1), name, option);
        }
    }
    std::set<std::string> programs;
    for (const auto& [file, name, option] : options) {
        programs.insert(name);
        std::string binary;
        for (const HelpOf& help : kHelps) {
            binary = help.name == name ? help.binary : binary;
        }
        std::string help = RunToEnd(binary, {"--help", "--encoding=utf-8"}).out;
        // As an option row shows it: `--name`, then `=`, `[`, a blank or the end.
        std::size_t at = help.find("  " + option);
        char after = at == std::string::npos || at + 2 + option.size() >= help.size()
                         ? '\n'
                         : help[at + 2 + option.size()];
        EXPECT_TRUE(at != std::string::npos && std::strchr("=[ \n", after) != nullptr)
            << file << " names " << option << " for " << name << ", its --help does not";
    }
    // The documents do name options of all four, and these among them.
    EXPECT_EQ(programs.size(), 4u);
    for (const auto& named :
         std::vector<std::pair<std::string, std::string>>{{"doorlock", "--panel"},
                                                          {"doorlock", "--plain"},
                                                          {"doorlock", "--vcd"},
                                                          {"doorlock-replay", "--svg"},
                                                          {"doorlock-check", "--tolerance"},
                                                          {"doorlock-explore", "--margin"}}) {
        EXPECT_TRUE(std::any_of(options.begin(), options.end(), [&](const auto& found) {
            return std::get<1>(found) == named.first && std::get<2>(found) == named.second;
        })) << named.second;
    }
}

// Help is for people, who read it in their locale's encoding, also through
// a pager or grep; the dialogue to a pipe is code page 949 always.
TEST(CommandLine, TheHelpFollowsTheLocaleIntoAPipe) {
    const std::pair<const char*, bool> cases[] = {
        {"LC_ALL=C.UTF-8", true},
        {"LC_ALL=C", false},
    };
    for (const auto& [locale, utf8] : cases) {
        ProgramOptions options;
        options.args = {"--help"};
        options.setEnv = {locale};
        RunResult help = RunWith(DOORLOCK_BINARY, options, "");
        EXPECT_NE(help.out.find(utf8 ? kSetupUtf8 : Cp949(kSetupUtf8)), std::string::npos)
            << locale;
        options.args = {"--help", utf8 ? "--encoding=cp949" : "--encoding=utf-8"};
        help = RunWith(DOORLOCK_BINARY, options, "");
        EXPECT_NE(help.out.find(utf8 ? Cp949(kSetupUtf8) : kSetupUtf8), std::string::npos)
            << locale << " forced";
    }
}

// A countdown's period in the help, "3 s" or "2.5 s", as "N s"; and the
// explorer's default margin, taken from the periods, as "N".
std::string PeriodsAsN(const std::string& text) {
    static const std::regex kPeriod("\\b[0-9]+(\\.[0-9]+)? s\\b");
    static const std::regex kMargin("(greatest common divisor, )[0-9]+\\)");
    return std::regex_replace(std::regex_replace(text, kPeriod, "N s"), kMargin, "$1N)");
}

// The help says what tests/help/PROGRAM.txt says, every sentence and every
// row in its place (the countdowns' periods aside, which the next test
// takes from the running lock). A change meant to the help is made there
// too.
TEST(CommandLine, TheHelpIsAsWritten) {
    for (const HelpOf& help : {kHelps[0], kHelps[1], kHelps[3]}) {
        std::ifstream in(DOORLOCK_SOURCE_DIR "/tests/help/" + help.name + ".txt", std::ios::binary);
        std::stringstream written;
        written << in.rdbuf();
        ASSERT_FALSE(written.str().empty()) << help.name;
        std::vector<std::string> expected = Lines(PeriodsAsN(written.str()));
        std::vector<std::string> got =
            Lines(PeriodsAsN(RunToEnd(help.binary, {"--help", "--encoding=utf-8"}).out));
        for (std::size_t line = 0; line < std::max(expected.size(), got.size()); ++line) {
            std::string want = line < expected.size() ? expected[line] : "(nothing)";
            std::string have = line < got.size() ? got[line] : "(nothing)";
            ASSERT_EQ(have, want) << help.name << " --help, line " << line + 1;
        }
    }
}

// The periods the help gives are the lock's own, as the replay shows them:
// a start at a known instant, and the countdown's line in its transcript.
TEST(CommandLine, TheHelpGivesTheCountdownsPeriods) {
    const std::string scenario = "1\n"             // registration starts at 0
                                 "wait 30000\n"    // and times out
                                 "1 2 3 4\n"       // registered at 30 s
                                 "0 -1 -1 -1 -1\n" // door closed at 30 s
                                 "wait 30000\n"    //
                                 "-1 -1 -1 5 -1\n" // a digit at 60 s
                                 "wait 30000\n"    //
                                 "-1 -1 -1 -1 1\n" // the cover opened at 90 s
                                 "wait 30000\n";
    RunResult replay = RunToEnd(DOORLOCK_REPLAY_BINARY, {"--encoding=utf-8"}, scenario);
    ASSERT_EQ(replay.status, 0) << replay.err;
    // "10.000 [registration] 경고음3": the instant of the countdown's first line.
    auto period = [&](const std::string& label, long long startedMs) {
        std::size_t at = replay.out.find(" [" + label + "] ");
        std::size_t begin = replay.out.rfind('\n', at);
        begin = begin == std::string::npos ? 0 : begin + 1;
        std::string stamp = at == std::string::npos ? "" : replay.out.substr(begin, at - begin);
        stamp.erase(std::remove(stamp.begin(), stamp.end(), '.'), stamp.end());
        long long ms = stamp.empty() ? -1 : std::stoll(stamp) - startedMs;
        std::string seconds = std::to_string(ms / 1000);
        if (ms % 1000 != 0) {
            std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
            seconds += "." + fraction.substr(0, fraction.find_last_not_of('0') + 1);
        }
        return seconds + " s";
    };
    std::string autoLock = period("auto-lock", 30000);
    std::string entry = period("number entry", 60000);
    std::string cover = period("cover", 90000);
    std::string registration = period("registration", 0);
    // Periods that differ are joined by "or", each once.
    auto either = [](std::vector<std::string> periods) {
        std::string said;
        for (std::size_t i = 0; i < periods.size(); ++i) {
            if (std::find(periods.begin(), periods.begin() + i, periods[i]) ==
                periods.begin() + i) {
                said += (said.empty() ? "" : " or ") + periods[i];
            }
        }
        return said;
    };
    std::string help = RunToEnd(DOORLOCK_BINARY, {"--help", "--encoding=utf-8"}).out;
    for (const std::string& said :
         {"lock button, or " + autoLock + " after the door closed",
          "alert tone 3: " + either({entry, registration}) +
              " passed during code or password entry",
          "cover closed, or " + either({cover, entry, registration}) + " timeout"}) {
        EXPECT_NE(help.find(said), std::string::npos) << said << "\n" << replay.out;
    }
}

// The explorer's default margin, as its help gives it, is the one its
// search takes.
TEST(CommandLine, TheExplorersHelpGivesItsDefaultMargin) {
    RunResult run = RunToEnd(DOORLOCK_EXPLORE_BINARY, {"--depth=0"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::smatch margin;
    ASSERT_TRUE(std::regex_search(run.out, margin, std::regex("\nregions of: ([0-9]+) ms\n")))
        << run.out;
    std::string help = RunToEnd(DOORLOCK_EXPLORE_BINARY, {"--help"}).out;
    std::string squeezed = std::regex_replace(help, std::regex("\\s+"), " ");
    EXPECT_NE(squeezed.find("greatest common divisor, " + margin[1].str() + ")"), std::string::npos)
        << help;
}

// The help is its text alone: it ends with its own last line.
TEST(CommandLine, HelpEndsWithItsLastLine) {
    const std::pair<std::string, std::string> programs[] = {
        {DOORLOCK_BINARY, "the program dies of the signal itself.\n"},
        {DOORLOCK_REPLAY_BINARY, "the program dies of the signal itself.\n"},
        {DOORLOCK_EXPLORE_BINARY, "       --states or --time-limit cut the search short\n"},
    };
    for (const auto& [binary, last] : programs) {
        RunResult help = RunToEnd(binary, {"--help"});
        ASSERT_GE(help.out.size(), last.size()) << binary;
        EXPECT_EQ(help.out.substr(help.out.size() - last.size()), last) << binary;
        EXPECT_EQ(help.out.find('\0'), std::string::npos) << binary;
    }
}

TEST(CommandLine, APipeGetsCodePage949WhateverTheLocale) {
    for (const char* locale : {"LC_ALL=C.UTF-8", "LC_ALL=C"}) {
        ProgramOptions options;
        options.setEnv = {locale};
        Program program(DOORLOCK_BINARY, options);
        program.CloseInput();
        program.ReadToEnd(std::chrono::seconds(20));
        EXPECT_EQ(program.Wait(std::chrono::seconds(10)), 0);
        EXPECT_EQ(program.output, Cp949(kSetupUtf8)) << locale;
    }
}

TEST(CommandLine, AForcedEncodingHoldsEverywhere) {
    EXPECT_EQ(RunToEnd(DOORLOCK_BINARY, {"--encoding=utf-8"}, "1 2 3 4").out,
              kSetupUtf8 + "백라이트 켜짐\n" + kSetupUtf8 + "백라이트 켜짐\n" + kSetupUtf8 +
                  "백라이트 켜짐\n" + kSetupUtf8 + "백라이트 켜짐\n" +
                  "닫힘센서인식(1열림,0닫힘,-1무시) : ");
    EXPECT_EQ(RunToEnd(DOORLOCK_BINARY, {"--encoding=cp949"}, "").out, Cp949(kSetupUtf8));
}

struct TerminalCase {
    const char* locale;
    std::vector<std::string> args;
    bool utf8;
};

// At a terminal whose locale cannot show the texts, one line names the
// variable that decides it and what to set; a locale that can, an encoding
// asked for, and a pipe get none.
TEST(CommandLine, ALocaleThatCannotShowTheTextsIsNamedWithTheFix) {
    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> args;
        bool terminal;
        std::string said;
    };
    const std::string cannot = "doorlock: the locale (";
    const std::string fix = ") cannot show the Korean texts; run it with ";
    const Case cases[] = {
        {{"LC_ALL=", "LC_CTYPE=", "LANG="},
         {},
         true,
         cannot + "LANG is unset" + fix + "LANG=C.UTF-8"},
        {{"LC_ALL=C", "LANG=C.UTF-8"}, {}, true, cannot + "LC_ALL=C" + fix + "LC_ALL=C.UTF-8"},
        {{"LC_ALL=", "LC_CTYPE=POSIX", "LANG=C.UTF-8"},
         {},
         true,
         cannot + "LC_CTYPE=POSIX" + fix + "LC_CTYPE=C.UTF-8"},
        {{"LC_ALL=", "LC_CTYPE=", "LANG=C.UTF-8"}, {}, true, ""},
        {{"LC_ALL=", "LC_CTYPE=", "LANG="}, {"--encoding=cp949"}, true, ""},
        {{"LC_ALL=", "LC_CTYPE=", "LANG="}, {"--encoding=utf-8"}, true, ""},
        {{"LC_ALL=", "LC_CTYPE=", "LANG="}, {}, false, ""},
    };
    for (const Case& c : cases) {
        ProgramOptions options;
        options.args = c.args;
        options.terminal = c.terminal;
        options.setEnv = c.env;
        Program program(DOORLOCK_BINARY, options);
        std::string label = c.env[0] + " " + c.env[1] + (c.args.empty() ? "" : " " + c.args[0]);
        // The warning comes first, before the first prompt, which ends " : "
        // in either encoding.
        ASSERT_NE(program.ReadUntil(" : ", 0, std::chrono::seconds(20)), std::string::npos)
            << label;
        program.CloseInput();
        EXPECT_EQ(program.Wait(std::chrono::seconds(20)), 0) << label;
        std::string said =
            c.terminal ? program.output.substr(0, program.output.find('\n')) : program.Errors();
        if (c.said.empty()) {
            EXPECT_EQ(program.output.find("cannot show"), std::string::npos) << label;
            EXPECT_EQ(c.terminal ? "" : said, "") << label;
        } else {
            EXPECT_EQ(said, c.said + "\r") << label;
        }
    }
}

TEST(CommandLine, ATerminalGetsUtf8WhenItsLocaleIsUtf8) {
    const TerminalCase cases[] = {
        {"LC_ALL=C.UTF-8", {}, true},
        {"LC_ALL=C", {}, false},
        {"LC_ALL=C.UTF-8", {"--encoding=cp949"}, false},
        {"LC_ALL=C", {"--encoding=utf-8"}, true},
    };
    for (const TerminalCase& c : cases) {
        ProgramOptions options;
        options.args = c.args;
        options.terminal = true;
        options.setEnv = {c.locale};
        Program program(DOORLOCK_BINARY, options);
        std::string prompt = c.utf8 ? kSetupUtf8 : Cp949(kSetupUtf8);
        EXPECT_NE(program.ReadUntil(prompt, 0, std::chrono::seconds(20)), std::string::npos)
            << c.locale << (c.args.empty() ? "" : " " + c.args[0]);
        program.CloseInput();
        EXPECT_EQ(program.Wait(std::chrono::seconds(20)), 0);
    }
}

} // namespace
