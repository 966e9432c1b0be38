// SPDX-License-Identifier: GPL-3.0-or-later
// The lock with one fault, for doorlock-check's tests: a thin relay around
// the real program that changes one thing a real implementation could get
// wrong.
//
//   faulty_lock FAULT DOORLOCK
//
// late-lock       "잠금장치 잠김" half a second late
// wrong-tone      a wrong code gives tone 1 instead of tone 2
// no-timeout-tone the number entry's timeout gives no tone 3
// prompt-off      the door prompt one byte short
// crash           dies of SIGSEGV at the fifth value read
// silent          stops reading and writing at the fifth value read
// deaf            reads no input at all: its standard input is closed
// mute            closes its output at the fifth value read, and runs on
//
// The subtle faults, built into the controller itself, are
// tests/faulty_locks.cmake's.
//
// With FAULTY_LOCK_PIDS set, it appends its own pid and the lock's to that
// file, a line each, so that a test can see both ended.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The code page 949 bytes of the texts the faults touch.
const std::string kLocked = "\xc0\xe1\xb1\xdd\xc0\xe5\xc4\xa1\x20\xc0\xe1\xb1\xe8\n";
const std::string kAlert1 = "\xb0\xe6\xb0\xed\xc0\xbd\x31\n";
const std::string kAlert2 = "\xb0\xe6\xb0\xed\xc0\xbd\x32\n";
const std::string kAlert3 = "\xb0\xe6\xb0\xed\xc0\xbd\x33\n";
const std::string kDoorPrompt = "\xb4\xdd\xc8\xfb\xbc\xbe\xbc\xad\xc0\xce\xbd\xc4\x28\x31\xbf\xad"
                                "\xb8\xb2\x2c\x30\xb4\xdd\xc8\xfb\x2c\x2d\x31\xb9\xab\xbd\xc3\x29"
                                "\x20\x3a\x20";

void WriteAll(int fd, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) {
            return;
        }
        at += static_cast<std::size_t>(n);
    }
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const std::string fault = argv[1];
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        return 2;
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execl(argv[2], argv[2], static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (const char* pids = std::getenv("FAULTY_LOCK_PIDS")) {
        std::ofstream(pids, std::ios::app) << getpid() << "\n" << child << "\n";
    }
    signal(SIGPIPE, SIG_IGN);
    if (fault == "deaf") {
        close(STDIN_FILENO);
    }
    int tokens = 0;
    bool inToken = false;
    std::string pending; // the lock's output, for whole lines to be changed
    bool inputOpen = fault != "deaf";
    for (;;) {
        // A closed input is left out: poll ignores a negative descriptor.
        pollfd ready[2] = {{inputOpen ? STDIN_FILENO : -1, POLLIN, 0}, {out[0], POLLIN, 0}};
        poll(ready, 2, -1);
        char buffer[4096];
        if (inputOpen && (ready[0].revents & (POLLIN | POLLHUP)) != 0) {
            ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                close(in[1]);
                inputOpen = false;
            } else {
                for (ssize_t i = 0; i < n; ++i) {
                    bool blank = std::strchr(" \t\n\r\v\f", buffer[i]) != nullptr;
                    tokens += !blank && !inToken ? 1 : 0;
                    inToken = !blank;
                }
                if (tokens >= 5 && fault == "crash") {
                    kill(child, SIGKILL);
                    raise(SIGSEGV);
                }
                if (tokens >= 5 && fault == "silent") {
                    pause(); // neither reads nor writes any more
                }
                if (tokens >= 5 && fault == "mute") {
                    close(STDOUT_FILENO);
                    pause(); // and runs on, until it is terminated
                }
                WriteAll(in[1], std::string(buffer, static_cast<std::size_t>(n)));
            }
        }
        if ((ready[1].revents & (POLLIN | POLLHUP)) != 0) {
            ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
            if (fault == "wrong-tone") {
                ReplaceAll(pending, kAlert2, kAlert1);
            } else if (fault == "no-timeout-tone") {
                ReplaceAll(pending, kAlert3, "");
            } else if (fault == "prompt-off") {
                ReplaceAll(pending, kDoorPrompt, kDoorPrompt.substr(0, kDoorPrompt.size() - 1));
            } else if (fault == "late-lock" && pending.find(kLocked) != std::string::npos) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            // Held back only while a text the fault changes may be half there.
            std::size_t keep = 0;
            for (std::size_t tail = 1; tail < 40 && tail <= pending.size(); ++tail) {
                const std::string end = pending.substr(pending.size() - tail);
                for (const std::string& text : {kAlert2, kAlert3, kDoorPrompt}) {
                    if (text.compare(0, end.size(), end) == 0 && end.size() < text.size()) {
                        keep = std::max(keep, end.size());
                    }
                }
            }
            WriteAll(STDOUT_FILENO, pending.substr(0, pending.size() - keep));
            pending.erase(0, pending.size() - keep);
        }
    }
    WriteAll(STDOUT_FILENO, pending);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
