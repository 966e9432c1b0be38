// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's figures, measured on the built doorlock:
//
//   panel_bench DOORLOCK
//
// - from a press to its line on the event stream, and to its answer, median
//   and 99th percentile on loopback, all on one kept-alive connection, as a
//   page's presses go, beside the console's answer to the same pass through
//   pipes;
// - the program's CPU with one page's stream open and no countdown running;
// - its memory with one page's stream open and with fifty.
#include "testing/loopback.h"
#include "testing/processes.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Times a spawned doorlock from outside, first through pipes and then over HTTP, and prints the
// results as a table. The console run ends before the panel's process starts, so the two never
// compete for the machine. In the panel run a reader thread per page counts line events while the
// main thread posts presses and waits on the first page's counter. Order matters: registration,
// timed presses, a quiet CPU window, memory with one page, and only then the other 49 pages.
extern char** environ; // NOLINT: POSIX's own name

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Child {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    int errors = -1;
};

Child Spawn(const std::vector<std::string>& command) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files, err[1], STDERR_FILENO);
    // The child drops the parent's ends; a copy of in[1] left open there would keep its own
    // standard input from ever reaching end of file.
    for (int fd : {in[1], out[0], err[0]}) {
        posix_spawn_file_actions_addclose(&files, fd);
    }
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    Child child;
    // argv[0] is used as a path, with no PATH search. The pointers in argv borrow from `command`,
    // which outlives the call.
    posix_spawn(&child.pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    // With the child's ends closed here, a read of its output returns 0 once it exits, so
    // ReadUntil can stop instead of blocking.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    child.input = in[1];
    child.output = out[0];
    child.errors = err[0];
    return child;
}

// Reads `fd` until `needle` has come after `from`.
void ReadUntil(int fd, std::string& got, const std::string& needle, std::size_t from) {
    char buffer[4096];
    // Searches the gathered text, not just the last chunk, so a needle split over two reads is
    // found, and one already in `got` needs no read.
    while (got.find(needle, from) == std::string::npos) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            std::fprintf(stderr, "the program ended\n");
            std::exit(1);
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

struct Figures {
    double median, p99;
};

Figures Percentiles(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    // Needs at least one sample. With 400 samples the indexes are 200 and 400 * 99 / 100 = 396, so
    // p99 is the 397th smallest.
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

long Ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    long ticks = 0;
    for (int i = 1; i <= 15 && stat >> field; ++i) {
        // Fields 14 and 15 are user and system time, in clock ticks; a stat file that can't be
        // opened gives 0.
        if (i == 14 || i == 15) {
            ticks += std::stol(field);
        }
    }
    return ticks;
}

// A bench whose writes fail measures nothing: it stops, saying so.
void WriteWhole(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::perror("panel_bench: a write");
            std::exit(1);
        }
        done += static_cast<std::size_t>(n);
    }
}

const int kPresses = 400;
const char* const kLightOn =
    "\xeb\xb0\xb1\xeb\x9d\xbc\xec\x9d\xb4\xed\x8a\xb8 \xec\xbc\x9c\xec\xa7\x90";

// The console: a pass with a digit through a pipe, until its line is back.
Figures ConsoleAnswers(const std::string& doorlock) {
    Child lock = Spawn({doorlock, "--encoding=utf-8"});
    std::string got;
    std::string registration = "1 2 3 4\n";
    WriteWhole(lock.input, registration);
    ReadUntil(lock.output, got, "닫힘센서인식", 0); // the first prompt of normal mode
    std::vector<double> samples;
    for (int press = 0; press < kPresses; ++press) {
        // Earlier presses left the same line in `got`, so the search must start after what has
        // been read so far.
        std::size_t from = got.size();
        std::string pass = "-1 -1 -1 5 -1\n";
        Clock::time_point sent = Clock::now();
        WriteWhole(lock.input, pass);
        ReadUntil(lock.output, got, std::string(kLightOn) + "\n", from);
        samples.push_back(Ms(Clock::now() - sent));
    }
    kill(lock.pid, SIGKILL);
    // Reaps the killed process, so it is gone before the panel is measured.
    waitpid(lock.pid, nullptr, 0);
    return Percentiles(samples);
}

int PanelPort(Child& lock) {
    std::string said;
    ReadUntil(lock.errors, said, "/\n", 0);
    // The port is what follows the last colon: from text ending in ":40123/", stoi reads 40123 and
    // stops at the slash.
    return std::stoi(said.substr(said.rfind(':') + 1));
}

// An open page: its event stream, counting the lines that come.
struct Page {
    // The thread holds a reference to its Page, so a Page must stay in place until `reader` is
    // joined.
    std::thread reader;
    std::atomic<int> lines{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable came;
};

// Each page from a loopback address of its own kind: the panel gives one
// client address at most 16 streams.
void Open(Page& page, int port, int index) {
    page.reader = std::thread([&page, port, index] {
        // Ten pages share an address: indexes 0 to 9 end in 2, and 40 to 49 end in 6, which keeps
        // each address under the limit of 16.
        int fd = ConnectFromLoopback(port, "127.0.0." + std::to_string(2 + index / 10));
        if (fd < 0) {
            std::perror("panel_bench: a page");
            std::exit(1);
        }
        std::string request =
            "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        WriteWhole(fd, request);
        char buffer[4096];
        while (!page.stop.load()) {
            pollfd entry{fd, POLLIN, 0};
            // The 200 ms limit lets the loop notice `stop` even while the stream is silent.
            if (poll(&entry, 1, 200) <= 0) {
                continue;
            }
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            std::string chunk(buffer, static_cast<std::size_t>(n));
            for (std::size_t at = chunk.find("\"type\":\"line\""); at != std::string::npos;
                 at = chunk.find("\"type\":\"line\"", at + 1)) {
                // Counting under the mutex keeps a notification from falling between the main
                // thread's test of `lines` and its sleep.
                std::lock_guard<std::mutex> lock(page.mutex);
                ++page.lines;
                page.came.notify_all();
            }
        }
        close(fd);
    });
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: panel_bench DOORLOCK\n");
        return 2;
    }
    // Writing to a program that has ended then fails with an error that WriteWhole can report,
    // instead of killing the bench.
    signal(SIGPIPE, SIG_IGN);
    std::string doorlock = argv[1];
    Figures console = ConsoleAnswers(doorlock);

    // Port 0 lets the system choose a free port, which PanelPort then reads from the program's
    // error output.
    Child lock = Spawn({doorlock, "--panel=127.0.0.1:0"});
    int port = PanelPort(lock);
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    Page page;
    Open(page, port, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Registers the password before any timing, as "1 2 3 4" does for the console run.
    for (int digit : {1, 2, 3, 4}) {
        client.Post("/api/pass", "{\"number_button\": " + std::to_string(digit) + "}",
                    "application/json");
    }
    std::vector<double> toStream, toAnswer;
    for (int press = 0; press < kPresses; ++press) {
        // Taken before the press, so a line that arrives while Post is still running already
        // satisfies the wait below.
        int before = page.lines;
        Clock::time_point sent = Clock::now();
        client.Post("/api/pass", "{\"number_button\": 5}", "application/json");
        toAnswer.push_back(Ms(Clock::now() - sent));
        std::unique_lock<std::mutex> wait(page.mutex);
        page.came.wait(wait, [&] { return page.lines > before; });
        toStream.push_back(Ms(Clock::now() - sent));
    }
    // Quiet: the number entry's countdown runs out first.
    std::this_thread::sleep_for(std::chrono::milliseconds(10'500));
    long ticks = Ticks(lock.pid);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    // Converts ticks to milliseconds: at 100 ticks a second, 3 ticks are 30 ms, and nothing finer
    // than 10 ms shows.
    double cpuMs = static_cast<double>(Ticks(lock.pid) - ticks) * 1000.0 /
                   static_cast<double>(sysconf(_SC_CLK_TCK));
    long oneTab = ProcStatusKiB(lock.pid, "VmRSS");
    // Sized once and never grown: a Page can't be moved, and each reader thread keeps a reference
    // to its own.
    std::vector<Page> more(49);
    for (std::size_t i = 0; i < more.size(); ++i) {
        Open(more[i], port, static_cast<int>(i) + 1);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    long fiftyTabs = ProcStatusKiB(lock.pid, "VmRSS");

    Figures stream = Percentiles(toStream);
    Figures answer = Percentiles(toAnswer);
    std::printf("| panel figure | median | 99th percentile |\n|---|---|---|\n");
    std::printf("| press to its line on the event stream | %.3f ms | %.3f ms |\n", stream.median,
                stream.p99);
    std::printf("| press to its HTTP answer, one kept-alive connection | %.3f ms | %.3f ms |\n",
                answer.median, answer.p99);
    std::printf("| the console: a pass to its line, through pipes | %.3f ms | %.3f ms |\n",
                console.median, console.p99);
    std::printf("\nCPU with one page open and no countdown, over 10 s: %.1f ms\n", cpuMs);
    std::printf("memory: %ld KiB with one page open, %ld KiB with fifty (+%ld KiB)\n", oneTab,
                fiftyTabs, fiftyTabs - oneTab);
    // Both memory readings are done by now; ending the program also ends the streams the readers
    // are polling.
    kill(lock.pid, SIGTERM);
    waitpid(lock.pid, nullptr, 0);
    page.stop = true;
    // All flags are set before the first join, so the readers wind down together rather than one
    // poll timeout after another.
    for (Page& other : more) {
        other.stop = true;
    }
    page.reader.join();
    for (Page& other : more) {
        other.reader.join();
    }
    return 0;
}
