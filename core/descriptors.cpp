// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/descriptors.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace {

// Indexed by descriptor number. GuardStandardDescriptors records the closure here because, once
// /dev/null fills the slot, the descriptor itself no longer shows it.
bool WasClosed[3] = {false, false, false};

// Waits until `fd` is ready for `events`, or `wakeFd` is readable; false
// when woken.
bool WaitReady(int fd, short events, int wakeFd) {
    pollfd ready[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        // Without a wakeFd only the first entry is passed; the timeout of -1 waits without limit.
        int got = ::poll(ready, wakeFd >= 0 ? 2 : 1, -1);
        if (got > 0) {
            // The wake wins when both are ready. Any event on wakeFd counts, a hangup included, so
            // closing the pipe's write end wakes the wait too.
            return wakeFd < 0 || ready[1].revents == 0;
        }
        if (got < 0 && errno != EINTR) {
            return true; // let the read or write itself report what is wrong
        }
    }
}

} // namespace

long ReadSome(int fd, char* buffer, std::size_t capacity, int wakeFd) {
    // Waits even on a blocking descriptor, since a read already blocked would not notice wakeFd.
    if (wakeFd >= 0 && !WaitReady(fd, POLLIN, wakeFd)) {
        errno = ECANCELED;
        return -1;
    }
    for (;;) {
        ssize_t got = ::read(fd, buffer, capacity);
        if (got >= 0) {
            return static_cast<long>(got);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitReady(fd, POLLIN, wakeFd)) {
                errno = ECANCELED;
                return -1;
            }
        } else if (errno != EINTR) {
            return -1;
        }
    }
}

int WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        // After a short write the rest follows: of 10 bytes with 4 taken, the next write starts at
        // data + 4 with 6 left. EINTR matches no branch below, so the same bytes are tried again.
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitReady(fd, POLLOUT, -1);
        } else if (written < 0 && errno != EINTR) {
            return errno;
        } else if (written == 0) {
            return EIO; // took nothing and said no error
        }
    }
    return 0;
}

void GuardStandardDescriptors() {
    // Ascending order matters: with 0 and 2 closed, 0 is filled first, so the open for 2 gets 2.
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            WasClosed[fd] = true;
            // open takes the lowest free number, which is this one.
            ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        }
    }
}

bool StandardDescriptorWasClosed(int fd) {
    return fd >= 0 && fd < 3 && WasClosed[fd];
}

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

bool WriteFile(const std::string& path, const std::string& bytes, std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    int failed = fd < 0 ? errno : WriteAll(fd, bytes.data(), bytes.size());
    // Closes after a failed write too, but the earlier error is the one kept.
    if (fd >= 0 && ::close(fd) != 0 && failed == 0) {
        failed = errno;
    }
    if (failed != 0) {
        error = path + ": " + ErrorText(failed);
        return false;
    }
    return true;
}

int MemoryFileOf(const std::string& bytes) {
    int fd = ::memfd_create("doorlock", MFD_CLOEXEC);
    if (fd < 0 || WriteAll(fd, bytes.data(), bytes.size()) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    ::lseek(fd, 0, SEEK_SET);
    // The writes left the offset at the end; without the rewind the first read would return 0.
    return fd;
}

sigset_t EndingSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kEndingSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

void RaiseWithDefaultAction(int signal) {
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Inside a handler the signal is normally blocked, and raise would only leave it pending, so
    // it is unblocked first. After a stop, the default action stays installed; a caller wanting
    // its handler back must set it again.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // cppcheck-suppress unreachableCode ; raise returns, after a stop
    ::pthread_sigmask(SIG_BLOCK, &only, nullptr);
}
