// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of the four programs: one option table each, from which
// getopt_long's array, the --help's option rows (and so the manual page and
// the shell completion, both made from the help) come; and the encoding the
// programs' texts go out in.
#pragma once

#include "core/texts.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <getopt.h>
#include <string>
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

// One row of a program's table: the option, and what it sets in the
// program's `Line`. False from `take` rejects the argument, with the reason
// in `reason` ("cp949 or utf-8"); the parser names the option around it.
template <typename Line> struct Option {
    OptionFace face;
    bool (*take)(Line& line, const char* argument, std::string& reason);
};
template <typename Line> using OptionTable = std::vector<Option<Line>>;

// The rows every program has.
template <typename Line> Option<Line> HelpOption() {
    return {{"help", no_argument, "", "show this help and exit"},
            [](Line& line, const char*, std::string&) {
                line.help = true;
                return true;
            }};
}
template <typename Line> Option<Line> VersionOption() {
    return {{"version", no_argument, "", "show the version and exit"},
            [](Line& line, const char*, std::string&) {
                line.version = true;
                return true;
            }};
}

// "cp949" or "utf-8", as the command line names them.
bool ParseTextEncoding(std::string_view name, TextEncoding& encoding);
// The pieces of a table's `take`: an encoding, or a whole number from
// `least` to `most`, each with its reason when the argument is not one.
bool TakeTextEncoding(const char* argument, TextEncoding& encoding, std::string& reason);
bool TakeWholeNumber(const char* argument, long long least, long long most, long long& value,
                     std::string& reason);
template <typename Number>
bool TakeNumber(const char* argument, long long least, long long most, Number& value,
                std::string& reason) {
    long long taken = 0;
    if (!TakeWholeNumber(argument, least, most, taken, reason)) {
        return false;
    }
    value = static_cast<Number>(taken);
    return true;
}
// --encoding=ENC: sets `encoding` and `encodingForced`.
template <typename Line> bool TakeEncoding(Line& line, const char* argument, std::string& reason) {
    if (!TakeTextEncoding(argument, line.encoding, reason)) {
        return false;
    }
    line.encodingForced = true;
    return true;
}

// GNU style, through getopt_long: long options, `--opt=VALUE` or `--opt
// VALUE`, a lone -- ending the options, options and operands in any order
// unless `operandEndsOptions` (then the first operand ends them, as for a
// command and its own arguments). `take(row, argument, reason)` is called
// for each option in order; the operands are returned in `operands`.
using TakeOption = std::function<bool(std::size_t row, const char* argument, std::string& reason)>;
bool ScanOptions(int argc, char** argv, const std::vector<OptionFace>& faces,
                 bool operandEndsOptions, const TakeOption& take,
                 std::vector<std::string>& operands, std::string& error);

template <typename Line> std::vector<OptionFace> Faces(const OptionTable<Line>& table) {
    std::vector<OptionFace> faces(table.size());
    std::transform(table.begin(), table.end(), faces.begin(),
                   [](const Option<Line>& option) { return option.face; });
    return faces;
}

template <typename Line>
bool ParseOptions(int argc, char** argv, const OptionTable<Line>& table, bool operandEndsOptions,
                  Line& line, std::vector<std::string>& operands, std::string& error) {
    return ScanOptions(
        argc, argv, Faces(table), operandEndsOptions,
        [&](std::size_t row, const char* argument, std::string& reason) {
            return table[row].take(line, argument, reason);
        },
        operands, error);
}

// One line on standard error, and the hint to --help.
void ReportUsageError(const char* program, const std::string& error);

// ---------------------------------------------------------------------------
// doorlock's and doorlock-replay's command line
// ---------------------------------------------------------------------------

struct CommandLine {
    bool help = false;
    bool version = false;
    bool encodingForced = false;
    TextEncoding encoding = TextEncoding::Cp949;
    bool plain = false;
    bool noGloss = false; // at a terminal, no English beside the texts
    bool dialogue = false;
    std::string vcdFile;
    std::string svgFile;
    bool panel = false;
    std::string panelAddress; // as given, empty for the default
    std::vector<std::string> operands;
};

// At most `maxOperands` operands.
bool ParseCommandLine(int argc, char** argv, const OptionTable<CommandLine>& table,
                      std::size_t maxOperands, CommandLine& line, std::string& error);

// The locale's character set as nl_langinfo names it ("UTF-8", "EUC-KR").
// Called at start-up, before any other thread exists.
std::string LocaleCodeset();

// The dialogue: as forced, else UTF-8 when standard output is a terminal and
// the locale is UTF-8, else code page 949.
TextEncoding DialogueEncoding(const CommandLine& line);
// Help: as forced, else as the locale.
TextEncoding HelpEncoding(const CommandLine& line);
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
std::string OptionRows(const std::vector<OptionFace>& faces, std::size_t column);
template <typename Line>
std::string OptionRows(const OptionTable<Line>& table, std::size_t column) {
    return OptionRows(Faces(table), column);
}

// --version, as GNU programs give it: the name and version, the copyright,
// the licence and that there is no warranty.
void PrintVersion(const char* program);

// After --help or --version: 0 once every byte is out, else 1 with the
// reason on standard error.
int FinishStandardOutput(const char* program);
