// The command line the three programs share, and the encoding their texts go out in.
#pragma once

#include "core/texts.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The options a program takes beside --help, --version and --encoding.
enum ProgramOption : unsigned {
    OptionPlain = 1u << 0,    // --plain: the exact stream at a terminal too
    OptionDialogue = 1u << 1, // --dialogue: the replay writes doorlock's bytes
    OptionVcd = 1u << 2,      // --vcd FILE: a waveform trace
    OptionSvg = 1u << 3,      // --svg FILE: a timing diagram
    OptionPanel = 1u << 4,    // --panel[=[ADDRESS:]PORT]: the lock on a web page
};

struct CommandLine {
    bool help = false;
    bool version = false;
    bool encodingForced = false;
    TextEncoding encoding = TextEncoding::Cp949;
    bool plain = false;
    bool dialogue = false;
    std::string vcdFile;
    std::string svgFile;
    bool panel = false;
    std::string panelAddress; // as given, empty for the default
    std::vector<std::string> operands;
};

// "cp949" or "utf-8", as the command line names them.
bool ParseTextEncoding(std::string_view name, TextEncoding& encoding);

// GNU style, through getopt_long: long options, `--opt=VALUE` or `--opt VALUE`,
// options and operands in any order, a lone -- ending the options, and at
// most `maxOperands` operands.
bool ParseCommandLine(int argc, char** argv, unsigned programOptions, std::size_t maxOperands,
                      CommandLine& line, std::string& error);
// One line on standard error, and the hint to --help.
void ReportUsageError(const char* program, const std::string& error);

// The dialogue: as forced, else UTF-8 when standard output is a terminal and
// the locale is UTF-8, else code page 949.
TextEncoding DialogueEncoding(const CommandLine& line);
// Help: as forced, else as the locale.
TextEncoding HelpEncoding(const CommandLine& line);

// Rows of a help table: each left text `indent` columns in, its right text
// from `column` on (on the next row if the left reaches it); a right text's
// later lines start at `column` too.
using HelpRow = std::pair<std::string, std::string>;
std::string HelpColumns(const std::vector<HelpRow>& rows, std::size_t indent, std::size_t column);

// After --help or --version: 0 once every byte is out, else 1 with the
// reason on standard error.
int FinishStandardOutput(const char* program);
