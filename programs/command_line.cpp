// The command line both programs share, and the encoding their texts go out in.
#include "programs/command_line.h"

#include "core/descriptors.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <iterator>
#include <langinfo.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------

std::string LocaleCodeset() {
    std::setlocale(LC_CTYPE, ""); // NOLINT(concurrency-mt-unsafe): single-threaded yet
    const char* codeset = nl_langinfo(CODESET); // NOLINT(concurrency-mt-unsafe): as above
    return codeset != nullptr ? codeset : "";
}

namespace {

bool LocaleIsUtf8() {
    return LocaleCodeset() == "UTF-8";
}

} // namespace

bool ParseTextEncoding(std::string_view name, TextEncoding& encoding) {
    if (name == "cp949") {
        encoding = TextEncoding::Cp949;
    } else if (name == "utf-8") {
        encoding = TextEncoding::Utf8;
    } else {
        return false;
    }
    return true;
}

TextEncoding DialogueEncoding(const CommandLine& line) {
    if (line.encodingForced) {
        return line.encoding;
    }
    // Scripts rely on the code page 949 bytes; a person at a UTF-8 terminal
    // reads UTF-8.
    return isatty(STDOUT_FILENO) && LocaleIsUtf8() ? TextEncoding::Utf8 : TextEncoding::Cp949;
}

TextEncoding HelpEncoding(const CommandLine& line) {
    if (line.encodingForced) {
        return line.encoding;
    }
    // Help is for people, so it follows the locale, even into a pipe.
    return LocaleIsUtf8() ? TextEncoding::Utf8 : TextEncoding::Cp949;
}

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

namespace {

enum OptionValue {
    ValueHelp = 256,
    ValueVersion,
    ValueEncoding,
    ValuePlain,
    ValueDialogue,
    ValueVcd,
    ValueSvg,
    ValuePanel
};

struct KnownOption {
    option longOption;
    unsigned needs; // the ProgramOption that offers it, 0 for every program
};

const KnownOption kOptions[] = {
    {{"help", no_argument, nullptr, ValueHelp}, 0},
    {{"version", no_argument, nullptr, ValueVersion}, 0},
    {{"encoding", required_argument, nullptr, ValueEncoding}, 0},
    {{"plain", no_argument, nullptr, ValuePlain}, OptionPlain},
    {{"dialogue", no_argument, nullptr, ValueDialogue}, OptionDialogue},
    {{"vcd", required_argument, nullptr, ValueVcd}, OptionVcd},
    {{"svg", required_argument, nullptr, ValueSvg}, OptionSvg},
    {{"panel", optional_argument, nullptr, ValuePanel}, OptionPanel},
};

std::string OptionName(int value) {
    const KnownOption* known =
        std::find_if(std::begin(kOptions), std::end(kOptions),
                     [&](const KnownOption& o) { return o.longOption.val == value; });
    return known != std::end(kOptions) ? std::string("--") + known->longOption.name : "?";
}

// getopt_long's own messages would name the program by its path; these name
// it as the hint to --help does.
std::string OptionError(int result, int argc, char** argv) {
    if (result == ':') {
        return "option '" + OptionName(optopt) + "' requires an argument";
    }
    if (optopt >= ValueHelp) {
        return "option '" + OptionName(optopt) + "' doesn't allow an argument";
    }
    if (optopt != 0) {
        return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
    }
    const char* arg = optind - 1 < argc ? argv[optind - 1] : "?";
    return std::string("unrecognized option '") + arg + "'";
}

bool TakeOption(int value, const char* argument, CommandLine& line, std::string& error) {
    switch (value) {
    case ValueHelp:
        line.help = true;
        return true;
    case ValueVersion:
        line.version = true;
        return true;
    case ValuePlain:
        line.plain = true;
        return true;
    case ValueDialogue:
        line.dialogue = true;
        return true;
    case ValueVcd:
        line.vcdFile = argument;
        return true;
    case ValueSvg:
        line.svgFile = argument;
        return true;
    case ValuePanel:
        line.panel = true;
        line.panelAddress = argument != nullptr ? argument : "";
        return true;
    default:
        break;
    }
    if (!ParseTextEncoding(argument, line.encoding)) {
        error = "invalid encoding '" + std::string(argument) + "' (cp949 or utf-8)";
        return false;
    }
    line.encodingForced = true;
    return true;
}

} // namespace

bool ParseCommandLine(int argc, char** argv, unsigned programOptions, std::size_t maxOperands,
                      CommandLine& line, std::string& error) {
    std::vector<option> longOptions;
    for (const KnownOption& known : kOptions) {
        if ((known.needs & programOptions) == known.needs) {
            longOptions.push_back(known.longOption);
        }
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    opterr = 0;
    optind = 0; // a fresh scan, also when called again
    // NOLINTNEXTLINE(concurrency-mt-unsafe): before any thread starts
    for (int result; (result = getopt_long(argc, argv, ":", longOptions.data(), nullptr)) != -1;) {
        if (result == '?' || result == ':') {
            error = OptionError(result, argc, argv);
            return false;
        }
        if (!TakeOption(result, optarg, line, error)) {
            return false;
        }
    }
    for (int i = optind; i < argc; ++i) {
        if (line.operands.size() == maxOperands) {
            error = "unexpected argument '" + std::string(argv[i]) + "'";
            return false;
        }
        line.operands.emplace_back(argv[i]);
    }
    return true;
}

void ReportUsageError(const char* program, const std::string& error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, error.c_str(),
                 program);
}

std::string HelpColumns(const std::vector<HelpRow>& rows, std::size_t indent, std::size_t column) {
    std::string text;
    for (const HelpRow& row : rows) {
        std::string left = std::string(indent, ' ') + row.first;
        text += left.size() < column ? left + std::string(column - left.size(), ' ')
                                     : left + "\n" + std::string(column, ' ');
        for (char c : row.second) {
            text += c;
            if (c == '\n') {
                text += std::string(column, ' ');
            }
        }
        text += '\n';
    }
    return text;
}

int FinishStandardOutput(const char* program) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) {
        return 0;
    }
    int failure = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "%s: standard output: %s\n", program, ErrorText(failure).c_str());
    return 1;
}
