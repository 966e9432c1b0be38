// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of the four programs, and the encoding their texts go out in.
#include "programs/command_line.h"

#include "core/descriptors.h"
#include "core/version.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <langinfo.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------

std::string LocaleCodeset() {
    // A C program starts in the "C" locale whatever the environment says. The empty name takes up
    // the user's setting, for character types only, so number formats stay as they were.
    std::setlocale(LC_CTYPE, ""); // NOLINT(concurrency-mt-unsafe): single-threaded yet
    const char* codeset = nl_langinfo(CODESET); // NOLINT(concurrency-mt-unsafe): as above
    // Copied into a string, because the C library may reuse its own buffer at a later call.
    return codeset != nullptr ? codeset : "";
}

namespace {

bool LocaleIsUtf8() {
    return LocaleCodeset() == "UTF-8";
}

} // namespace

bool ParseTextEncoding(std::string_view name, TextEncoding& encoding) {
    // The names are matched exactly, so "UTF-8" in capitals is refused. A refused name leaves
    // encoding as it was.
    if (name == "cp949") {
        encoding = TextEncoding::Cp949;
    } else if (name == "utf-8") {
        encoding = TextEncoding::Utf8;
    } else {
        return false;
    }
    return true;
}

TextEncoding DialogueEncoding(const EncodingChoice& choice) {
    // A given --encoding wins over both the terminal and the locale.
    if (choice.forced) {
        return choice.encoding;
    }
    // Scripts rely on the code page 949 bytes; a person at a UTF-8 terminal
    // reads UTF-8.
    return isatty(STDOUT_FILENO) && LocaleIsUtf8() ? TextEncoding::Utf8 : TextEncoding::Cp949;
}

LocaleProblem LocaleThatCannotShow(TextEncoding encoding) {
    std::string codeset = LocaleCodeset();
    // UHC is another name for code page 949, which extends EUC-KR, so each of the three counts as
    // showing it.
    bool shows = encoding == TextEncoding::Utf8
                     ? codeset == "UTF-8"
                     : codeset == "EUC-KR" || codeset == "CP949" || codeset == "UHC";
    if (shows) {
        // An empty problem means that the locale can show the text.
        return {};
    }
    // The variable that decides, as the C library takes them.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): single-threaded yet
        // An empty variable counts as unset, as the C library treats it: with LC_ALL empty and
        // LANG=C the answer names LANG and reads "LANG=C".
        if (value != nullptr && *value != '\0') {
            return {name, std::string(name) + "=" + value};
        }
    }
    return {"LANG", "LANG is unset"};
}

TextEncoding HelpEncoding(const EncodingChoice& choice) {
    if (choice.forced) {
        return choice.encoding;
    }
    // Help is for people, so it follows the locale, even into a pipe.
    return LocaleIsUtf8() ? TextEncoding::Utf8 : TextEncoding::Cp949;
}

// ---------------------------------------------------------------------------
// Option tables
// ---------------------------------------------------------------------------

Option FlagOption(const char* name, const char* help, bool& flag) {
    // The function keeps a reference to the caller's flag and touches it only when the option is
    // met, so the flag must outlive the table and its first value is the default.
    return {{name, no_argument, "", help}, [&flag](const char*, std::string&) {
                flag = true;
                return true;
            }};
}

Option ClearOption(const char* name, const char* help, bool& flag) {
    return {{name, no_argument, "", help}, [&flag](const char*, std::string&) {
                flag = false;
                return true;
            }};
}

Option TextOption(const char* name, const char* value, const char* help, std::string& text) {
    // Given twice, the later text replaces the earlier one, unlike ListOption, which keeps each in
    // order.
    return {{name, required_argument, value, help}, [&text](const char* argument, std::string&) {
                text = argument;
                return true;
            }};
}

Option ListOption(const char* name, const char* value, const char* help,
                  std::vector<std::string>& list) {
    return {{name, required_argument, value, help}, [&list](const char* argument, std::string&) {
                list.emplace_back(argument);
                return true;
            }};
}

bool TakeWholeNumber(const char* argument, long long least, long long most, long long& value,
                     std::string& reason) {
    std::string_view digits(argument);
    auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars takes neither leading blanks nor a plus sign and stops at the first character
    // that is no digit, so the end is compared to refuse "12x". A number out of range has already
    // been stored in value when this returns false, so value counts only after true.
    if (parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size() && value >= least &&
        value <= most) {
        return true;
    }
    reason = "a whole number from " + std::to_string(least) + " to " + std::to_string(most);
    return false;
}

namespace {

bool TakeTextEncoding(const char* argument, TextEncoding& encoding, std::string& reason) {
    if (!ParseTextEncoding(argument, encoding)) {
        reason = "cp949 or utf-8";
        return false;
    }
    return true;
}

} // namespace

// For a program that needs just the encoding. The overload below also records that the user chose
// it.
Option EncodingOption(const char* help, TextEncoding& encoding) {
    return {{"encoding", required_argument, "ENC", help},
            [&encoding](const char* argument, std::string& reason) {
                return TakeTextEncoding(argument, encoding, reason);
            }};
}

Option EncodingOption(const char* help, EncodingChoice& choice) {
    return {{"encoding", required_argument, "ENC", help},
            [&choice](const char* argument, std::string& reason) {
                if (!TakeTextEncoding(argument, choice.encoding, reason)) {
                    // Left before forced is set, so a refused name never counts as a choice.
                    return false;
                }
                choice.forced = true;
                return true;
            }};
}

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

namespace {

// getopt_long returns kFirstRow + a row's index for it, beyond every short
// option's character.
constexpr int kFirstRow = 256;

std::string OptionName(const OptionTable& table, int value) {
    // For a value below kFirstRow the subtraction wraps to a huge row, which is why the next line
    // tests the value before it uses the row. 258 names the third option.
    std::size_t row = static_cast<std::size_t>(value - kFirstRow);
    return value >= kFirstRow && row < table.size() ? std::string("--") + table[row].face.name
                                                    : "?";
}

// getopt_long's own messages would name the program by its path; these name
// it as the hint to --help does.
std::string OptionError(const OptionTable& table, int result, int argc, char** argv) {
    // getopt_long answers with a colon, not a question mark, because the short option string asks
    // for it; optopt then holds the value of the option that lacks its argument.
    if (result == ':') {
        return "option '" + OptionName(table, optopt) + "' requires an argument";
    }
    // A known long option was given "=value" though it takes none: only then does optopt hold a
    // row's value after a question mark.
    if (optopt >= kFirstRow) {
        return "option '" + OptionName(table, optopt) + "' doesn't allow an argument";
    }
    // An unknown short option leaves its character in optopt; an unknown long one leaves 0.
    if (optopt != 0) {
        return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
    }
    // optind has already moved past the word that was not recognized, so that word is one back.
    const char* arg = optind - 1 < argc ? argv[optind - 1] : "?";
    return std::string("unrecognized option '") + arg + "'";
}

} // namespace

bool ParseOptions(int argc, char** argv, const OptionTable& table, bool operandEndsOptions,
                  std::size_t maxOperands, std::vector<std::string>& operands, std::string& error) {
    std::vector<option> longOptions(table.size());
    for (std::size_t row = 0; row < table.size(); ++row) {
        const OptionFace& face = table[row].face;
        // With a null flag pointer getopt_long returns the last field, from which the row is found
        // again.
        longOptions[row] = {face.name, face.argument, nullptr, kFirstRow + static_cast<int>(row)};
    }
    // getopt_long knows the end of the table by a row of zeros.
    longOptions.push_back({nullptr, 0, nullptr, 0});
    // Silences getopt_long's own messages, since OptionError words them.
    opterr = 0;
    optind = 0; // a fresh scan, also when called again
    // The plus stops the scan at the first operand, so in "doorlock-check PROG --list" the flag
    // stays PROG's own. Without it GNU getopt moves the operands behind the options and would take
    // that flag itself. The colon sets a missing argument apart from an unknown option.
    const char* shortOptions = operandEndsOptions ? "+:" : ":";
    for (int result;
         // NOLINTNEXTLINE(concurrency-mt-unsafe): at start-up, before any thread
         (result = getopt_long(argc, argv, shortOptions, longOptions.data(), nullptr)) != -1;) {
        if (result == '?' || result == ':') {
            error = OptionError(table, result, argc, argv);
            return false;
        }
        // No short options are declared, so any result left here is a row's value and the
        // subtraction cannot go below zero.
        std::size_t row = static_cast<std::size_t>(result - kFirstRow);
        std::string reason;
        // optarg is null for an option without an argument. A refusal may give a reason, which
        // goes in brackets: invalid --jobs '1001' (a whole number from 1 to 1000).
        if (!table[row].take(optarg, reason)) {
            error = "invalid --" + std::string(table[row].face.name) + " '" +
                    (optarg != nullptr ? optarg : "") + "'" +
                    (reason.empty() ? "" : " (" + reason + ")");
            return false;
        }
    }
    // By now the operands stand together from optind on, whichever way the scan treated them.
    for (int i = optind; i < argc; ++i) {
        operands.emplace_back(argv[i]);
    }
    if (operands.size() > maxOperands) {
        // The first operand beyond the limit is the one named: with a limit of 1, "a b" complains
        // of b.
        error = "unexpected argument '" + operands[maxOperands] + "'";
        return false;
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
        // The indent counts toward the width. With an indent of 2 and the column at 12, "130, 143"
        // is 10 wide and its two blanks just fit; one character more and the text starts on the
        // next line.
        std::string left = std::string(indent, ' ') + row.first;
        // Two blanks at least part the columns, as help2man reads a table.
        text += left.size() + 2 <= column ? left + std::string(column - left.size(), ' ')
                                          : left + "\n" + std::string(column, ' ');
        for (char c : row.second) {
            text += c;
            if (c == '\n') {
                // Each further line of a text is moved in to the same column, so the help texts
                // carry bare newlines and no blanks of their own.
                text += std::string(column, ' ');
            }
        }
        text += '\n';
    }
    return text;
}

std::string OptionRows(const OptionTable& table, std::size_t column) {
    std::vector<HelpRow> rows;
    for (const Option& option : table) {
        const OptionFace& face = option.face;
        // With HelpColumns' indent of 2 these four blanks put each name six places in. The value's
        // name follows an equals sign, in square brackets where it may be left out.
        std::string left = std::string("    --") + face.name;
        if (face.argument == required_argument) {
            left += std::string("=") + face.value;
        } else if (face.argument == optional_argument) {
            left += std::string("[=") + face.value + "]";
        }
        rows.emplace_back(left, face.help);
    }
    return HelpColumns(rows, 2, column);
}

void PrintVersion(const char* program) {
    std::printf("%s %s\n"
                "Copyright (C) 2026 the doorlock developers.\n"
                "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n",
                program, DOORLOCK_VERSION);
}

int FinishStandardOutput(const char* program) {
    // The flush brings out an error in what was still buffered; the stream's error flag also tells
    // of a write that failed earlier, even if this last flush succeeds.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) {
        return 0;
    }
    // With only the error flag set errno may be 0, and EIO then gives the message something to
    // say.
    int failure = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "%s: standard output: %s\n", program, ErrorText(failure).c_str());
    return 1;
}
