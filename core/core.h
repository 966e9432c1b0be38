// The controller core: its state, the console texts, the indication lines,
// the control cycle and the console loop.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Ticks
// ---------------------------------------------------------------------------

// Milliseconds since start-up; 64 bits, so the count never wraps in practice.
using Tick = std::int64_t;
// A start variable holding kIdle has no countdown counting.
constexpr Tick kIdle = -1;

// ---------------------------------------------------------------------------
// Controller state
// ---------------------------------------------------------------------------

// Touched only inside control cycles, which never overlap (CycleMutex).
extern bool PowerStatus; // setup mode until a password is registered
extern std::int32_t sq;  // -1: no snapshot yet in this cycle
extern std::int32_t ClosedSensorInput;
extern std::int32_t ManualLockInput;
extern std::int32_t KeyInput;
extern std::int32_t NumberButtonInput;
extern std::int32_t CoverInput;
extern std::int32_t InputData[5]; // snapshot, indexed by channel
extern std::int32_t Saved[4];     // the registered password

// Also used by countdown workers outside cycles, hence atomic.
extern std::atomic<Tick> StartCS;
extern std::atomic<Tick> StartNB;
extern std::atomic<Tick> StartCvr;
extern std::atomic<Tick> StartPW;
extern std::atomic<bool> AlarmCS;
extern std::atomic<bool> AlarmNB;
extern std::atomic<bool> AlarmCvr;
extern std::atomic<bool> AlarmPW;

// Held for every control cycle, every store of a typed value and every write
// to the console, so cycles never overlap and never see half a pass's value.
extern std::mutex CycleMutex;
// Alarm phases about to take CycleMutex. The console, which holds it while it
// works through input already read, lets them in when this is not zero.
extern std::atomic<int> AlarmPhasesWaiting;

// Brings every variable above, and the statics the other modules keep, back to
// their start-up values. Call it with no countdown worker running.
void ControllerReset();

// ---------------------------------------------------------------------------
// Console texts
// ---------------------------------------------------------------------------

enum TextId {
    TextSetupPrompt,
    TextClosedSensorPrompt,
    TextManualLockPrompt,
    TextKeyPrompt,
    TextNumberButtonPrompt,
    TextCoverPrompt,
    TextLocked,
    TextUnlocked,
    TextAlert1,
    TextAlert2,
    TextAlert3,
    TextLightOn,
    TextLightOff,
    TextCount
};

enum class TextEncoding { Cp949, Utf8 };

std::string_view ConsoleText(TextId id, TextEncoding encoding);

// "cp949" or "utf-8", as the command line names them.
bool ParseTextEncoding(std::string_view name, TextEncoding& encoding);

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------

// GNU style: --help, --version, --encoding=ENC or --encoding ENC, the
// program's own flags, and at most `maxOperands` operands; a lone -- ends
// the options.
struct CommandLine {
    bool help = false;
    bool version = false;
    bool encodingForced = false;
    TextEncoding encoding = TextEncoding::Cp949;
    std::vector<std::string_view> flags;
    std::vector<std::string_view> operands;
};

bool ParseCommandLine(int argc, char** argv, std::initializer_list<std::string_view> extraFlags,
                      std::size_t maxOperands, CommandLine& line, std::string& error);
// One line on standard error, and the hint to --help.
void ReportUsageError(const char* program, const std::string& error);

// The dialogue: as forced, else UTF-8 when standard output is a terminal and
// the locale is UTF-8, else code page 949.
TextEncoding DialogueEncoding(const CommandLine& line);
// Help: as forced, else as the locale.
TextEncoding HelpEncoding(const CommandLine& line);

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------

// Where the console's bytes go. Write may buffer; Flush must deliver, and
// says false once nobody reads them any more. Indication, if set, takes each
// indication line in place of both.
struct OutputSink {
    void (*Write)(const char* data, std::size_t size);
    bool (*Flush)();
    void (*Indication)(TextId id);
};

OutputSink StdoutSink();
void UseOutputSink(const OutputSink& sink);
void UseTextEncoding(TextEncoding encoding);

// Callers hold CycleMutex.
void WriteText(TextId id);
bool FlushOutput();

// Indication writers: one line each, flushed as it is written.
void LockInterface();
void UnlockInterface();
void Alert1Interface();
void Alert2Interface();
void Alert3Interface();
void LightOnInterface();
void LightOffInterface();

// ---------------------------------------------------------------------------
// Control cycle and console
// ---------------------------------------------------------------------------

// Lock, then alert, then backlight. Callers hold CycleMutex.
void ControlCycle();

// Fills up to `capacity` bytes, blocking until at least one is there;
// returns 0 once the input has ended.
using InputSource = std::size_t (*)(char* buffer, std::size_t capacity);

std::size_t StdinSource(char* buffer, std::size_t capacity);

// What separates typed values: space, tab, line feed, vertical tab, form feed
// and carriage return.
bool IsConsoleBlank(char c);

// Prompts and reads until the input ends; the pass that the end cuts short
// still runs its cycle, with -1 for the values it did not get. False if it
// stopped early because nobody reads the output any more.
bool RunConsole(InputSource source);

// The whole program: start-up, the console on standard input and output, and
// once the input has ended, the wait for every countdown to run out.
int DoorlockMain(int argc, char** argv);
