// The panel's server, over cpp-httplib. The lock's side (passes, lines,
// countdown changes) runs under the cycle lock and only appends to the event
// log; each page's stream reads the log on its own thread, so a slow or
// silent page holds up neither the lock nor the other pages.
#include "panel/panel.h"

#include "core/cycle_lock.h"
#include "core/state.h"
#include "panel/page.h"
#include "timers/timers.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Json = nlohmann::json;

constexpr std::size_t kBodyLimit = 4096;
constexpr int kPoolThreads = 256; // connections served at once
constexpr int kMostStreams = 192; // of them, event streams
constexpr std::size_t kKeptEvents = 4096;
constexpr std::size_t kPastEvents = 512; // a late page's diagram, at most
constexpr int kListenQueue = 512;

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

// What the lock wrote last, for /api/state; under the cycle lock.
struct LockView {
    int lock = -1;      // 1 engaged, 0 released, -1 before the first line
    int backlight = -1; // 1 on, 0 off, -1 before the first line
    std::vector<std::string>* passLines = nullptr; // a press's lines, while it runs
};

// The events every page's stream reads; its own lock, taken last.
struct EventLog {
    std::mutex mutex;
    std::condition_variable added;
    struct Event {
        std::uint64_t sequence;
        Tick tick;
        std::string json;
    };
    std::deque<Event> events;
    std::uint64_t next = 0;
};

struct Panel {
    PanelAddress address;
    std::string origin;             // "http://127.0.0.1:8080"
    std::vector<std::string> hosts; // the Host values served
    httplib::Server server;
    std::atomic<int> streams{0};
};

LockView View;
EventLog Log;
Panel* Served = nullptr; // made once, never freed: it serves until the end
const OutputSink Stdout = StdoutSink();

void Publish(Json event) {
    std::string text = event.dump();
    Tick tick = event["tick"].get<Tick>();
    std::lock_guard<std::mutex> lock(Log.mutex);
    Log.events.push_back({Log.next++, tick, std::move(text)});
    if (Log.events.size() > kKeptEvents) {
        Log.events.pop_front();
    }
    Log.added.notify_all();
}

Json CountdownLeft(Countdown countdown) {
    Tick left = CountdownTimeLeft(countdown);
    return left == kIdle ? Json(nullptr) : Json(left);
}

// ---------------------------------------------------------------------------
// The lock's side, under the cycle lock
// ---------------------------------------------------------------------------

void Discard(const char*, std::size_t) {}

bool FlushStdout() {
    return Stdout.Flush();
}

void OnLine(TextId id) {
    std::string text(ConsoleText(id, CurrentTextEncoding()));
    Stdout.Write(text.data(), text.size());
    Stdout.Write("\n", 1);
    Stdout.Flush();
    std::string utf8(ConsoleText(id, TextEncoding::Utf8));
    ActuatorCommand command = CommandOf(id);
    if (command.actuator == Actuator::Lock) {
        View.lock = command.value;
    } else if (command.actuator == Actuator::Backlight) {
        View.backlight = command.value;
    }
    if (View.passLines != nullptr) {
        View.passLines->push_back(utf8);
    }
    Countdown firing = FiringCountdown();
    Json countdown = firing == CountdownCount ? Json(nullptr) : Json(CountdownSignal(firing));
    Publish({{"type", "line"}, {"tick", Now()}, {"line", utf8}, {"countdown", countdown}});
}

void OnCountdown(Countdown countdown, CountdownChange change, Tick at) {
    const char* names[] = {"start", "restart", "cancel", "expiry"};
    Json event = {{"type", "countdown"},
                  {"name", CountdownSignal(countdown)},
                  {"event", names[static_cast<int>(change)]},
                  {"tick", at}};
    if (change == CountdownChange::Start || change == CountdownChange::Restart) {
        event["left"] = CountdownTimeLeft(countdown);
    }
    Publish(event);
}

const char* const kChannels[] = {"closed_sensor", "manual_lock", "key", "number_button", "cover"};

// One pass, as the console runs it: the values, then the cycle.
std::vector<std::string> Press(const std::int32_t (&values)[5]) {
    std::vector<std::string> lines;
    std::lock_guard<std::mutex> cycle(CycleMutex);
    bool setup = PowerStatus;
    if (setup) {
        NumberButtonInput = values[3];
    } else {
        std::int32_t* pending[] = {&ClosedSensorInput, &ManualLockInput, &KeyInput,
                                   &NumberButtonInput, &CoverInput};
        for (int channel = 0; channel < 5; ++channel) {
            *pending[channel] = values[channel];
        }
    }
    Json passed = Json::object();
    for (int channel = 0; channel < 5; ++channel) {
        passed[kChannels[channel]] = setup && channel != 3 ? -1 : values[channel];
    }
    Publish({{"type", "pass"}, {"tick", Now()}, {"values", passed}});
    View.passLines = &lines;
    ControlCycle();
    View.passLines = nullptr;
    if (setup != PowerStatus) {
        Publish({{"type", "mode"}, {"mode", PowerStatus ? "setup" : "normal"}, {"tick", Now()}});
    }
    return lines;
}

Json State() {
    std::lock_guard<std::mutex> cycle(CycleMutex);
    Json countdowns = Json::object();
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        countdowns[CountdownSignal(static_cast<Countdown>(countdown))] =
            CountdownLeft(static_cast<Countdown>(countdown));
    }
    return {{"mode", PowerStatus ? "setup" : "normal"},
            {"lock", View.lock < 0 ? Json(nullptr) : Json(View.lock == 1 ? "engaged" : "released")},
            {"backlight", View.backlight < 0 ? Json(nullptr) : Json(View.backlight == 1)},
            {"countdowns", countdowns},
            {"tick", Now()}};
}

// ---------------------------------------------------------------------------
// The requests
// ---------------------------------------------------------------------------

void Refuse(httplib::Response& response, int status, const std::string& reason) {
    response.status = status;
    response.set_content(reason + "\n", "text/plain; charset=utf-8");
}

// A page of another site, or a name that merely resolves here (DNS
// rebinding), must not press the lock: only the panel's own origin may.
httplib::Server::HandlerResponse Guard(const httplib::Request& request,
                                       httplib::Response& response) {
    const std::string host = request.get_header_value("Host");
    const std::vector<std::string>& hosts = Served->hosts;
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) {
        Refuse(response, 403, "this panel is not served as '" + host + "'");
        return httplib::Server::HandlerResponse::Handled;
    }
    std::string origin = request.get_header_value("Origin");
    if (!origin.empty() && origin != "http://" + host) {
        Refuse(response, 403, "requests from '" + origin + "' may not use this panel");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

// The values of a press, or the reason they are none.
bool ReadPress(const std::string& body, std::int32_t (&values)[5], std::string& error) {
    Json press = Json::parse(body, nullptr, false);
    if (press.is_discarded() || !press.is_object()) {
        error = "the body is not a JSON object";
        return false;
    }
    std::fill(std::begin(values), std::end(values), -1);
    for (const auto& [name, value] : press.items()) {
        const char* const* channel = std::find(std::begin(kChannels), std::end(kChannels), name);
        if (channel == std::end(kChannels)) {
            error = "unknown channel '" + name + "'";
            return false;
        }
        bool integer = value.is_number_integer() &&
                       (value.is_number_unsigned() ? value.get<std::uint64_t>() <= INT32_MAX
                                                   : value.get<std::int64_t>() >= INT32_MIN &&
                                                         value.get<std::int64_t>() <= INT32_MAX);
        if (!integer) {
            error = "'" + name + "' is not a 32-bit integer";
            return false;
        }
        values[channel - std::begin(kChannels)] = value.get<std::int32_t>();
    }
    return true;
}

void OnPass(const httplib::Request& request, httplib::Response& response) {
    std::int32_t values[5];
    std::string error;
    if (!ReadPress(request.body, values, error)) {
        Refuse(response, 400, error);
        return;
    }
    Json answer = {{"lines", Press(values)}};
    response.set_content(answer.dump(), "application/json");
}

// A stream of the events from now on; the last half minute first, marked
// as past, so a page opened late draws its diagram whole.
void OnEvents(const httplib::Request&, httplib::Response& response) {
    if (++Served->streams > kMostStreams) {
        --Served->streams;
        Refuse(response, 503, "too many event streams are open");
        return;
    }
    // The stream starts with the past half minute's events, marked past, and
    // goes on from the one next published.
    std::uint64_t from = 0;
    std::uint64_t live = 0;
    {
        std::lock_guard<std::mutex> lock(Log.mutex);
        Tick since = Now() - 30'000;
        from = live = Log.next;
        for (auto event = Log.events.rbegin();
             event != Log.events.rend() && event->tick >= since && live - from < kPastEvents;
             ++event) {
            from = event->sequence;
        }
    }
    response.set_header("Cache-Control", "no-store");
    auto cursor = std::make_shared<std::uint64_t>(from);
    response.set_chunked_content_provider(
        "text/event-stream",
        [cursor, live](std::size_t, httplib::DataSink& sink) {
            std::string out;
            {
                std::unique_lock<std::mutex> lock(Log.mutex);
                Log.added.wait_for(lock, std::chrono::seconds(15),
                                   [&] { return Log.next > *cursor; });
                for (const EventLog::Event& event : Log.events) {
                    if (event.sequence < *cursor) {
                        continue;
                    }
                    // A past event says so, for the page not to sound it again.
                    out += event.sequence < live ? "data: {\"past\":true," + event.json.substr(1)
                                                 : "data: " + event.json;
                    out += "\n\n";
                }
                *cursor = Log.next;
            }
            // A comment keeps a quiet stream open and finds a page gone.
            return sink.write(out.empty() ? ": quiet\n\n" : out.data(),
                              out.empty() ? 9 : out.size());
        },
        [](bool) { --Served->streams; });
}

void Routes(httplib::Server& server) {
    server.set_pre_routing_handler(Guard);
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(PanelPage(), "text/html; charset=utf-8");
    });
    server.Get("/api/state", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(State().dump(), "application/json");
    });
    server.Post("/api/pass", OnPass);
    server.Get("/api/events", OnEvents);
}

// By the address itself: a name such as "127.example" may resolve anywhere.
bool Loopback(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    return host == "localhost" ||
           (::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6));
}

} // namespace

bool ParsePanelAddress(const std::string& text, PanelAddress& address, std::string& error) {
    address = PanelAddress{};
    if (text.empty()) {
        return true;
    }
    std::size_t colon = text.rfind(':');
    std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    if (colon != std::string::npos) {
        address.host = text.substr(0, colon);
        if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']') {
            address.host = address.host.substr(1, address.host.size() - 2);
        }
    }
    int value = -1;
    auto parsed = std::from_chars(port.data(), port.data() + port.size(), value);
    if (address.host.empty() || parsed.ec != std::errc() ||
        parsed.ptr != port.data() + port.size() || value < 0 || value > 65535) {
        error = "invalid --panel '" + text + "' ([ADDRESS:]PORT, a port from 0 to 65535)";
        return false;
    }
    address.port = value;
    return true;
}

bool PanelBind(const PanelAddress& address, std::string& error) {
    // Each connection has a thread, and glibc would give each busy one a
    // heap of its own: fifty pages would cost their own megabytes. Two heaps
    // serve a few hundred small requests a second well enough.
    mallopt(M_ARENA_MAX, 2); // NOLINT(concurrency-mt-unsafe): before any thread starts
    Served = new Panel;
    Served->address = address;
    httplib::Server& server = Served->server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kPoolThreads); };
    server.set_payload_max_length(kBodyLimit);
    server.set_keep_alive_timeout(2);
    server.set_read_timeout(2, 0);
    server.set_write_timeout(2, 0);
    // The library listens with a queue of five; many pages connecting at
    // once would wait for the kernel's retries. Its socket is noted here
    // and given a longer queue once bound.
    static int listening = -1;
    server.set_socket_options([](int fd) {
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        listening = fd;
    });
    int port = address.port;
    if (port == 0) {
        port = server.bind_to_any_port(address.host);
    } else if (!server.bind_to_port(address.host, port)) {
        port = -1;
    }
    if (port < 0) {
        error = "--panel " + address.host + ":" + std::to_string(address.port) +
                ": cannot listen there";
        return false;
    }
    ::listen(listening, kListenQueue);
    Served->address.port = port;
    std::string shown =
        address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
    std::string hostPort = shown + ":" + std::to_string(port);
    Served->origin = "http://" + hostPort;
    Served->hosts = {hostPort};
    if (Loopback(address.host)) {
        Served->hosts.push_back("localhost:" + std::to_string(port));
        Served->hosts.push_back("127.0.0.1:" + std::to_string(port));
    } else {
        std::fprintf(stderr,
                     "doorlock: warning: the panel listens on %s: anyone who can reach "
                     "that address can open the lock\n",
                     hostPort.c_str());
    }
    Routes(server);
    AddCountdownWatcher(OnCountdown);
    return true;
}

void PanelServe() {
    std::fprintf(stderr, "panel: %s/\n", Served->origin.c_str());
    std::fflush(stderr);
    std::thread([] { Served->server.listen_after_bind(); }).detach();
}

OutputSink PanelSink() {
    return {Discard, FlushStdout, OnLine, nullptr};
}

std::size_t PanelSource(char*, std::size_t) {
    for (;;) {
        ::pause(); // until a signal ends the program
    }
}
