// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's interface against the real program on a free port: presses,
// the state, the event stream, every bad request, and idle connections.
#include "program.h"
#include "testing/loopback.h"
#include "testing/processes.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <functional>
#include <future>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// A sanitizer's runtime keeps memory of its own: the bounds hold for the
// program alone.
#ifdef DOORLOCK_SANITIZED
constexpr bool kMemoryBounded = false;
#else
constexpr bool kMemoryBounded = true;
#endif

// ---------------------------------------------------------------------------
// Raw connections, as an attacker makes them
// ---------------------------------------------------------------------------

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until the peer closes, a whole answer has come (its headers and
// Content-Length bytes), or the time is up.
std::string ReadAnswer(int fd, milliseconds limit) {
    std::string got;
    Clock::time_point end = Clock::now() + limit;
    for (;;) {
        std::size_t head = got.find("\r\n\r\n");
        if (head != std::string::npos) {
            std::size_t length = got.find("Content-Length: ");
            if (length != std::string::npos && length < head &&
                got.size() >= head + 4 + std::stoul(got.substr(length + 16))) {
                return got;
            }
        }
        auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
        pollfd entry{fd, POLLIN, 0};
        if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) {
            return got;
        }
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return got;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

int StatusOf(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

// Sends `head`, then `filler` over and over (up to `most` bytes), until an
// answer comes; returns the answer.
std::string Flood(int fd, const std::string& head, const std::string& filler, std::size_t most) {
    SendAll(fd, head);
    std::size_t sent = head.size();
    std::string got;
    while (sent < most) {
        pollfd entry{fd, POLLIN | POLLOUT, 0};
        if (poll(&entry, 1, 5000) <= 0 || (entry.revents & POLLIN) != 0) {
            break;
        }
        ssize_t n = send(fd, filler.data(), filler.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN) {
            break;
        }
        sent += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    return ReadAnswer(fd, milliseconds(5000));
}

std::string Request(const std::string& method, const std::string& path, const std::string& host,
                    const std::string& headers = "", const std::string& body = "") {
    return method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + headers +
           (body.empty() && method == "GET"
                ? ""
                : "Content-Length: " + std::to_string(body.size()) + "\r\n") +
           "\r\n" + body;
}

// doorlock --panel on a free port of the loopback.
class Panel : public ::testing::Test {
  protected:
    void SetUp() override {
        ProgramOptions options;
        options.args = {"--panel=127.0.0.1:0", "--encoding=utf-8"};
        lock_ = std::make_unique<Program>(DOORLOCK_BINARY, options);
        std::string said = lock_->ErrorLine(milliseconds(10000));
        ASSERT_EQ(said.rfind("panel: http://127.0.0.1:", 0), 0u) << said;
        port_ = std::stoi(said.substr(said.rfind(':') + 1));
        host_ = "127.0.0.1:" + std::to_string(port_);
    }
    void TearDown() override {
        kill(lock_->Pid(), SIGTERM);
        EXPECT_EQ(lock_->Wait(milliseconds(10000)), 128 + SIGTERM);
    }
    httplib::Client Client() {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(10, 0);
        return client;
    }
    Json Pass(const std::string& body) {
        httplib::Result result = Client().Post("/api/pass", body, "application/json");
        EXPECT_TRUE(result) << body;
        EXPECT_EQ(result ? result->status : 0, 200) << body;
        return result ? Json::parse(result->body, nullptr, false) : Json();
    }
    Json State() {
        httplib::Result result = Client().Get("/api/state");
        EXPECT_TRUE(result);
        Json state = result ? Json::parse(result->body, nullptr, false) : Json();
        state.erase("tick");
        return state;
    }
    void Register() {
        for (int digit : {1, 2, 3, 4}) {
            EXPECT_EQ(Pass("{\"number_button\": " + std::to_string(digit) + "}")["lines"],
                      Json::array({"백라이트 켜짐"}));
        }
    }

    std::unique_ptr<Program> lock_;
    int port_ = 0;
    std::string host_;
};

TEST_F(Panel, APressIsAPassAndTheStateFollows) {
    EXPECT_EQ(State()["mode"], "setup");
    EXPECT_EQ(State()["lock"], nullptr);
    Register();
    EXPECT_EQ(State()["mode"], "normal");
    for (int digit : {1, 2, 3}) {
        Pass("{\"number_button\": " + std::to_string(digit) + "}");
    }
    EXPECT_EQ(Pass("{\"number_button\": 4}")["lines"],
              Json::array({"잠금장치 열림", "경고음1", "백라이트 켜짐"}));
    Json state = State();
    EXPECT_EQ(state["lock"], "released");
    EXPECT_EQ(state["backlight"], true);
    EXPECT_EQ(state["countdowns"]["auto_lock"], nullptr);
    // Several channels in one press, the others -1.
    EXPECT_EQ(Pass("{\"closed_sensor\": 0, \"key\": 1}")["lines"], Json::array({"잠금장치 열림"}));
    Json counting = State()["countdowns"]["auto_lock"];
    ASSERT_TRUE(counting.is_number()) << counting;
    EXPECT_GT(counting.get<int>(), 2000);
    EXPECT_LE(counting.get<int>(), 3000);
    // Standard output shows the lines as they happen, as at the console.
    EXPECT_TRUE(lock_->ReadUntil("잠금장치 열림\n경고음1\n백라이트 켜짐\n잠금장치 열림\n", 0,
                                 milliseconds(5000)) != std::string::npos)
        << lock_->output;
}

// The auto-lock's line comes on the event stream about 3 s after the door
// closes, with the countdown that wrote it.
TEST_F(Panel, TheEventStreamCarriesTheAutoLock) {
    Register();
    std::promise<Json> locked;
    std::vector<Json> events;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        httplib::Client client = Client();
        client.Get("/api/events", [&](const char* data, std::size_t size) {
            static std::string pending;
            pending.append(data, size);
            for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
                std::string message = pending.substr(0, end);
                pending.erase(0, end + 2);
                std::size_t data = message.rfind("data: ", 0) == 0 ? 0 : message.find("\ndata: ");
                if (data == std::string::npos) {
                    continue;
                }
                data += data == 0 ? 6 : 7;
                Json event = Json::parse(message.substr(data), nullptr, false);
                events.push_back(event);
                if (event["type"] == "line" && event["line"] == "잠금장치 잠김" && !done) {
                    done = true;
                    locked.set_value(event);
                }
            }
            return !done.load();
        });
    });
    std::this_thread::sleep_for(milliseconds(200)); // the stream is open
    Clock::time_point closed = Clock::now();
    Pass("{\"closed_sensor\": 0}");
    std::future<Json> line = locked.get_future();
    ASSERT_EQ(line.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto after = std::chrono::duration_cast<milliseconds>(Clock::now() - closed).count();
    Json event = line.get();
    reader.join();
    EXPECT_EQ(event["countdown"], "auto_lock");
    EXPECT_GE(after, 2900);
    EXPECT_LT(after, 4500);
    bool started = false;
    for (const Json& seen : events) {
        // Its time left as the watcher reads it, a millisecond or so after the start.
        started = started || (seen["type"] == "countdown" && seen["name"] == "auto_lock" &&
                              seen["event"] == "start" && seen["left"].get<int>() <= 3000 &&
                              seen["left"].get<int>() >= 2900);
    }
    EXPECT_TRUE(started);
    EXPECT_EQ(State()["lock"], "engaged");
}

struct BadRequest {
    const char* what;
    std::string body;
    httplib::Headers headers;
    int status;
    std::string reason; // the start of the body
};

TEST_F(Panel, EveryBadRequestIsRefusedAndTheLockUntouched) {
    Register();
    Json before = State();
    const BadRequest cases[] = {
        {"malformed", "{\"key\": ", {}, 400, "the body is not a JSON object"},
        {"not an object", "[1]", {}, 400, "the body is not a JSON object"},
        {"unknown channel", "{\"window\": 1}", {}, 400, "unknown channel 'window'"},
        {"a string", "{\"key\": \"1\"}", {}, 400, "'key' is not a 32-bit integer"},
        {"a fraction", "{\"key\": 1.5}", {}, 400, "'key' is not a 32-bit integer"},
        {"past 32 bits", "{\"key\": 2147483648}", {}, 400, "'key' is not a 32-bit integer"},
        {"below 32 bits", "{\"key\": -2147483649}", {}, 400, "'key' is not a 32-bit integer"},
        {"too long", std::string(5000, ' ') + "{\"key\": 1}", {}, 413, ""},
        {"another site's page",
         "{\"key\": 1}",
         {{"Origin", "http://evil.example"}},
         403,
         "requests from 'http://evil.example' may not use this panel"},
        {"a name that only resolves here",
         "{\"key\": 1}",
         {{"Host", "evil.example"}},
         403,
         "this panel is not served as 'evil.example'"},
    };
    for (const BadRequest& c : cases) {
        httplib::Result result = Client().Post("/api/pass", c.headers, c.body, "application/json");
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, c.status) << c.what;
        EXPECT_EQ(result->body.substr(0, c.reason.size()), c.reason) << c.what;
    }
    EXPECT_EQ(State(), before);
    // The panel's own origin and the names of the loopback are served.
    httplib::Headers own = {{"Origin", "http://" + host_}};
    EXPECT_EQ(Client().Post("/api/pass", own, "{}", "application/json")->status, 200);
    EXPECT_EQ(Client().Get("/api/state", {{"Host", "localhost:" + std::to_string(port_)}})->status,
              200);
}

// An address that is no address is refused before anything runs; one that
// is not the loopback is served with a warning, for anyone can reach it.
TEST(PanelAddress, IsCheckedAndAnOpenOneWarnedAbout) {
    const std::pair<std::string, std::string> bad[] = {
        {"--panel=abc",
         "doorlock: invalid --panel 'abc' ([ADDRESS:]PORT, a port from 0 to 65535)\n"},
        {"--panel=127.0.0.1:65536",
         "doorlock: invalid --panel '127.0.0.1:65536' ([ADDRESS:]PORT, a port from 0 to 65535)\n"},
        {"--panel=:80",
         "doorlock: invalid --panel ':80' ([ADDRESS:]PORT, a port from 0 to 65535)\n"},
        {"--panel=65536",
         "doorlock: invalid --panel '65536' ([ADDRESS:]PORT, a port from 0 to 65535)\n"},
        {"--panel=-1", "doorlock: invalid --panel '-1' ([ADDRESS:]PORT, a port from 0 to 65535)\n"},
    };
    for (const auto& [option, message] : bad) {
        RunResult run = RunToEnd(DOORLOCK_BINARY, {option});
        EXPECT_EQ(run.status, 2) << option;
        EXPECT_EQ(run.err, message);
    }
    const std::pair<std::string, bool> addresses[] = {{"127.0.0.2:0", false},
                                                      {"0.0.0.0:0", true},
                                                      {"localhost:0", false},
                                                      {"[::1]:0", false},
                                                      {"[::]:0", true}};
    for (const auto& [address, warned] : addresses) {
        ProgramOptions options;
        options.args = {"--panel=" + address};
        Program lock(DOORLOCK_BINARY, options);
        std::string first = lock.ErrorLine(milliseconds(10000));
        EXPECT_EQ(first.find("warning: the panel listens on") != std::string::npos, warned)
            << address << ": " << first;
        if (warned) {
            EXPECT_EQ(lock.ErrorLine(milliseconds(10000)).rfind("panel: http://", 0), 0u);
        }
        kill(lock.Pid(), SIGTERM);
        EXPECT_EQ(lock.Wait(milliseconds(10000)), 128 + SIGTERM);
    }
    // The range's ends are in it: the last port is served, or said to be
    // taken, never refused as out of the range.
    const std::pair<std::string, std::string> ends[] = {
        {"65535", "127.0.0.1:65535"}, {"127.0.0.1:65535", "127.0.0.1:65535"}, {"0", "127.0.0.1:"}};
    for (const auto& [option, served] : ends) {
        ProgramOptions options;
        options.args = {"--panel=" + option};
        Program lock(DOORLOCK_BINARY, options);
        std::string said = lock.ErrorLine(milliseconds(10000));
        EXPECT_TRUE(said.rfind("panel: http://" + served, 0) == 0 ||
                    said.rfind("doorlock: --panel " + served + ": cannot listen there: ", 0) == 0)
            << option << ": " << said;
        kill(lock.Pid(), SIGTERM);
        lock.Wait(milliseconds(10000));
    }
}

// Connections that send nothing do not stop the lock answering.
TEST_F(Panel, AHundredIdleConnectionsDoNotStopTheLock) {
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        idle.push_back(fd);
    }
    Clock::time_point asked = Clock::now();
    Register();
    EXPECT_EQ(State()["mode"], "normal");
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(2));
    for (int fd : idle) {
        close(fd);
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Attacks, a row each
// ---------------------------------------------------------------------------

// Reads an answer's header block only, as for an event stream that goes on.
std::string ReadHead(int fd, milliseconds limit) {
    std::string got;
    Clock::time_point end = Clock::now() + limit;
    while (got.find("\r\n\r\n") == std::string::npos) {
        auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
        pollfd entry{fd, POLLIN, 0};
        char buffer[4096];
        ssize_t n = left > 0 && poll(&entry, 1, static_cast<int>(left)) > 0
                        ? recv(fd, buffer, sizeof buffer, 0)
                        : 0;
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

long PeakKiB(pid_t pid) {
    return ProcStatusKiB(pid, "VmHWM");
}

struct Attack {
    const char* what;
    // Makes the attack and gives back the answer it got.
    std::function<std::string(int port, const std::string& host)> make;
    int status;
    long peakGrowthKiB; // the program's peak memory, at most this much higher
    milliseconds answerWithin;
};

TEST_F(Panel, EachAttackIsRefusedWithinItsBounds) {
    Register();
    Json before = State();
    const std::string press = "{\"key\": 1}";
    auto exchange = [](const std::string& from, const std::string& request) {
        return [from, request](int port, const std::string&) {
            int fd = ConnectFromLoopback(port, from);
            SendAll(fd, request);
            std::string answer = ReadAnswer(fd, milliseconds(5000));
            close(fd);
            return answer;
        };
    };
    auto chunked = [](std::size_t bytes) {
        return [bytes](int port, const std::string& host) {
            int fd = ConnectFromLoopback(port);
            std::string chunk = "1000\r\n" + std::string(4096, ' ') + "\r\n";
            std::string answer = Flood(
                fd,
                "POST /api/pass HTTP/1.1\r\nHost: " + host +
                    "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
                chunk, bytes);
            close(fd);
            return answer;
        };
    };
    const Attack attacks[] = {
        {"the page, as a framing site would load it",
         [&](int port, const std::string& host) {
             return exchange("127.0.0.1", Request("GET", "/", host))(port, host);
         },
         200, 1024, milliseconds(1000)},
        {"endless 8 KB header lines",
         [](int port, const std::string& host) {
             int fd = ConnectFromLoopback(port);
             std::string answer = Flood(fd, "GET / HTTP/1.1\r\nHost: " + host + "\r\n",
                                        "X-Pad: " + std::string(8000, 'a') + "\r\n", 256u << 20);
             close(fd);
             return answer;
         },
         431, 2048, milliseconds(1000)},
        {"more header lines than any browser sends",
         [&](int port, const std::string& host) {
             std::string many;
             for (int i = 0; i < 200; ++i) {
                 many += "X-" + std::to_string(i) + ": 1\r\n";
             }
             return exchange("127.0.0.1", Request("GET", "/api/state", host, many))(port, host);
         },
         431, 1024, milliseconds(1000)},
        {"a header a byte at a time, never ending",
         [](int port, const std::string& host) {
             int fd = ConnectFromLoopback(port);
             std::string head = "GET /api/state HTTP/1.1\r\nHost: " + host + "\r\nX-Slow: ";
             SendAll(fd, head);
             std::string answer;
             for (int i = 0; i < 60 && answer.empty(); ++i) {
                 SendAll(fd, "a");
                 answer = ReadAnswer(fd, milliseconds(100));
             }
             close(fd);
             return answer;
         },
         408, 1024, milliseconds(5000)},
        {"twenty 7 KB headers: few, but too much together",
         [&](int port, const std::string& host) {
             std::string wide;
             for (int i = 0; i < 20; ++i) {
                 wide += "X-" + std::to_string(i) + ": " + std::string(7000, 'a') + "\r\n";
             }
             return exchange("127.0.0.1", Request("GET", "/api/state", host, wide))(port, host);
         },
         431, 1024, milliseconds(1000)},
        {"a press whose body trickles in for longer than a press may wait",
         [&](int port, const std::string& host) {
             int fd = ConnectFromLoopback(port);
             SendAll(fd, "POST /api/pass HTTP/1.1\r\nHost: " + host +
                             "\r\nContent-Type: application/json\r\nContent-Length: 10\r\n\r\n{");
             std::this_thread::sleep_for(milliseconds(2300));
             SendAll(fd, "\"key\": 1}");
             std::string answer = ReadAnswer(fd, milliseconds(5000));
             close(fd);
             return answer;
         },
         503, 1024, milliseconds(4000)},
        {"a 5 KiB chunked body", chunked(5 * 1024 + 200), 413, 1024, milliseconds(1000)},
        {"a 512 MiB chunked body", chunked(512u << 20), 413, 2048, milliseconds(1000)},
        {"a 512 MiB Content-Length",
         exchange("127.0.0.1", "POST /api/pass HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                               "application/json\r\nContent-Length: 536870912\r\n\r\n{"),
         403, 1024, milliseconds(1000)},
        {"a 512 MiB Content-Length, the right host",
         [&](int port, const std::string& host) {
             return exchange("127.0.0.1",
                             "POST /api/pass HTTP/1.1\r\nHost: " + host +
                                 "\r\nContent-Type: application/json\r\nContent-Length: "
                                 "536870912\r\n\r\n{")(port, host);
         },
         413, 1024, milliseconds(1000)},
        {"a press as text/plain, without Origin",
         [&](int port, const std::string& host) {
             return exchange("127.0.0.1", Request("POST", "/api/pass", host,
                                                  "Content-Type: text/plain\r\n", press))(port,
                                                                                          host);
         },
         415, 1024, milliseconds(1000)},
        {"a press as a form, without Origin",
         [&](int port, const std::string& host) {
             return exchange("127.0.0.1",
                             Request("POST", "/api/pass", host,
                                     "Content-Type: application/x-www-form-urlencoded\r\n",
                                     press))(port, host);
         },
         415, 1024, milliseconds(1000)},
        {"a press with no Content-Type",
         [&](int port, const std::string& host) {
             return exchange("127.0.0.1", Request("POST", "/api/pass", host, "", press))(port,
                                                                                         host);
         },
         415, 1024, milliseconds(1000)},
        {"one client's seventeenth event stream",
         [](int port, const std::string& host) {
             std::vector<int> held;
             for (int i = 0; i < 16; ++i) {
                 held.push_back(ConnectFromLoopback(port, "127.0.0.7"));
                 SendAll(held.back(), Request("GET", "/api/events", host));
                 EXPECT_EQ(StatusOf(ReadHead(held.back(), milliseconds(5000))), 200) << i;
             }
             int extra = ConnectFromLoopback(port, "127.0.0.7");
             SendAll(extra, Request("GET", "/api/events", host));
             std::string answer = ReadAnswer(extra, milliseconds(5000));
             // Another client still gets its stream.
             int other = ConnectFromLoopback(port, "127.0.0.8");
             SendAll(other, Request("GET", "/api/events", host));
             EXPECT_EQ(StatusOf(ReadHead(other, milliseconds(5000))), 200);
             for (int fd : held) {
                 close(fd);
             }
             close(extra);
             close(other);
             return answer;
         },
         503, 2048, milliseconds(1000)},
        {"one client's hundred idle connections, then a request",
         [](int port, const std::string& host) {
             std::vector<int> idle;
             for (int i = 0; i < 100; ++i) {
                 idle.push_back(ConnectFromLoopback(port, "127.0.0.9"));
             }
             int fd = ConnectFromLoopback(port, "127.0.0.9");
             SendAll(fd, Request("GET", "/api/state", host));
             std::string answer = ReadAnswer(fd, milliseconds(5000));
             // Its oldest were closed to make room.
             pollfd entry{idle.front(), POLLIN, 0};
             char byte;
             EXPECT_TRUE(poll(&entry, 1, 2000) == 1 && recv(idle.front(), &byte, 1, 0) == 0);
             for (int other : idle) {
                 close(other);
             }
             close(fd);
             return answer;
         },
         200, 2048, milliseconds(1000)},
    };
    for (const Attack& attack : attacks) {
        long peak = PeakKiB(lock_->Pid());
        Clock::time_point start = Clock::now();
        std::string answer = attack.make(port_, host_);
        auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
        EXPECT_EQ(StatusOf(answer), attack.status) << attack.what << ": " << answer.substr(0, 300);
        EXPECT_TRUE(!kMemoryBounded || PeakKiB(lock_->Pid()) - peak <= attack.peakGrowthKiB)
            << attack.what << ": peak +" << PeakKiB(lock_->Pid()) - peak << " KiB";
        EXPECT_LT(took, attack.answerWithin) << attack.what;
        // The figures, for the record of what each attack costs.
        std::printf("%-66s %3d in %5lld ms, peak +%ld KiB\n", attack.what, StatusOf(answer),
                    static_cast<long long>(took.count()), PeakKiB(lock_->Pid()) - peak);
        // No page of another site may frame any answer.
        EXPECT_NE(answer.find("Content-Security-Policy: frame-ancestors 'none'\r\n"),
                  std::string::npos)
            << attack.what;
        EXPECT_NE(answer.find("X-Frame-Options: DENY\r\n"), std::string::npos) << attack.what;
    }
    EXPECT_EQ(State(), before);
}

// Three hundred connections that send a header a byte a second, from three
// clients, for as long as the panel lets them: a fresh request, from any
// client, is answered within a second all the while, and the attack ends by
// itself.
TEST_F(Panel, ASlowlorisOfThreeHundredLeavesTheLockAnswering) {
    std::vector<int> slow;
    for (int i = 0; i < 300; ++i) {
        int fd = ConnectFromLoopback(port_, "127.0.0." + std::to_string(2 + i % 3));
        ASSERT_GE(fd, 0);
        SendAll(fd, "GET /api/state HTTP/1.1\r\nHost: " + host_ + "\r\nX-Slow: ");
        slow.push_back(fd);
    }
    std::atomic<bool> over{false};
    std::thread trickle([&] {
        for (int second = 0; second < 10 && !over; ++second) {
            for (int fd : slow) {
                send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            std::this_thread::sleep_for(milliseconds(1000));
        }
    });
    std::this_thread::sleep_for(milliseconds(1500));
    for (const std::string from : {"127.0.0.1", "127.0.0.2"}) {
        Clock::time_point asked = Clock::now();
        int fd = ConnectFromLoopback(port_, from);
        SendAll(fd, Request("GET", "/api/state", host_));
        EXPECT_EQ(StatusOf(ReadAnswer(fd, milliseconds(5000))), 200) << from;
        EXPECT_LT(Clock::now() - asked, milliseconds(1000)) << from;
        close(fd);
    }
    Clock::time_point asked = Clock::now();
    Register(); // presses too
    EXPECT_LT(Clock::now() - asked, milliseconds(1000));
    // Every slow one is closed by the panel, within its deadline.
    int closed = 0;
    Clock::time_point end = Clock::now() + milliseconds(8000);
    for (int fd : slow) {
        for (;;) {
            auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
            pollfd entry{fd, POLLIN, 0};
            char buffer[1024];
            if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) {
                break;
            }
            if (recv(fd, buffer, sizeof buffer, 0) <= 0) {
                ++closed;
                break;
            }
        }
    }
    over = true;
    trickle.join();
    EXPECT_EQ(closed, 300);
    for (int fd : slow) {
        close(fd);
    }
}

// With every worker taken (all event streams open, and slow bodies from
// two clients), a press waits; once a worker is free it is too old to run,
// and is refused rather than run late.
TEST_F(Panel, APressThatWaitedTooLongIsRefusedNotRunLate) {
    Register();
    Json before = State();
    std::vector<int> held;
    for (int client = 0; client < 12; ++client) {
        for (int i = 0; i < 16; ++i) {
            held.push_back(ConnectFromLoopback(port_, "127.0.1." + std::to_string(client + 1)));
            SendAll(held.back(), Request("GET", "/api/events", host_));
            ASSERT_EQ(StatusOf(ReadHead(held.back(), milliseconds(5000))), 200);
        }
    }
    for (int client = 0; client < 2; ++client) {
        for (int i = 0; i < 32; ++i) {
            held.push_back(ConnectFromLoopback(port_, "127.0.2." + std::to_string(client + 1)));
            SendAll(held.back(), "POST /api/pass HTTP/1.1\r\nHost: " + host_ +
                                     "\r\nContent-Type: application/json\r\nContent-Length: "
                                     "10\r\n\r\n{");
        }
    }
    std::this_thread::sleep_for(milliseconds(300));
    Clock::time_point sent = Clock::now();
    int fd = ConnectFromLoopback(port_);
    SendAll(fd, Request("POST", "/api/pass", host_, "Content-Type: application/json\r\n",
                        "{\"key\": 1}"));
    int asking = ConnectFromLoopback(port_);
    SendAll(asking, Request("GET", "/api/state", host_));
    std::string answer = ReadAnswer(fd, milliseconds(10000));
    EXPECT_EQ(StatusOf(answer), 503) << answer;
    EXPECT_LT(Clock::now() - sent, milliseconds(6000));
    std::string asked = ReadAnswer(asking, milliseconds(10000));
    EXPECT_EQ(StatusOf(asked), 503) << "a late answer: " << asked.substr(0, 200);
    close(fd);
    close(asking);
    for (int other : held) {
        close(other);
    }
    EXPECT_EQ(State(), before);
}

} // namespace

namespace {

// The machine's own addresses, other than the loopback's.
std::vector<std::string> OwnAddresses() {
    std::vector<std::string> found;
    std::string listed = ShellOutput("hostname -I 2>/dev/null");
    for (std::size_t at = 0; at < listed.size();) {
        std::size_t end = listed.find_first_of(" \n", at);
        std::string address = listed.substr(at, end - at);
        if (!address.empty() && address.find(':') == std::string::npos) {
            found.push_back(address);
        }
        at = end == std::string::npos ? listed.size() : end + 1;
    }
    return found;
}

// A wildcard address serves the loopback's names and the machine's own
// addresses as Host, and nothing else; on port 80 a Host without its port.
TEST(PanelAddress, AWildcardOrPortEightyServesTheNamesABrowserSends) {
    struct Row {
        std::string listen;
        std::string connectTo;           // where the test connects
        std::vector<std::string> served; // Host values, "PORT" put in
        std::vector<std::string> refused;
    };
    std::vector<Row> rows = {
        {"0.0.0.0:0",
         "127.0.0.1",
         {"127.0.0.1:PORT", "localhost:PORT"},
         {"0.0.0.0:PORT", "evil.example:PORT", "127.0.0.1"}},
        {"[::]:0",
         "::1",
         {"[::1]:PORT", "localhost:PORT", "127.0.0.1:PORT"},
         {"[::]:PORT", "evil.example:PORT"}},
        {"[::1]:0",
         "::1",
         {"[::1]:PORT", "localhost:PORT"},
         {"[::]:PORT", "::1:PORT", "evil.example:PORT"}},
        {"127.0.0.1:80",
         "127.0.0.1",
         {"127.0.0.1", "127.0.0.1:80", "localhost"},
         {"127.0.0.1:8080", "evil.example"}},
    };
    for (const std::string& own : OwnAddresses()) {
        rows[0].served.push_back(own + ":PORT");
        rows[1].served.push_back(own + ":PORT");
    }
    for (const Row& row : rows) {
        ProgramOptions options;
        options.args = {"--panel=" + row.listen};
        Program lock(DOORLOCK_BINARY, options);
        std::string said = lock.ErrorLine(milliseconds(10000));
        if (said.find("warning") != std::string::npos) {
            said = lock.ErrorLine(milliseconds(10000));
        }
        if (row.listen.find(":80") != std::string::npos &&
            said.find("cannot listen") != std::string::npos) {
            std::printf("skipped port 80: %s\n", said.c_str()); // taken, or not ours to take
            continue;
        }
        ASSERT_EQ(said.rfind("panel: http://", 0), 0u) << row.listen << ": " << said;
        std::string port = said.substr(said.rfind(':') + 1);
        port = port.substr(0, port.find('/'));
        httplib::Client client(row.connectTo, std::stoi(port));
        auto withPort = [&](std::string host) {
            std::size_t at = host.find("PORT");
            return at == std::string::npos ? host : host.replace(at, 4, port);
        };
        for (const std::string& host : row.served) {
            httplib::Result result = client.Get("/api/state", {{"Host", withPort(host)}});
            EXPECT_TRUE(result && result->status == 200) << row.listen << " as " << withPort(host);
            httplib::Result press = client.Post(
                "/api/pass", {{"Host", withPort(host)}, {"Origin", "http://" + withPort(host)}},
                "{}", "application/json");
            EXPECT_TRUE(press && press->status == 200)
                << row.listen << " pressed as " << withPort(host);
        }
        for (const std::string& host : row.refused) {
            httplib::Result result = client.Get("/api/state", {{"Host", withPort(host)}});
            EXPECT_TRUE(result && result->status == 403) << row.listen << " as " << withPort(host);
        }
        kill(lock.Pid(), SIGTERM);
        EXPECT_EQ(lock.Wait(milliseconds(10000)), 128 + SIGTERM);
    }
}

} // namespace

namespace {

// The console and the page share the lock: values typed at standard input
// and presses on the page act on the one controller, a press in the middle
// of a typed pass takes what was typed so far (as a countdown's cycle would),
// and the page is served on once the input ends.
TEST(PanelAndConsole, ShareTheLock) {
    ProgramOptions options;
    options.args = {"--panel=127.0.0.1:0", "--encoding=utf-8"};
    Program lock(DOORLOCK_BINARY, options);
    std::string said = lock.ErrorLine(milliseconds(10000));
    ASSERT_EQ(said.rfind("panel: http://127.0.0.1:", 0), 0u) << said;
    httplib::Client page("127.0.0.1", std::stoi(said.substr(said.rfind(':') + 1)));
    page.set_read_timeout(10, 0);
    auto press = [&](const std::string& body) {
        httplib::Result result = page.Post("/api/pass", body, "application/json");
        return result && result->status == 200 ? Json::parse(result->body)["lines"] : Json();
    };
    auto mode = [&] {
        httplib::Result result = page.Get("/api/state");
        return result ? Json::parse(result->body)["mode"] : Json();
    };
    // Two digits typed, two pressed: the password is registered.
    ASSERT_TRUE(lock.Send("1 2\n"));
    ASSERT_NE(lock.ReadUntil(
                  "숫자키 입력 : 백라이트 켜짐\n숫자키 입력 : 백라이트 켜짐\n숫자키 입력 : ", 0,
                  milliseconds(5000)),
              std::string::npos)
        << lock.output;
    EXPECT_EQ(press("{\"number_button\": 3}"), Json::array({"백라이트 켜짐"}));
    EXPECT_EQ(mode(), "setup");
    EXPECT_EQ(press("{\"number_button\": 4}"), Json::array({"백라이트 켜짐"}));
    EXPECT_EQ(mode(), "normal");
    // The console's prompt follows the mode at once, nothing more typed: the
    // value typed next is the door sensor's, as the prompt now says.
    std::size_t prompts = lock.ReadUntil(
        "숫자키 입력 : 백라이트 켜짐\n백라이트 켜짐\n닫힘센서인식(1열림,0닫힘,-1무시) : ", 0,
        milliseconds(5000));
    ASSERT_NE(prompts, std::string::npos) << lock.output;
    // Half a pass typed (the key among it), then a press: the press's cycle
    // takes the key, and the console's own cycle finds it taken.
    ASSERT_TRUE(lock.Send("-1 -1 1\n"));
    ASSERT_NE(lock.ReadUntil("숫자키입력(0~9입력,-1무시) : ", prompts, milliseconds(5000)),
              std::string::npos);
    EXPECT_EQ(press("{\"cover\": 1}"), Json::array({"잠금장치 열림", "백라이트 켜짐"}));
    // The press's lines show at the console too.
    std::size_t before =
        lock.ReadUntil("잠금장치 열림\n백라이트 켜짐\n", prompts, milliseconds(5000));
    ASSERT_NE(before, std::string::npos) << lock.output;
    ASSERT_TRUE(lock.Send("-1 -1\n"));
    ASSERT_NE(lock.ReadUntil("닫힘센서인식(1열림,0닫힘,-1무시) : ", before, milliseconds(5000)),
              std::string::npos);
    EXPECT_EQ(lock.output.find("잠금장치", before), std::string::npos) << lock.output;
    // The input ends; the page is served on.
    lock.CloseInput();
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(press("{\"manual_lock\": 1}"), Json::array({"잠금장치 잠김"}));
    EXPECT_EQ(lock.Wait(milliseconds(200)), -1) << "the program ended with its input";
    kill(lock.Pid(), SIGTERM);
    EXPECT_EQ(lock.Wait(milliseconds(10000)), 128 + SIGTERM);
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// What a user sees of the panel's smaller parts
// ---------------------------------------------------------------------------

// The events of a stream opened now, read for `duration`, and how many bytes
// came after the stream's first message (its state and past).
struct Streamed {
    std::vector<Json> events;
    std::size_t laterBytes = 0;
};

Streamed ReadStream(int port, milliseconds duration, const std::function<void()>& meanwhile = {}) {
    int fd = ConnectFromLoopback(port);
    SendAll(fd, Request("GET", "/api/events", "127.0.0.1:" + std::to_string(port)));
    std::string head = ReadHead(fd, milliseconds(5000));
    std::string body = head.substr(head.find("\r\n\r\n") + 4);
    std::this_thread::sleep_for(milliseconds(300)); // the state and the past have come
    Streamed streamed;
    char buffer[4096];
    for (pollfd entry{fd, POLLIN, 0}; poll(&entry, 1, 0) > 0;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        body.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t first = body.size();
    if (meanwhile) {
        meanwhile();
    }
    Clock::time_point end = Clock::now() + duration;
    for (;;) {
        auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now()).count();
        pollfd entry{fd, POLLIN, 0};
        if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) {
            break;
        }
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        body.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    streamed.laterBytes = body.size() - first;
    for (std::size_t at = body.find("data: "); at != std::string::npos;
         at = body.find("data: ", at + 1)) {
        Json event = Json::parse(body.substr(at + 6, body.find('\n', at) - at - 6), nullptr, false);
        if (!event.is_discarded()) {
            streamed.events.push_back(event);
        }
    }
    return streamed;
}

// A quiet stream stays quiet: no keep-alive comment in a few seconds, let
// alone a spinning loop's megabytes.
TEST_F(Panel, AnIdleStreamWritesNothing) {
    Streamed quiet = ReadStream(port_, milliseconds(2500));
    EXPECT_EQ(quiet.laterBytes, 0u);
    ASSERT_FALSE(quiet.events.empty());
    EXPECT_EQ(quiet.events.front()["type"], "state");
}

// The state's bolt and light are the last lines written for each, however
// they go: light on and bolt released, light off and bolt released, then
// light off and bolt engaged.
TEST_F(Panel, TheStateShowsTheLastBoltAndLight) {
    // In setup mode the door's sensor is not read: nothing is reported.
    Pass("{\"closed_sensor\": 1, \"cover\": 1}");
    EXPECT_EQ(State()["reported"], Json({{"closed_sensor", nullptr}, {"cover", nullptr}}));
    Register();
    Pass("{\"key\": 1}");
    EXPECT_EQ(State()["lock"], "released");
    EXPECT_EQ(State()["backlight"], true);
    Pass("{\"cover\": 1}");
    Pass("{\"cover\": 0}");
    EXPECT_EQ(State()["backlight"], false);
    EXPECT_EQ(State()["lock"], "released");
    Pass("{\"manual_lock\": 1}");
    EXPECT_EQ(State()["lock"], "engaged");
    EXPECT_EQ(State()["backlight"], false);
    // The door and the cover as their sensors said last; a value that is
    // no report leaves what they said.
    EXPECT_EQ(State()["reported"], Json({{"closed_sensor", nullptr}, {"cover", 0}}));
    Pass("{\"closed_sensor\": 1}");
    Pass("{\"closed_sensor\": 5, \"cover\": -1}");
    EXPECT_EQ(State()["reported"], Json({{"closed_sensor", 1}, {"cover", 0}}));
    Pass("{\"closed_sensor\": 0, \"cover\": 1}");
    EXPECT_EQ(State()["reported"], Json({{"closed_sensor", 0}, {"cover", 1}}));
}

// In setup mode a pass reads the number key alone: its event says -1 for
// every other channel, whatever the press named; the values it does take
// are reported as they were.
TEST_F(Panel, ASetupPassReportsOnlyTheNumberKey) {
    Streamed streamed = ReadStream(port_, milliseconds(500), [&] {
        Pass("{\"closed_sensor\": 0, \"manual_lock\": 1, \"key\": 1, \"number_button\": 7, "
             "\"cover\": 0}");
    });
    std::vector<Json> passes;
    for (const Json& event : streamed.events) {
        if (event["type"] == "pass") {
            passes.push_back(event["values"]);
        }
    }
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0], Json({{"closed_sensor", -1},
                               {"manual_lock", -1},
                               {"key", -1},
                               {"number_button", 7},
                               {"cover", -1}}));
}

// Fifty pages cost little more than one: each stream's thread shares the
// program's two heaps instead of taking one of its own.
TEST_F(Panel, FiftyPagesCostUnderTwoMiBMoreThanOne) {
    Register();
    std::vector<int> pages;
    auto open = [&](int count) {
        for (int i = 0; i < count; ++i) {
            int index = static_cast<int>(pages.size());
            pages.push_back(
                ConnectFromLoopback(port_, "127.0.3." + std::to_string(1 + index / 10)));
            SendAll(pages.back(), Request("GET", "/api/events", host_));
            ASSERT_EQ(StatusOf(ReadHead(pages.back(), milliseconds(5000))), 200);
        }
        // Each page's stream lives on its thread: a press reaches them all.
        Pass("{\"number_button\": 5}");
        std::this_thread::sleep_for(milliseconds(500));
    };
    open(1);
    long one = ProcStatusKiB(lock_->Pid(), "VmRSS");
    open(49);
    long fifty = ProcStatusKiB(lock_->Pid(), "VmRSS");
    EXPECT_TRUE(!kMemoryBounded || fifty - one < 2048)
        << one << " KiB with one page, " << fifty << " with fifty";
    for (int fd : pages) {
        close(fd);
    }
}

// A bare --panel is the default address, port 8080; where that is taken the
// error says so, and names it.
TEST(PanelAddress, ABarePanelIsPort8080) {
    ProgramOptions options;
    options.args = {"--panel"};
    Program lock(DOORLOCK_BINARY, options);
    std::string said = lock.ErrorLine(milliseconds(10000));
    if (said.find("cannot listen there") != std::string::npos) {
        EXPECT_EQ(said.rfind("doorlock: --panel 127.0.0.1:8080: cannot listen there: ", 0), 0u)
            << said;
        EXPECT_EQ(lock.Wait(milliseconds(10000)), 2);
        return;
    }
    EXPECT_EQ(said, "panel: http://127.0.0.1:8080/");
    kill(lock.Pid(), SIGTERM);
    EXPECT_EQ(lock.Wait(milliseconds(10000)), 128 + SIGTERM);
}

// A port in use: the reason, not only that it failed.
TEST(PanelAddress, APortInUseSaysSo) {
    ProgramOptions options;
    options.args = {"--panel=127.0.0.1:0"};
    Program first(DOORLOCK_BINARY, options);
    std::string said = first.ErrorLine(milliseconds(10000));
    std::string port = said.substr(said.rfind(':') + 1);
    port = port.substr(0, port.find('/'));
    RunResult second = RunToEnd(DOORLOCK_BINARY, {"--panel=127.0.0.1:" + port});
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.err, "doorlock: --panel 127.0.0.1:" + port +
                              ": cannot listen there: Address already in use\n");
    kill(first.Pid(), SIGTERM);
    EXPECT_EQ(first.Wait(milliseconds(10000)), 128 + SIGTERM);
}

} // namespace

namespace {

// The page draws what the server's tables say: it holds no period of a
// countdown and no Korean text to match lines by.
TEST_F(Panel, ThePageHoldsNoCopyOfTheLocksFacts) {
    httplib::Result page = Client().Get("/");
    ASSERT_TRUE(page);
    Json state = State();
    for (const Json& countdown : state["countdown_table"]) {
        EXPECT_EQ(page->body.find(std::to_string(countdown["period"].get<int>())),
                  std::string::npos)
            << countdown;
    }
    // Nor the words the lock's texts hold: its actuators' states, its tones'
    // glosses.
    for (const Json& actuator : state["actuators"]) {
        for (const Json& word : actuator["states"]) {
            // A short word stands in much else: as a string of the script.
            std::string said = word.is_null() ? "" : word.get<std::string>();
            for (const std::string& copy :
                 {said.size() >= 5 ? said : "\"" + said + "\"", "'" + said + "'"}) {
                EXPECT_TRUE(word.is_null() || page->body.find(copy) == std::string::npos) << copy;
            }
        }
    }
    EXPECT_EQ(state["actuators"][0],
              Json({{"name", "lock"}, {"title", "lock"}, {"states", {"released", "engaged"}}}));
    ASSERT_EQ(state["tones"].size(), 3u);
    for (const Json& tone : state["tones"]) {
        EXPECT_EQ(page->body.find(tone["gloss"].get<std::string>()), std::string::npos) << tone;
    }
    EXPECT_EQ(state["tones"][1], Json({{"value", 2}, {"gloss", "alert tone 2: code rejected"}}));
    EXPECT_EQ(state["code_length"], 4);
    // Hangul syllables are U+AC00 to U+D7A3: UTF-8 lead bytes EA to ED.
    for (unsigned char byte : page->body) {
        ASSERT_TRUE(byte < 0xEA || byte > 0xED) << "Korean text in the page";
    }
}

} // namespace

namespace {

// With the panel too, standard output's reader gone ends the program as at
// the console: it dies of SIGPIPE, which the HTTP library must not have
// turned off for the whole program.
TEST(PanelAndConsole, AReaderGoneEndsTheProgramAsAtTheConsole) {
    ProgramOptions options;
    options.args = {"--panel=127.0.0.1:0"};
    options.stdoutTo = kClosedPipe;
    RunResult run = RunWith(DOORLOCK_BINARY, options, "1\n");
    EXPECT_EQ(run.status, 128 + SIGPIPE) << run.err;
}

} // namespace

namespace {

// A page's presses on one kept-alive connection: the connection stays open
// past the library's five requests, and each answer comes at once, not after
// the 40 ms a delayed acknowledgement costs an answer sent in two writes.
TEST_F(Panel, AKeptAliveConnectionAnswersEveryPressAtOnce) {
    Register();
    int fd = ConnectFromLoopback(port_);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::vector<double> took;
    for (int i = 0; i < 40; ++i) {
        std::string request =
            i % 2 == 0 ? Request("POST", "/api/pass", host_, "Content-Type: application/json\r\n",
                                 "{\"number_button\": 5}")
                       : Request("GET", "/api/state", host_);
        Clock::time_point sent = Clock::now();
        ASSERT_TRUE(SendAll(fd, request)) << i;
        std::string answer = ReadAnswer(fd, milliseconds(5000));
        took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        ASSERT_EQ(StatusOf(answer), 200) << "request " << i << " on one connection: " << answer;
        EXPECT_EQ(answer.find("Connection: close"), std::string::npos) << i;
    }
    close(fd);
    std::sort(took.begin(), took.end());
    EXPECT_LT(took[took.size() / 2], 10.0) << "median of 40, in ms";
    std::printf("kept alive: median %.3f ms, slowest %.3f ms of 40\n", took[took.size() / 2],
                took.back());
}

} // namespace

namespace {

// The events of a stream opened with `headers`, read until it is quiet.
std::vector<Json> StreamEvents(int port, const std::string& headers) {
    int fd = ConnectFromLoopback(port);
    SendAll(fd, Request("GET", "/api/events", "127.0.0.1:" + std::to_string(port), headers));
    std::string body;
    char buffer[4096];
    for (pollfd entry{fd, POLLIN, 0}; poll(&entry, 1, 500) > 0;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        body.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    std::vector<Json> events;
    for (std::size_t at = body.find("data: "); at != std::string::npos;
         at = body.find("data: ", at + 1)) {
        events.push_back(Json::parse(body.substr(at + 6, body.find('\n', at) - at - 6)));
    }
    return events;
}

// A page that lost its stream and comes back says which event it saw last:
// it gets the state afresh and only what came after, so no line shows twice;
// a page that saw another run (the server restarted) starts afresh.
TEST_F(Panel, AResumedStreamSendsNoEventTwice) {
    Register();
    std::vector<Json> first = StreamEvents(port_, "");
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first.front()["type"], "state");
    EXPECT_EQ(first.front()["resumed"], false);
    std::string run = first.front()["run"];
    std::uint64_t last = first.back()["seq"];
    EXPECT_EQ(first.back()["past"], true);
    Json pressed = Pass("{\"key\": 1}")["lines"];
    std::vector<Json> resumed =
        StreamEvents(port_, "Last-Event-ID: " + run + ":" + std::to_string(last) + "\r\n");
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed.front()["type"], "state");
    EXPECT_EQ(resumed.front()["resumed"], true);
    EXPECT_EQ(resumed.front()["lock"], "released");
    std::vector<std::string> lines;
    for (std::size_t i = 1; i < resumed.size(); ++i) {
        EXPECT_EQ(resumed[i]["seq"].get<std::uint64_t>(), last + i) << resumed[i];
        if (resumed[i]["type"] == "line") {
            lines.push_back(resumed[i]["line"]);
        }
    }
    EXPECT_EQ(Json(lines), pressed) << "the press's lines, each once";
    std::vector<Json> other =
        StreamEvents(port_, "Last-Event-ID: another-run:" + std::to_string(last) + "\r\n");
    ASSERT_FALSE(other.empty());
    EXPECT_EQ(other.front()["resumed"], false);
    EXPECT_EQ(other.size(), resumed.size() + first.size() - 1) << "the whole past again";
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Each client's share, whatever the panel listens on
// ---------------------------------------------------------------------------

// doorlock serving its panel at `listen`, and the port it took.
struct ServedPanel {
    std::unique_ptr<Program> lock;
    int port = -1;
};

ServedPanel ServePanel(const std::string& listen) {
    ServedPanel served;
    ProgramOptions options;
    options.args = {"--panel=" + listen};
    served.lock = std::make_unique<Program>(DOORLOCK_BINARY, options);
    std::string said = served.lock->ErrorLine(milliseconds(10000));
    if (said.find("warning") != std::string::npos) {
        said = served.lock->ErrorLine(milliseconds(10000));
    }
    if (said.rfind("panel: http://", 0) == 0) {
        served.port = std::stoi(said.substr(said.rfind(':') + 1));
    }
    return served;
}

bool ClosedByThePanel(int fd, milliseconds limit) {
    pollfd entry{fd, POLLIN, 0};
    char byte;
    return poll(&entry, 1, static_cast<int>(limit.count())) == 1 && recv(fd, &byte, 1, 0) == 0;
}

// What one client may hold: its event streams, its busy workers, its
// connections. Each row plays two clients over IPv4, A and B: A takes more
// than its share and is refused by its own address, B is served as before.
struct ShareRow {
    const char* what;
    std::function<void(int port, const std::string& host)> check;
};

const ShareRow kShareRows[] = {
    {"A's seventeenth event stream",
     [](int port, const std::string& host) {
         std::vector<int> held;
         for (int i = 0; i < 16; ++i) {
             held.push_back(ConnectFromLoopback(port, "127.0.0.7"));
             SendAll(held.back(), Request("GET", "/api/events", host));
             EXPECT_EQ(StatusOf(ReadHead(held.back(), milliseconds(5000))), 200) << i;
         }
         int extra = ConnectFromLoopback(port, "127.0.0.7");
         SendAll(extra, Request("GET", "/api/events", host));
         std::string refused = ReadAnswer(extra, milliseconds(5000));
         EXPECT_EQ(StatusOf(refused), 503);
         EXPECT_NE(refused.find("\r\n\r\ntoo many event streams are open from 127.0.0.7\n"),
                   std::string::npos)
             << refused;
         int other = ConnectFromLoopback(port, "127.0.0.8");
         SendAll(other, Request("GET", "/api/events", host));
         EXPECT_EQ(StatusOf(ReadHead(other, milliseconds(5000))), 200);
         for (int fd : held) {
             close(fd);
         }
         close(extra);
         close(other);
     }},
    {"A's thirty-third request at once",
     [](int port, const std::string& host) {
         std::vector<int> slow;
         for (int i = 0; i < 32; ++i) {
             slow.push_back(ConnectFromLoopback(port, "127.0.0.9"));
             SendAll(slow.back(), "POST /api/pass HTTP/1.1\r\nHost: " + host +
                                      "\r\nContent-Type: application/json\r\nContent-Length: "
                                      "10\r\n\r\n{");
         }
         std::this_thread::sleep_for(milliseconds(300)); // each on its worker
         int extra = ConnectFromLoopback(port, "127.0.0.9");
         SendAll(extra, Request("GET", "/api/state", host));
         std::string refused = ReadAnswer(extra, milliseconds(5000));
         EXPECT_EQ(StatusOf(refused), 503);
         EXPECT_NE(refused.find("\r\n\r\ntoo many requests at once from 127.0.0.9\n"),
                   std::string::npos)
             << refused;
         int other = ConnectFromLoopback(port, "127.0.0.10");
         SendAll(other, Request("GET", "/api/state", host));
         EXPECT_EQ(StatusOf(ReadAnswer(other, milliseconds(5000))), 200);
         for (int fd : slow) {
             close(fd);
         }
         close(extra);
         close(other);
     }},
    {"A's hundred idle connections",
     [](int port, const std::string& host) {
         int others = ConnectFromLoopback(port, "127.0.0.12");
         std::this_thread::sleep_for(milliseconds(100)); // admitted first
         std::vector<int> idle;
         for (int i = 0; i < 100; ++i) {
             idle.push_back(ConnectFromLoopback(port, "127.0.0.11"));
         }
         int fd = ConnectFromLoopback(port, "127.0.0.11");
         SendAll(fd, Request("GET", "/api/state", host));
         EXPECT_EQ(StatusOf(ReadAnswer(fd, milliseconds(5000))), 200);
         EXPECT_TRUE(ClosedByThePanel(idle.front(), milliseconds(2000))) << "A's oldest stays";
         EXPECT_FALSE(ClosedByThePanel(others, milliseconds(300))) << "B's one was closed";
         for (int each : idle) {
             close(each);
         }
         close(fd);
         close(others);
     }},
};

TEST(PanelShares, EachClientHasItsOwnOverIPv4WhateverThePanelListensOn) {
    for (const std::string listen : {"127.0.0.1:0", "[::]:0"}) {
        ServedPanel served = ServePanel(listen);
        ASSERT_GT(served.port, 0) << listen;
        std::string host = "127.0.0.1:" + std::to_string(served.port);
        for (const ShareRow& row : kShareRows) {
            SCOPED_TRACE(listen + ": " + row.what);
            row.check(served.port, host);
        }
        kill(served.lock->Pid(), SIGTERM);
        EXPECT_EQ(served.lock->Wait(milliseconds(10000)), 128 + SIGTERM);
    }
}

// ---------------------------------------------------------------------------
// A connection the browser closes
// ---------------------------------------------------------------------------

// The program's processor time so far, user and system, in milliseconds.
long CpuMs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(all.substr(all.rfind(')') + 2));
    std::string field;
    long user = 0;
    long system = 0;
    for (int at = 3; fields >> field; ++at) {
        if (at == 14) {
            user = std::stol(field);
        } else if (at == 15) {
            system = std::stol(field);
            break;
        }
    }
    return (user + system) * 1000 / sysconf(_SC_CLK_TCK);
}

// A connection that waits in the panel (kept alive after an answer, never
// used, or half-way through its headers) and that the browser closes is
// closed by the panel at once, and nothing spins meanwhile.
TEST_F(Panel, AConnectionTheBrowserClosesIsClosedAtOnce) {
    const std::pair<const char*, std::string> waiting[] = {
        {"kept alive after an answer", Request("GET", "/api/state", host_)},
        {"never used", ""},
        {"half-way through its headers", "GET /api/state HTTP/1.1\r\nHost: "},
    };
    for (const auto& [what, sent] : waiting) {
        int fd = ConnectFromLoopback(port_);
        SendAll(fd, sent);
        if (sent.find("\r\n\r\n") != std::string::npos) {
            EXPECT_EQ(StatusOf(ReadAnswer(fd, milliseconds(5000))), 200) << what;
        }
        std::this_thread::sleep_for(milliseconds(200)); // waiting in the panel
        long cpu = CpuMs(lock_->Pid());
        Clock::time_point closed = Clock::now();
        shutdown(fd, SHUT_WR); // the browser's end, as the panel reads it
        EXPECT_TRUE(ClosedByThePanel(fd, milliseconds(6000))) << what;
        EXPECT_LT(std::chrono::duration_cast<milliseconds>(Clock::now() - closed).count(), 1000)
            << what << ": ms until the panel closed it";
        std::this_thread::sleep_until(closed + milliseconds(600));
        EXPECT_LT(CpuMs(lock_->Pid()) - cpu, 200) << what << ": the panel spins";
        close(fd);
    }
}

} // namespace
