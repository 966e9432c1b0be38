// The panel's interface against the real program on a free port: presses,
// the state, the event stream, every bad request, and idle connections.
#include "program.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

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
                if (message.rfind("data: ", 0) != 0) {
                    continue;
                }
                Json event = Json::parse(message.substr(6), nullptr, false);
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
    };
    for (const auto& [option, message] : bad) {
        RunResult run = RunToEnd(DOORLOCK_BINARY, {option});
        EXPECT_EQ(run.status, 2) << option;
        EXPECT_EQ(run.err, message);
    }
    const std::pair<std::string, bool> addresses[] = {
        {"127.0.0.2:0", false}, {"0.0.0.0:0", true}, {"localhost:0", false}};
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
