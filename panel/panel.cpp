// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's server, over cpp-httplib. The lock's side (passes, lines,
// countdown changes) runs under the cycle lock and only appends to the event
// log; each page's stream reads the log on its own thread, so a slow or
// silent page holds up neither the lock nor the other pages.
#include "panel/panel.h"

#include "console/console.h"
#include "core/cycle_lock.h"
#include "core/output.h"
#include "core/state.h"
#include "inputs/inputs.h"
#include "panel/connections.h"
#include "panel/page.h"
#include "timers/timers.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <ifaddrs.h>
#include <iterator>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Json = nlohmann::json;

constexpr std::size_t kBodyLimit = 4096;
constexpr int kMostStreams = 192; // event streams, of everyone's
constexpr std::size_t kKeptEvents = 4096;
constexpr std::size_t kPastEvents = 512; // a late page's diagram, at most
constexpr Tick kPastWindow = 30'000;     // and the time it spans
constexpr auto kQuietComment = std::chrono::seconds(15);
constexpr std::size_t kPieceBytes = 8192; // of a stream's past, a write

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

// What the lock wrote last, for /api/state; under the cycle lock.
struct LockView {
    int lock = -1;            // 1 engaged, 0 released, -1 before the first line
    int backlight = -1;       // 1 on, 0 off, -1 before the first line
    bool setupAtBegin = true; // the mode as the running cycle began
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
    std::atomic<int> streams{0};
    std::string run; // this run's name: a page that saw another run starts afresh
};

LockView View;
EventLog Log;
Panel* Served = nullptr; // made once, never freed: it serves until the end
// The lines of the press this thread runs; presses and cycles share no thread.
thread_local std::vector<std::string>* PressLines = nullptr;

const char* const kChangeNames[] = {"start", "restart", "cancel", "expiry"};
static_assert(std::size(kChangeNames) == static_cast<int>(CountdownChange::Expire) + 1,
              "a name for each countdown change");

void Publish(Json event) {
    Tick tick = event["tick"].get<Tick>();
    std::lock_guard<std::mutex> lock(Log.mutex);
    event["seq"] = Log.next;
    Log.events.push_back({Log.next++, tick, event.dump()});
    if (Log.events.size() > kKeptEvents) {
        Log.events.pop_front();
    }
    Log.added.notify_all();
}

Json CountdownLeft(Countdown countdown) {
    Tick left = CountdownTimeLeft(countdown);
    return left == kIdle ? Json(nullptr) : Json(left);
}

Json FiringName() {
    Countdown firing = FiringCountdown();
    return firing == CountdownCount ? Json(nullptr) : Json(CountdownSignal(firing));
}

// ---------------------------------------------------------------------------
// The lock's side: watchers, under the cycle lock
// ---------------------------------------------------------------------------

void OnOutput(const OutputEvent& output) {
    if (output.command.actuator == Actuator::None) {
        return; // a prompt: the page has buttons
    }
    if (output.command.actuator == Actuator::Lock) {
        View.lock = output.command.value;
    } else if (output.command.actuator == Actuator::Backlight) {
        View.backlight = output.command.value;
    }
    std::string utf8(ConsoleText(output.text, TextEncoding::Utf8));
    if (PressLines != nullptr) {
        PressLines->push_back(utf8);
    }
    Publish({{"type", "line"},
             {"tick", Now()},
             {"line", utf8},
             {"gloss", std::string(TextGloss(output.text))},
             {"actuator", ActuatorName(output.command.actuator)},
             {"value", output.command.value},
             {"countdown", FiringName()}});
}

// Each cycle, whoever runs it (a press, the console, a countdown), with the
// values it takes; in setup mode only the setup channel's is read.
void OnCycle(bool begins) {
    if (begins) {
        View.setupAtBegin = PowerStatus;
        Json values = Json::object();
        for (const ChannelInfo& each : kChannelTable) {
            values[each.name] = PowerStatus && each.channel != kSetupChannel ? -1 : *each.pending;
        }
        Publish(
            {{"type", "pass"}, {"tick", Now()}, {"values", values}, {"countdown", FiringName()}});
    } else if (View.setupAtBegin != PowerStatus) {
        Publish({{"type", "mode"}, {"mode", PowerStatus ? "setup" : "normal"}, {"tick", Now()}});
    }
}

void OnCountdown(Countdown countdown, CountdownChange change, Tick at) {
    Json event = {{"type", "countdown"},
                  {"name", CountdownSignal(countdown)},
                  {"event", kChangeNames[static_cast<int>(change)]},
                  {"tick", at}};
    if (change == CountdownChange::Start || change == CountdownChange::Restart) {
        event["left"] = CountdownTimeLeft(countdown);
    }
    Publish(event);
}

// A press: the channels it names are stored as the console stores them, the
// others keep what the console has been typed so far in its pass (a cycle
// takes those, as a countdown's does), and the cycle runs.
std::vector<std::string> Press(const std::int32_t (&values)[kChannelCount],
                               const bool (&named)[kChannelCount]) {
    std::vector<std::string> lines;
    std::lock_guard<std::mutex> cycle(CycleMutex);
    for (const ChannelInfo& each : kChannelTable) {
        if (named[each.channel]) {
            StoreChannelValue(each.channel, values[each.channel]);
        }
    }
    PressLines = &lines;
    ControlCycle();
    PressLines = nullptr;
    return lines;
}

// The countdowns as the page draws them: its own copy of nothing.
Json CountdownTable() {
    Json table = Json::array();
    for (int each = 0; each < CountdownCount; ++each) {
        auto countdown = static_cast<Countdown>(each);
        table.push_back({{"name", CountdownSignal(countdown)},
                         {"label", CountdownLabel(countdown)},
                         {"css_class", CountdownCssClass(countdown)},
                         {"period", CountdownPeriod(countdown)}});
    }
    return table;
}

Json ChannelTable() {
    Json table = Json::array();
    std::transform(std::begin(kChannelTable), std::end(kChannelTable), std::back_inserter(table),
                   [](const ChannelInfo& each) {
                       return Json{{"name", each.name}, {"label", each.label}};
                   });
    return table;
}

// Callers hold the cycle lock; `sequence` is the next event's, so a page
// knows which events the state already holds.
Json StateNow(std::uint64_t sequence) {
    Json countdowns = Json::object();
    for (int countdown = 0; countdown < CountdownCount; ++countdown) {
        countdowns[CountdownSignal(static_cast<Countdown>(countdown))] =
            CountdownLeft(static_cast<Countdown>(countdown));
    }
    return {{"mode", PowerStatus ? "setup" : "normal"},
            {"lock", View.lock < 0 ? Json(nullptr) : Json(View.lock == 1 ? "engaged" : "released")},
            {"backlight", View.backlight < 0 ? Json(nullptr) : Json(View.backlight == 1)},
            {"countdowns", countdowns},
            {"countdown_table", CountdownTable()},
            {"channels", ChannelTable()},
            {"past_window", kPastWindow},
            {"run", Served->run},
            {"seq", sequence},
            {"tick", Now()}};
}

Json State() {
    std::lock_guard<std::mutex> cycle(CycleMutex);
    std::uint64_t sequence = 0;
    {
        std::lock_guard<std::mutex> lock(Log.mutex);
        sequence = Log.next;
    }
    return StateNow(sequence);
}

// ---------------------------------------------------------------------------
// The requests
// ---------------------------------------------------------------------------

void Refuse(httplib::Response& response, int status, const std::string& reason) {
    response.status = status;
    response.set_content(reason + "\n", "text/plain; charset=utf-8");
}

// What Content-Length says, past the limit if it says nothing sensible.
std::uint64_t ContentLength(const httplib::Request& request) {
    if (!request.has_header("Content-Length")) {
        return 0;
    }
    std::string text = request.get_header_value("Content-Length");
    std::uint64_t length = 0;
    auto parsed = std::from_chars(text.data(), text.data() + text.size(), length);
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() ? length
                                                                               : UINT64_MAX;
}

// A page of another site, or a name that merely resolves here (DNS
// rebinding), must not press the lock: only the panel's own origin may. A
// press must say it is JSON, which a page of another site cannot without
// the browser asking first; its size is known before its body is read.
httplib::Server::HandlerResponse Guard(const httplib::Request& request,
                                       httplib::Response& response) {
    const std::string host = request.get_header_value("Host");
    const std::vector<std::string>& hosts = Served->hosts;
    std::string origin = request.get_header_value("Origin");
    std::string type = request.get_header_value("Content-Type");
    type.resize(std::min(type.size(), type.find(';')));
    type.erase(type.find_last_not_of(' ') + 1);
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) {
        Refuse(response, 403, "this panel is not served as '" + host + "'");
    } else if (!origin.empty() && origin != "http://" + host) {
        Refuse(response, 403, "requests from '" + origin + "' may not use this panel");
    } else if (request.method == "POST" && type != "application/json") {
        Refuse(response, 415, "a press is sent as application/json");
    } else if (ContentLength(request) > kBodyLimit) {
        Refuse(response, 413, "a press is at most " + std::to_string(kBodyLimit) + " bytes");
    } else {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    // A body not read must not be taken for the next request.
    if (request.method == "POST") {
        CloseAfterAnswer();
    }
    return httplib::Server::HandlerResponse::Handled;
}

// The values of a press and the channels it names, or the reason it has none.
bool ReadPress(const std::string& body, std::int32_t (&values)[kChannelCount],
               bool (&named)[kChannelCount], std::string& error) {
    Json press = Json::parse(body, nullptr, false);
    if (press.is_discarded() || !press.is_object()) {
        error = "the body is not a JSON object";
        return false;
    }
    std::fill(std::begin(values), std::end(values), -1);
    std::fill(std::begin(named), std::end(named), false);
    for (const auto& item : press.items()) {
        const std::string& name = item.key();
        const Json& value = item.value();
        const ChannelInfo* channel =
            std::find_if(std::begin(kChannelTable), std::end(kChannelTable),
                         [&](const ChannelInfo& each) { return name == each.name; });
        if (channel == std::end(kChannelTable)) {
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
        values[channel->channel] = value.get<std::int32_t>();
        named[channel->channel] = true;
    }
    return true;
}

// The body is read in pieces, so that a chunked one is bounded too.
void OnPass(const httplib::Request&, httplib::Response& response,
            const httplib::ContentReader& reader) {
    std::string body;
    bool whole = reader([&](const char* data, std::size_t size) {
        if (body.size() + size > kBodyLimit) {
            return false;
        }
        body.append(data, size);
        return true;
    });
    std::int32_t values[kChannelCount];
    bool named[kChannelCount];
    std::string error;
    if (!whole) {
        CloseAfterAnswer();
        if (body.size() < kBodyLimit && RequestStale()) {
            Refuse(response, 408, "the press's body did not come in time");
        } else {
            Refuse(response, 413, "a press is at most " + std::to_string(kBodyLimit) + " bytes");
        }
    } else if (RequestStale()) {
        Refuse(response, 503, "the panel was too busy to answer in time; nothing was done");
    } else if (!ReadPress(body, values, named, error)) {
        Refuse(response, 400, error);
    } else {
        Json answer = {{"lines", Press(values, named)}};
        response.set_content(answer.dump(), "application/json");
    }
}

// Where a stream starts, and what it has sent.
struct StreamCursor {
    std::string first;      // the state, sent at once
    std::uint64_t next = 0; // the next event to send
    std::uint64_t live = 0; // events before it are past: not sounded again
    std::chrono::steady_clock::time_point quietSince;
};

// The event after which a page resumes ("RUN:SEQ", from `after` or the
// browser's Last-Event-ID), or none if it saw another run or nothing.
bool ResumesAfter(const httplib::Request& request, std::uint64_t& sequence) {
    // The browser's own reconnection says where it is; `after` is for a tab
    // that takes over another's stream.
    std::string seen = request.has_header("Last-Event-ID")
                           ? request.get_header_value("Last-Event-ID")
                           : request.get_param_value("after");
    std::size_t colon = seen.rfind(':');
    if (colon == std::string::npos || seen.substr(0, colon) != Served->run) {
        return false;
    }
    auto parsed = std::from_chars(seen.data() + colon + 1, seen.data() + seen.size(), sequence);
    return parsed.ec == std::errc() && parsed.ptr == seen.data() + seen.size();
}

// The stream's start: the state as of now, then either the events a
// resuming page missed or, for a new one, the last half minute's (both
// marked past), then the events as they come. The state and the place in
// the log are taken together, so no event is sent twice or lost.
void StartStream(const httplib::Request& request, StreamCursor& cursor) {
    std::uint64_t after = 0;
    bool resumes = ResumesAfter(request, after);
    std::lock_guard<std::mutex> cycle(CycleMutex);
    std::lock_guard<std::mutex> lock(Log.mutex);
    std::uint64_t oldest = Log.events.empty() ? Log.next : Log.events.front().sequence;
    resumes = resumes && after < Log.next && after + 1 >= oldest;
    cursor.live = Log.next;
    cursor.next = Log.next;
    if (resumes) {
        cursor.next = after + 1;
    } else {
        Tick since = Now() - kPastWindow;
        for (auto event = Log.events.rbegin(); event != Log.events.rend() && event->tick >= since &&
                                               cursor.live - cursor.next < kPastEvents;
             ++event) {
            cursor.next = event->sequence;
        }
    }
    Json state = StateNow(Log.next);
    state["type"] = "state";
    state["resumed"] = resumes;
    // A page reconnects a second after losing its stream.
    cursor.first = "retry: 1000\ndata: " + state.dump() + "\n\n";
}

std::string EventText(const EventLog::Event& event, std::uint64_t live) {
    // A past event says so, for the page not to sound it again.
    return "id: " + Served->run + ":" + std::to_string(event.sequence) + "\n" +
           (event.sequence < live ? "data: {\"past\":true," + event.json.substr(1)
                                  : "data: " + event.json) +
           "\n\n";
}

bool SendEvents(StreamCursor& cursor, httplib::DataSink& sink) {
    std::string out = std::move(cursor.first);
    cursor.first.clear();
    {
        std::unique_lock<std::mutex> lock(Log.mutex);
        // A second at a time, to find a page gone without writing to it.
        while (out.empty() && !Log.added.wait_for(lock, std::chrono::seconds(1),
                                                  [&] { return Log.next > cursor.next; })) {
            if (!sink.is_writable()) {
                return false;
            }
            if (std::chrono::steady_clock::now() - cursor.quietSince >= kQuietComment) {
                break;
            }
        }
        // A long past goes in pieces: fifty pages opening at once hold no
        // more than a piece each.
        std::uint64_t sent = cursor.next;
        for (const EventLog::Event& event : Log.events) {
            if (event.sequence >= cursor.next && out.size() < kPieceBytes) {
                out += EventText(event, cursor.live);
                sent = event.sequence + 1;
            }
        }
        cursor.next = std::max(sent, cursor.next);
    }
    cursor.quietSince = std::chrono::steady_clock::now();
    // A comment keeps a quiet stream open through proxies.
    if (out.empty()) {
        out = ": quiet\n\n";
    }
    return sink.write(out.data(), out.size());
}

void OnEvents(const httplib::Request& request, httplib::Response& response) {
    if (++Served->streams > kMostStreams) {
        --Served->streams;
        Refuse(response, 503, "too many event streams are open");
        return;
    }
    if (!StreamTake(request.remote_addr)) {
        --Served->streams;
        Refuse(response, 503, "too many event streams are open from " + request.remote_addr);
        return;
    }
    auto cursor = std::make_shared<StreamCursor>();
    StartStream(request, *cursor);
    cursor->quietSince = std::chrono::steady_clock::now();
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream",
        [cursor](std::size_t, httplib::DataSink& sink) { return SendEvents(*cursor, sink); },
        [address = request.remote_addr](bool) {
            --Served->streams;
            StreamGive(address);
        });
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
    server.Post("/api/pass", httplib::Server::HandlerWithContentReader(OnPass));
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

std::string Bracketed(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// The machine's own addresses, as a browser writes them in Host.
std::vector<std::string> OwnAddresses(bool withV6) {
    std::vector<std::string> names;
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0) {
        return names;
    }
    for (ifaddrs* at = all; at != nullptr; at = at->ifa_next) {
        char text[INET6_ADDRSTRLEN] = "";
        if (at->ifa_addr == nullptr) {
            continue;
        }
        if (at->ifa_addr->sa_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(at->ifa_addr)->sin_addr, text,
                        sizeof text);
            names.emplace_back(text);
        } else if (at->ifa_addr->sa_family == AF_INET6 && withV6) {
            const in6_addr& v6 = reinterpret_cast<sockaddr_in6*>(at->ifa_addr)->sin6_addr;
            if (!IN6_IS_ADDR_LINKLOCAL(&v6)) { // a browser needs its zone, which Host cannot carry
                ::inet_ntop(AF_INET6, &v6, text, sizeof text);
                names.push_back(Bracketed(text));
            }
        }
    }
    ::freeifaddrs(all);
    return names;
}

// The Host values a browser sends for this panel: the address asked for;
// for the loopback its names too; for a wildcard the loopback's names and
// the machine's own addresses. On port 80 a browser leaves the port out.
std::vector<std::string> HostsServed(const std::string& host, int port) {
    std::vector<std::string> names = {Bracketed(host)};
    bool v6 = host.find(':') != std::string::npos;
    bool wildcard = host == "0.0.0.0" || host == "::";
    if (wildcard) {
        names = OwnAddresses(v6);
    }
    if (wildcard || Loopback(host)) {
        names.insert(names.end(), {"localhost", v6 ? "[::1]" : "127.0.0.1"});
        if (wildcard && v6) {
            names.emplace_back("127.0.0.1");
        }
    }
    std::vector<std::string> hosts;
    for (const std::string& name : names) {
        hosts.push_back(name + ":" + std::to_string(port));
        if (port == 80) {
            hosts.push_back(name);
        }
    }
    return hosts;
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
    // Each worker is a thread, and glibc would give each busy one a heap of
    // its own: fifty pages would cost their own megabytes. Two heaps serve a
    // few hundred small requests a second well enough.
    mallopt(M_ARENA_MAX, 2); // NOLINT(concurrency-mt-unsafe): before any thread starts
    Served = new Panel;
    Served->address = address;
    std::string reason;
    int port = ConnectionsBind(address.host, address.port, reason);
    std::string shown = Bracketed(address.host);
    if (port < 0) {
        error = "--panel " + shown + ":" + std::to_string(address.port) +
                ": cannot listen there: " + reason;
        return false;
    }
    Served->address.port = port;
    std::string hostPort = shown + ":" + std::to_string(port);
    Served->origin = "http://" + hostPort;
    Served->hosts = HostsServed(address.host, port);
    if (!Loopback(address.host)) {
        std::fprintf(stderr,
                     "doorlock: warning: the panel listens on %s: anyone who can reach "
                     "that address can open the lock\n",
                     hostPort.c_str());
    }
    Served->run = std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr));
    Routes(PanelHttp());
    AddOutputWatcher(OnOutput);
    AddCycleWatcher(OnCycle);
    AddCountdownWatcher(OnCountdown);
    return true;
}

void PanelServe() {
    std::fprintf(stderr, "panel: %s/\n", Served->origin.c_str());
    std::fflush(stderr);
    ConnectionsServe();
}

[[noreturn]] void PanelServeOn() {
    for (;;) {
        ::pause(); // until a signal ends the program
    }
}
