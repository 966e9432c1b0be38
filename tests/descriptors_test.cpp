// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing descriptors inherited non-blocking: every byte once,
// in order, however few the other side takes or gives at a time.
#include "core/descriptors.h"
#include "program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        read = ends[0];
        write = ends[1];
    }
    ~Pipe() {
        close(read);
        if (write >= 0) {
            close(write);
        }
    }
};

void SetNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    return bytes;
}

// The smallest pipe and a reader taking 7 bytes at a time: most writes are
// short, and each must go on exactly where the last one stopped.
TEST(Descriptors, AWriteGoesOnAfterEveryShortWriteAndWaitsWhenFull) {
    Pipe pipe;
    fcntl(pipe.write, F_SETPIPE_SZ, 4096);
    SetNonBlocking(pipe.write);
    const std::string sent = Pattern(300'000);
    std::string got;
    std::thread reader([&] {
        char buffer[7];
        for (ssize_t n; (n = ::read(pipe.read, buffer, sizeof buffer)) > 0;) {
            got.append(buffer, static_cast<std::size_t>(n));
            if (got.size() % 4096 < 7) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    });
    EXPECT_EQ(WriteAll(pipe.write, sent.data(), sent.size()), 0);
    close(pipe.write);
    pipe.write = -1;
    reader.join();
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "bytes repeated, skipped or reordered";
}

TEST(Descriptors, AWriteNamesItsFailure) {
    int full = ::open("/dev/full", O_WRONLY);
    EXPECT_EQ(WriteAll(full, "x", 1), ENOSPC);
    close(full);
    Pipe gone;
    close(gone.read);
    gone.read = ::open("/dev/null", O_RDONLY);
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(WriteAll(gone.write, "x", 1), EPIPE);
}

// A writer slower than the reader: the read waits instead of taking EAGAIN
// for the end of input.
// A file written whole, over what it held; one that cannot be made is named
// with the reason.
TEST(Descriptors, AFileIsWrittenWholeOrNamedWithItsReason) {
    std::string path = TempPath("written");
    std::string error;
    ASSERT_TRUE(WriteFile(path, "a longer text than the next\n", error)) << error;
    ASSERT_TRUE(WriteFile(path, "short\n", error)) << error;
    char buffer[64] = {};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    ::unlink(path.c_str());
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "short\n");
    EXPECT_FALSE(WriteFile(path + "/no/such/folder", "x", error));
    EXPECT_EQ(error, path + "/no/such/folder: " + ErrorText(ENOENT));
}

TEST(Descriptors, AReadWaitsForASlowWriter) {
    Pipe pipe;
    SetNonBlocking(pipe.read);
    std::thread writer([&] {
        for (char c : std::string("slow")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(::write(pipe.write, &c, 1), 1);
        }
        close(pipe.write);
        pipe.write = -1;
    });
    std::string got;
    char buffer[16];
    for (long n; (n = ReadSome(pipe.read, buffer, sizeof buffer)) != 0;) {
        ASSERT_GT(n, 0) << std::strerror(errno);
        got.append(buffer, static_cast<std::size_t>(n));
    }
    writer.join();
    EXPECT_EQ(got, "slow");
}

TEST(Descriptors, AReadEndsWhenWokenAndNamesAFailure) {
    Pipe input;
    Pipe wake;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(::write(wake.write, "w", 1), 1);
    });
    char buffer[16];
    EXPECT_EQ(ReadSome(input.read, buffer, sizeof buffer, wake.read), -1);
    EXPECT_EQ(errno, ECANCELED);
    waker.join();

    int directory = ::open("/", O_RDONLY);
    EXPECT_EQ(ReadSome(directory, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EISDIR);
    close(directory);
}

} // namespace
