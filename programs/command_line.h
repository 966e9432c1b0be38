// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of the four programs: one option table each, from which
// getopt_long's array, the --help's option rows (and so the manual page and
// the shell completion, both made from the help) come; the skeleton that
// parses it and answers --help and --version; and the encoding the
// programs' texts go out in.
#pragma once

#include "core/texts.h"

#include <cstddef>
#include <functional>
#include <getopt.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// Option tables
// ---------------------------------------------------------------------------

// What the help and getopt_long know of an option.
struct OptionFace {
    const char* name;  // the long name, without its dashes
    int argument;      // no_argument, required_argument or optional_argument
    const char* value; // the argument as the help names it ("FILE"), "" for none
    const char* help;  // the help's words; '\n' begins a line below
};

// One row of a program's table: the option, and what it does with its
// argument, bound to the field of the program's command line it sets. False
// from `take` rejects the argument, with the reason in `reason` ("cp949 or
// utf-8"); the parser names the option around it.
struct Option {
    OptionFace face;
    std::function<bool(const char* argument, std::string& reason)> take;
};
using OptionTable = std::vector<Option>;

// The rows by what they set: a flag set (`--plain`) or cleared
// (`--no-prompts`), a text (`--vcd=FILE`), one more text of a list
// (`--only=NAME`, repeatable), a whole number from `least` to `most`.
Option FlagOption(const char* name, const char* help, bool& flag);
Option ClearOption(const char* name, const char* help, bool& flag);
Option TextOption(const char* name, const char* value, const char* help, std::string& text);
Option ListOption(const char* name, const char* value, const char* help,
                  std::vector<std::string>& list);
bool TakeWholeNumber(const char* argument, long long least, long long most, long long& value,
                     std::string& reason);
template <typename Number>
Option NumberOption(const char* name, const char* value, const char* help, long long least,
                    long long most, Number& number) {
    return {{name, required_argument, value, help},
            [least, most, &number](const char* argument, std::string& reason) {
                long long taken = 0;
                if (!TakeWholeNumber(argument, least, most, taken, reason)) {
                    return false;
                }
                number = static_cast<Number>(taken);
                return true;
            }};
}

// --encoding=ENC, cp949 or utf-8: what the program writes, and whether it
// was given, where the default depends on the terminal and the locale.
struct EncodingChoice {
    bool forced = false;
    TextEncoding encoding = TextEncoding::Cp949;
};
Option EncodingOption(const char* help, EncodingChoice& choice);
Option EncodingOption(const char* help, TextEncoding& encoding);
// "cp949" or "utf-8", as the command line names them.
bool ParseTextEncoding(std::string_view name, TextEncoding& encoding);

// ---------------------------------------------------------------------------
// The command line's skeleton
// ---------------------------------------------------------------------------

// No bound on the operands: a command and its own arguments.
constexpr std::size_t kAnyOperands = static_cast<std::size_t>(-1);

// What a program's command line is. Its `Line` has `help`, `version` and
// `operands` beside its own fields; --help and --version end every table.
template <typename Line> struct CommandLineRules {
    const char* program;
    OptionTable (*options)(Line& line); // the rows bound to `line`'s fields
    std::size_t maxOperands;            // beyond them, "unexpected argument"
    // The first operand ends the options, as for a command and its own
    // arguments; else options and operands go in any order.
    bool operandEndsOptions;
    // What the table cannot say: false with the reason. May be null.
    bool (*check)(const Line& line, std::string& error);
    void (*printHelp)(const Line& line, const OptionTable& options);
};

// GNU style, through getopt_long: long options, `--opt=VALUE` or `--opt
// VALUE`, a lone -- ending the options. Each row's `take` is called for its
// option in order; the operands are returned in `operands`, and more than
// `maxOperands` of them is an error.
bool ParseOptions(int argc, char** argv, const OptionTable& table, bool operandEndsOptions,
                  std::size_t maxOperands, std::vector<std::string>& operands, std::string& error);

// One line on standard error, and the hint to --help.
void ReportUsageError(const char* program, const std::string& error);

// After --help or --version: 0 once every byte is out, else 1 with the
// reason on standard error.
int FinishStandardOutput(const char* program);

// --version, as GNU programs give it: the name and version, the copyright,
// the licence and that there is no warranty.
void PrintVersion(const char* program);

// The start every program shares: the command line parsed by its rules,
// then --help or --version answered. The status to exit with at once (2
// for a bad command line, its reason and the hint to --help on standard
// error), or -1 to go on.
template <typename Line>
int ReadCommandLine(const CommandLineRules<Line>& rules, int argc, char** argv, Line& line) {
    OptionTable options = rules.options(line);
    options.push_back(FlagOption("help", "show this help and exit", line.help));
    options.push_back(FlagOption("version", "show the version and exit", line.version));
    std::string error;
    if (!ParseOptions(argc, argv, options, rules.operandEndsOptions, rules.maxOperands,
                      line.operands, error) ||
        (rules.check != nullptr && !rules.check(line, error))) {
        ReportUsageError(rules.program, error);
        return 2;
    }
    if (line.help) {
        rules.printHelp(line, options);
        return FinishStandardOutput(rules.program);
    }
    if (line.version) {
        PrintVersion(rules.program);
        return FinishStandardOutput(rules.program);
    }
    return -1;
}

// ---------------------------------------------------------------------------
// doorlock's and doorlock-replay's command line
// ---------------------------------------------------------------------------

struct CommandLine {
    bool help = false;
    bool version = false;
    EncodingChoice encoding;
    bool plain = false;
    bool noGloss = false; // at a terminal, no English beside the texts
    bool dialogue = false;
    std::string vcdFile;
    std::string svgFile;
    bool panel = false;
    std::string panelAddress; // as given, empty for the default
    std::vector<std::string> operands;
};

// The locale's character set as nl_langinfo names it ("UTF-8", "EUC-KR").
// Called at start-up, before any other thread exists.
std::string LocaleCodeset();

// The dialogue: as forced, else UTF-8 when standard output is a terminal and
// the locale is UTF-8, else code page 949.
TextEncoding DialogueEncoding(const EncodingChoice& choice);
// Help: as forced, else as the locale.
TextEncoding HelpEncoding(const EncodingChoice& choice);
// Where the locale's character set cannot show texts in `encoding`: the
// variable that decides it ("LANG") and what it holds ("LANG is unset",
// "LC_ALL=C"); both empty where it can.
struct LocaleProblem {
    std::string variable;
    std::string said;
};
LocaleProblem LocaleThatCannotShow(TextEncoding encoding);

// ---------------------------------------------------------------------------
// Help
// ---------------------------------------------------------------------------

// Rows of a help table: each left text `indent` columns in, its right text
// from `column` on (on the next row unless two blanks fit between); a right
// text's later lines start at `column` too.
using HelpRow = std::pair<std::string, std::string>;
std::string HelpColumns(const std::vector<HelpRow>& rows, std::size_t indent, std::size_t column);

// The help's "Options:" rows of a table: `--name`, `--name=VALUE` or
// `--name[=VALUE]`, then its words from `column` on.
std::string OptionRows(const OptionTable& table, std::size_t column);
