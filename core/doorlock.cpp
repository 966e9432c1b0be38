// The program as a whole, for the thin main: its command line, the choice of
// encoding, and the run from start-up until every countdown has run out.
#include "core/core.h"

#include "timers/timers.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------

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

bool LocaleIsUtf8() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// Scripts rely on the code page 949 bytes; a person at a UTF-8 terminal
// reads UTF-8.
TextEncoding DialogueEncoding() {
    return isatty(STDOUT_FILENO) && LocaleIsUtf8() ? TextEncoding::Utf8 : TextEncoding::Cp949;
}

namespace {

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

struct CommandLine {
    bool help = false;
    bool version = false;
    bool encodingForced = false;
    TextEncoding encoding = TextEncoding::Cp949;
};

// GNU style: --name=value or --name value; a lone -- ends the options.
bool ParseCommandLine(int argc, char** argv, CommandLine& line, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help") {
            line.help = true;
        } else if (arg == "--version") {
            line.version = true;
        } else if (arg == "--encoding" || arg.substr(0, 11) == "--encoding=") {
            std::string_view value;
            if (arg.size() > 10) {
                value = arg.substr(11);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                error = "option '--encoding' requires an argument";
                return false;
            }
            if (!ParseTextEncoding(value, line.encoding)) {
                error = "invalid encoding '" + std::string(value) + "' (cp949 or utf-8)";
                return false;
            }
            line.encodingForced = true;
        } else if (arg == "--" && i + 1 == argc) {
            break;
        } else if (arg.substr(0, 1) == "-" && arg != "-" && arg != "--") {
            error = "unrecognized option '" + std::string(arg) + "'";
            return false;
        } else {
            error = "unexpected argument '" + std::string(arg == "--" ? argv[i + 1] : arg) + "'";
            return false;
        }
    }
    return true;
}

void PrintHelp(TextEncoding encoding) {
    auto text = [&](TextId id) { return std::string(ConsoleText(id, encoding)); };
    std::string help =
        "Usage: doorlock [OPTION]...\n"
        "Simulates the control logic of an electronic keypad door lock on the console.\n"
        "You play its sensors and buttons by typing integers at its prompts; it answers\n"
        "with a line for each command to its lock, its buzzer and its keypad backlight.\n"
        "\n"
        "At start it asks for a four-digit password, one digit a prompt:\n"
        "  a digit, 0 to 9                       " +
        text(TextSetupPrompt) +
        "\n"
        "Then each pass asks for five values and runs one control cycle:\n"
        "  1 door opened, 0 door closed          " +
        text(TextClosedSensorPrompt) +
        "\n"
        "  1 manual lock button pressed          " +
        text(TextManualLockPrompt) +
        "\n"
        "  1 key recognised                      " +
        text(TextKeyPrompt) +
        "\n"
        "  a digit of the four-digit code        " +
        text(TextNumberButtonPrompt) +
        "\n"
        "  1 keypad cover opened, 0 closed       " +
        text(TextCoverPrompt) +
        "\n"
        "-1, any other value, and any token that is not a 32-bit decimal integer, is\n"
        "ignored. Several values may stand on one line.\n"
        "\n"
        "Indications, one line each:\n"
        "  lock engaged: lock button, or 3 s after the door closed   " +
        text(TextLocked) +
        "\n"
        "  lock released: key, or the right code                    " +
        text(TextUnlocked) +
        "\n"
        "  alert tone 1: code accepted                              " +
        text(TextAlert1) +
        "\n"
        "  alert tone 2: code rejected                              " +
        text(TextAlert2) +
        "\n"
        "  alert tone 3: 10 s passed during code or password entry  " +
        text(TextAlert3) +
        "\n"
        "  keypad backlight on: a digit, or the cover opened        " +
        text(TextLightOn) +
        "\n"
        "  keypad backlight off: cover closed, or 10 s timeout      " +
        text(TextLightOff) +
        "\n"
        "\n"
        "Options:\n"
        "      --encoding=ENC  write the texts in ENC, cp949 or utf-8; by default UTF-8\n"
        "                      to a terminal whose locale is UTF-8, and code page 949\n"
        "                      otherwise, to a pipe or a file always\n"
        "      --help          show this help and exit\n"
        "      --version       show the version and exit\n"
        "\n"
        "When the input ends, the pass it cuts short runs with -1 for the values it did\n"
        "not get; the program then waits until every running countdown has run out, its\n"
        "lines written, and exits.\n"
        "\n"
        "Exit status: 0 once the input has ended, 2 for a bad command line.\n";
    std::fwrite(help.data(), 1, help.size(), stdout);
}

} // namespace

int DoorlockMain(int argc, char** argv) {
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(argc, argv, line, error)) {
        std::fprintf(stderr, "doorlock: %s\nTry 'doorlock --help' for more information.\n",
                     error.c_str());
        return 2;
    }
    if (line.help) {
        // Help is read by people, so it follows the locale, even into a pipe.
        bool utf8 = line.encodingForced ? line.encoding == TextEncoding::Utf8 : LocaleIsUtf8();
        PrintHelp(utf8 ? TextEncoding::Utf8 : TextEncoding::Cp949);
        return 0;
    }
    if (line.version) {
        std::printf("doorlock %s\n", DOORLOCK_VERSION);
        return 0;
    }
    ControllerReset();
    UseOutputSink(StdoutSink());
    UseTextEncoding(line.encodingForced ? line.encoding : DialogueEncoding());
    TimersStart(ControlCycle, TickSource::Steady);
    RunConsole(StdinSource);
    // Every countdown still counting is let run out, its lines written, before
    // the workers end: nothing typed is lost and nothing is left running.
    TimersDrain();
    TimersStop();
    return 0;
}
