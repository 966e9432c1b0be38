// The command line both programs share, and the encoding their texts go out in.
#include "core/core.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------

namespace {

// Called at start-up, before any worker thread exists.
bool LocaleIsUtf8() {
    // The empty name adopts the character type of the user's environment. Without this call the
    // process stays in the "C" locale, and the codeset read next would describe that one instead.
    std::setlocale(LC_CTYPE, ""); // NOLINT(concurrency-mt-unsafe): single-threaded yet
    const char* codeset = nl_langinfo(CODESET); // NOLINT(concurrency-mt-unsafe): as above
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

} // namespace

// The match is exact and case-sensitive, so "UTF-8" is refused. On false, the caller's encoding is
// left as it was.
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

// A forced encoding wins before the terminal or locale is looked at. Otherwise, output piped under
// a UTF-8 locale is still code page 949 here, while HelpEncoding gives UTF-8.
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

bool IsFlag(std::string_view arg, std::initializer_list<std::string_view> flags) {
    return std::find(flags.begin(), flags.end(), arg) != flags.end();
}

} // namespace

// Stops at the first error with the reason in error; line then keeps whatever the earlier
// arguments set.
bool ParseCommandLine(int argc, char** argv, std::initializer_list<std::string_view> extraFlags,
                      std::size_t maxOperands, CommandLine& line, std::string& error) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // A lone "-" and an empty argument count as operands, and after "--" so does everything,
        // even "--help".
        if (optionsEnded || arg == "-" || arg.substr(0, 1) != "-") {
            // Tested before the append, so a maximum of 0 refuses the first operand.
            if (line.operands.size() == maxOperands) {
                error = "unexpected argument '" + std::string(arg) + "'";
                return false;
            }
            line.operands.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help") {
            line.help = true;
        } else if (arg == "--version") {
            line.version = true;
        } else if (IsFlag(arg, extraFlags)) {
            line.flags.push_back(arg);
        } else if (arg == "--encoding" || arg.substr(0, 11) == "--encoding=") {
            std::string_view value;
            // "--encoding" is 10 characters long, so a longer argument has its "=" at index 10 and
            // its value from 11: "--encoding=utf-8" gives "utf-8". A bare "--encoding=" gives an
            // empty value, which ParseTextEncoding refuses.
            if (arg.size() > 10) {
                value = arg.substr(11);
            } else if (i + 1 < argc) {
                // Advancing i consumes the value, so the loop doesn't take it for an operand.
                value = argv[++i];
            } else {
                error = "option '--encoding' requires an argument";
                return false;
            }
            if (!ParseTextEncoding(value, line.encoding)) {
                error = "invalid encoding '" + std::string(value) + "' (cp949 or utf-8)";
                return false;
            }
            // Set only once the name has parsed; if the option is repeated, the last one counts.
            line.encodingForced = true;
        } else {
            error = "unrecognized option '" + std::string(arg) + "'";
            return false;
        }
    }
    return true;
}

// Only prints, to standard error; ending the program is left to the caller.
void ReportUsageError(const char* program, const std::string& error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, error.c_str(),
                 program);
}
