// The built program through real pipes, in real time.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The system's own converter is the oracle for the code page 949 bytes.
std::string Cp949(const std::string& utf8) {
    char path[] = "/tmp/doorlock-e2e-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, utf8.data(), utf8.size()), static_cast<ssize_t>(utf8.size()));
    close(fd);
    std::string command = std::string("iconv -f UTF-8 -t CP949 ") + path;
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, n);
        }
        EXPECT_EQ(pclose(pipe), 0);
    }
    unlink(path);
    return out;
}

class Doorlock {
  public:
    Doorlock() {
        signal(SIGPIPE, SIG_IGN);
        int in[2];
        int out[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1]}) {
                close(fd);
            }
            execl(DOORLOCK_BINARY, DOORLOCK_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }

    ~Doorlock() {
        CloseInput();
        close(output_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void Send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = write(input_, bytes.data() + sent, bytes.size() - sent);
            ASSERT_GT(n, 0) << std::strerror(errno);
            sent += static_cast<std::size_t>(n);
        }
    }

    void CloseInput() {
        if (input_ >= 0) {
            close(input_);
            input_ = -1;
        }
    }

    // Reads until `needle` has arrived past `from`, or until the timeout or
    // the end of output; returns where the needle ends, or npos.
    std::size_t ReadUntil(const std::string& needle, std::size_t from,
                          std::chrono::milliseconds timeout) {
        Clock::time_point deadline = Clock::now() + timeout;
        for (;;) {
            std::size_t at = output.find(needle, from);
            if (at != std::string::npos) {
                return at + needle.size();
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) {
                return std::string::npos;
            }
        }
    }

    void ReadToEnd(std::chrono::milliseconds timeout) {
        Clock::time_point deadline = Clock::now() + timeout;
        for (;;) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) {
                return;
            }
        }
    }

    // Exit status, or -1 if it has not ended within the timeout.
    int Wait(std::chrono::milliseconds timeout) {
        Clock::time_point deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(2000);
        }
        return -1;
    }

    std::string output;

  private:
    bool ReadSome(int timeoutMs) {
        pollfd ready = {output_, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0) {
            return false;
        }
        char buffer[65536];
        ssize_t n = read(output_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        output.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

const std::string kSetup = "숫자키 입력 : ";
const std::string kNormal = "닫힘센서인식(1열림,0닫힘,-1무시) : 수동잠금버튼(1잠금,-1무시) : "
                            "열쇠인식(1개방,-1무시) : 숫자키입력(0~9입력,-1무시) : "
                            "커버상태인식(1열림,0닫힘,-1무시) : ";
const std::string kDoorPrompt = "닫힘센서인식(1열림,0닫힘,-1무시) : ";
const std::string kKeyPrompt = "열쇠인식(1개방,-1무시) : ";

long long MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

TEST(EndToEnd, APipedScriptGetsTheExactDialogue) {
    Doorlock lock;
    lock.Send("1 2 3 4\n-1 -1 1 -1 -1\n-1 1 -1 -1 -1\n"
              "-1 -1 -1 1 -1\n-1 -1 -1 2 -1 -1 -1 -1 3 -1 -1 -1 -1 5 -1\n-1 -1");
    lock.CloseInput();
    lock.ReadToEnd(std::chrono::seconds(30));
    EXPECT_EQ(lock.Wait(std::chrono::seconds(10)), 0);
    std::string expected;
    for (int i = 0; i < 4; ++i) {
        expected += kSetup + "백라이트 켜짐\n";
    }
    expected += kNormal + "잠금장치 열림\n";
    expected += kNormal + "잠금장치 잠김\n";
    for (int i = 0; i < 3; ++i) {
        expected += kNormal + "백라이트 켜짐\n";
    }
    expected += kNormal + "경고음2\n백라이트 켜짐\n";
    expected += kDoorPrompt + "수동잠금버튼(1잠금,-1무시) : " + kKeyPrompt;
    EXPECT_EQ(lock.output, Cp949(expected));
}

TEST(EndToEnd, AutoLockComesThreeSecondsAfterItsPass) {
    Doorlock lock;
    lock.Send("1 2 3 4\n");
    std::size_t registered = lock.ReadUntil(Cp949(kDoorPrompt), 0, std::chrono::seconds(20));
    ASSERT_NE(registered, std::string::npos);
    Clock::time_point sent = Clock::now();
    lock.Send("0 -1 -1 -1 -1\n");
    std::size_t passDone = lock.ReadUntil(Cp949(kDoorPrompt), registered, std::chrono::seconds(20));
    ASSERT_NE(passDone, std::string::npos);
    Clock::time_point cycled = Clock::now();
    std::size_t locked =
        lock.ReadUntil(Cp949("잠금장치 잠김\n"), passDone, std::chrono::seconds(20));
    Clock::time_point arrived = Clock::now();
    ASSERT_NE(locked, std::string::npos);
    EXPECT_EQ(locked, lock.output.size()) << "the alarm cycle writes no prompt";
    // Never early; late only by what a loaded machine costs.
    EXPECT_GE(MsBetween(sent, arrived), 2999);
    EXPECT_LE(MsBetween(cycled, arrived), 4500);
    lock.CloseInput();
    EXPECT_EQ(lock.Wait(std::chrono::seconds(10)), 0);
}

TEST(EndToEnd, EndOfInputLetsARunningCountdownFinish) {
    Doorlock lock;
    Clock::time_point sent = Clock::now();
    lock.Send("1 2 3 4\n0 -1 -1 -1 -1\n");
    lock.CloseInput();
    std::size_t locked = lock.ReadUntil(Cp949("잠금장치 잠김\n"), 0, std::chrono::seconds(20));
    ASSERT_NE(locked, std::string::npos);
    EXPECT_GE(MsBetween(sent, Clock::now()), 2999);
    EXPECT_EQ(lock.Wait(std::chrono::seconds(10)), 0);
    lock.ReadToEnd(std::chrono::seconds(1));
    std::string tail = Cp949(kDoorPrompt + "잠금장치 잠김\n");
    ASSERT_GE(lock.output.size(), tail.size());
    EXPECT_EQ(lock.output.substr(lock.output.size() - tail.size()), tail);
}

TEST(EndToEnd, JunkInputEndsCleanly) {
    Doorlock lock;
    std::string junk(1 << 20, 'x');
    for (std::size_t i = 0; i < junk.size(); i += 97) {
        junk[i] = i % 2 ? '\0' : ' ';
    }
    // The program answers while it reads, so the writing goes on beside the reading.
    std::thread writer([&] {
        lock.Send(junk);
        lock.CloseInput();
    });
    lock.ReadToEnd(std::chrono::seconds(20));
    writer.join();
    EXPECT_EQ(lock.Wait(std::chrono::seconds(10)), 0);
    std::string setup = Cp949(kSetup);
    ASSERT_FALSE(lock.output.empty());
    EXPECT_EQ(lock.output.size() % setup.size(), 0u);
    EXPECT_EQ(lock.output.substr(0, setup.size()), setup);
}

} // namespace
