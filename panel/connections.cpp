// SPDX-License-Identifier: GPL-3.0-or-later
// One thread, the door, accepts every connection and reads each request's
// headers with poll, under a deadline and within a size, so waiting clients
// cost a few KiB each and no thread. A request whose headers are whole goes
// to the workers, which run the library's request processing over a stream
// of ours (the bytes the door read first, then the socket under the
// request's deadline); after the answer the connection goes back to the
// door for its next request. Each client address has a share of the
// connections, of the workers and of the event streams.
#include "panel/connections.h"

#include "panel/limits.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace panel {

namespace {

using Clock = std::chrono::steady_clock;

int MostConnections = kMostConnections; // fewer where the descriptor limit is lower

// Protected members of the library's server, for serving sockets of ours.
struct Server : httplib::Server {
    using httplib::Server::process_request;
    using httplib::Server::svr_sock_;
};

struct Connection {
    int fd = -1;
    std::string client; // its address, as text
    int port = 0;
    std::string buffer; // read by the door, not yet parsed
    Clock::time_point idleSince;
    Clock::time_point started = Clock::time_point::max(); // a request's first byte
    Clock::time_point whole;                              // its headers' last
    bool draining = false;                                // refused: read and dropped until it ends
    std::size_t drained = 0;
    int served = 0;
};

struct Share {
    int connections = 0;
    int busy = 0;
    int streams = 0;
};

struct Door {
    int listening = -1;
    int wake[2] = {-1, -1};
    std::mutex mutex;              // guards `back`, `clients`, `total`
    std::vector<Connection*> back; // from the workers, for their next request
    std::map<std::string, Share> clients;
    int total = 0;
    std::vector<Connection*> waiting; // the door's own
    httplib::ThreadPool* workers = nullptr;
};

Server* Http = nullptr; // made by the first use: only a program with a panel has one
Door TheDoor;

struct ThreadRequest {
    Clock::time_point arrived;
    bool closeAfter = false;
};
thread_local ThreadRequest Current;

// ---------------------------------------------------------------------------
// Sockets
// ---------------------------------------------------------------------------

bool WaitFor(int fd, short events, milliseconds limit) {
    pollfd entry{fd, events, 0};
    int wait = static_cast<int>(std::max<milliseconds::rep>(0, limit.count()));
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, wait);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (entry.revents & events) != 0;
}

bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

std::string Reason(int status) {
    switch (status) {
    case 408:
        return "Request Timeout";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Service Unavailable";
    }
}

// An answer of the door's own, before the library has seen the request.
std::string Answer(int status, const std::string& text) {
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    for (const auto& [name, value] : SecurityHeaders()) {
        answer.append(name).append(": ").append(value).append("\r\n");
    }
    answer += "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
              "Content-Length: " +
              std::to_string(text.size() + 1) + "\r\n\r\n" + text + "\n";
    return answer;
}

std::string AddressText(const sockaddr_storage& address, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        port = ntohs(v6.sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            ::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        }
    } else {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        port = ntohs(v4.sin_port);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    }
    return text;
}

// ---------------------------------------------------------------------------
// The stream a worker answers over
// ---------------------------------------------------------------------------

// The library's request processing reads through this and writes through
// it. An answer's header block is held until its body, so that a small
// answer leaves in one segment and no delayed acknowledgement stalls it.
struct SocketStream final : httplib::Stream {
    Connection& connection;
    Clock::time_point readDeadline;
    std::string held;
    bool failed = false;

    SocketStream(Connection& c, Clock::time_point deadline)
        : connection(c), readDeadline(deadline) {}

    milliseconds Left() const {
        return std::chrono::duration_cast<milliseconds>(readDeadline - Clock::now());
    }
    bool is_readable() const override {
        return !connection.buffer.empty() || WaitFor(connection.fd, POLLIN, Left());
    }
    bool is_writable() const override {
        pollfd entry{connection.fd, POLLOUT | POLLRDHUP, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(kWriteLimit.count()));
        return ready > 0 && (entry.revents & (POLLERR | POLLHUP | POLLRDHUP)) == 0;
    }
    ssize_t read(char* data, size_t size) override {
        if (!connection.buffer.empty()) {
            std::size_t taken = std::min(size, connection.buffer.size());
            std::memcpy(data, connection.buffer.data(), taken);
            connection.buffer.erase(0, taken);
            return static_cast<ssize_t>(taken);
        }
        if (!WaitFor(connection.fd, POLLIN, Left())) {
            failed = true;
            return -1;
        }
        ssize_t got = ::recv(connection.fd, data, size, 0);
        failed = failed || got <= 0;
        return got;
    }
    ssize_t write(const char* data, size_t size) override {
        held.append(data, size);
        bool headerBlock = held.size() == size && held.size() >= 16 &&
                           held.rfind("HTTP/1.", 0) == 0 && held.compare(9, 3, "100") != 0 &&
                           held.compare(held.size() - 4, 4, "\r\n\r\n") == 0;
        if (headerBlock) {
            return static_cast<ssize_t>(size);
        }
        return Flush() ? static_cast<ssize_t>(size) : -1;
    }
    bool Flush() {
        bool sent = held.empty() || SendAll(connection.fd, held.data(), held.size());
        held.clear();
        failed = failed || !sent;
        return sent;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = connection.client;
        port = connection.port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(connection.fd, reinterpret_cast<sockaddr*>(&address), &length);
        ip = AddressText(address, port);
    }
    socket_t socket() const override {
        return connection.fd;
    }
};

// ---------------------------------------------------------------------------
// Connections, their shares, and the workers
// ---------------------------------------------------------------------------

void Close(Connection* connection) {
    {
        std::lock_guard<std::mutex> lock(TheDoor.mutex);
        --TheDoor.total;
        if (--TheDoor.clients[connection->client].connections == 0) {
            TheDoor.clients.erase(connection->client);
        }
    }
    ::close(connection->fd);
    delete connection;
}

// Back to the door: for its next request, or to be drained and closed.
void GiveBack(Connection* connection) {
    {
        std::lock_guard<std::mutex> lock(TheDoor.mutex);
        TheDoor.back.push_back(connection);
    }
    char byte = 0;
    while (::write(TheDoor.wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

void StartDraining(Connection* connection, Clock::time_point now) {
    ::shutdown(connection->fd, SHUT_WR);
    connection->draining = true;
    connection->started = now;
    connection->buffer.clear();
}

void Serve(Connection* connection) {
    Current = {connection->whole, false};
    bool stale = RequestStale();
    bool keep = false;
    if (stale) {
        std::string answer =
            Answer(503, "the panel was too busy to answer in time; nothing was done");
        SendAll(connection->fd, answer.data(), answer.size());
    } else {
        SocketStream stream(*connection, connection->whole + kBodyDeadline);
        bool closed = false;
        bool last = ++connection->served >= kRequestsPerConnection;
        bool ok = Http->process_request(stream, last, closed, nullptr);
        stream.Flush();
        keep = ok && !closed && !last && !stream.failed && !Current.closeAfter;
    }
    {
        std::lock_guard<std::mutex> lock(TheDoor.mutex);
        --TheDoor.clients[connection->client].busy;
    }
    connection->started = Clock::time_point::max();
    if (!keep) {
        StartDraining(connection, Clock::now());
    }
    GiveBack(connection);
}

// ---------------------------------------------------------------------------
// The door
// ---------------------------------------------------------------------------

void Refuse(Connection* connection, int status, const std::string& text, Clock::time_point now) {
    std::string answer = Answer(status, text);
    ::send(connection->fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    StartDraining(connection, now);
}

// The one of `client` (or of anyone, for an empty `client`) that has waited
// longest, to make room; -1 if every one is busy.
int Oldest(const std::string& client) {
    int oldest = -1;
    for (int i = 0; i < static_cast<int>(TheDoor.waiting.size()); ++i) {
        const Connection& c = *TheDoor.waiting[i];
        Clock::time_point since = std::min(c.idleSince, c.started);
        if ((client.empty() || c.client == client) &&
            (oldest < 0 || since < std::min(TheDoor.waiting[oldest]->idleSince,
                                            TheDoor.waiting[oldest]->started))) {
            oldest = i;
        }
    }
    return oldest;
}

void Drop(int index) {
    Connection* connection = TheDoor.waiting[index];
    TheDoor.waiting.erase(TheDoor.waiting.begin() + index);
    Close(connection);
}

void Admit(int fd, Clock::time_point now) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length);
    auto* connection = new Connection;
    connection->fd = fd;
    connection->client = AddressText(address, connection->port);
    connection->idleSince = now;
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    timeval limit{kWriteLimit.count() / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int mine = 0;
    int total = 0;
    {
        std::lock_guard<std::mutex> lock(TheDoor.mutex);
        mine = TheDoor.clients[connection->client].connections++;
        total = TheDoor.total++;
    }
    TheDoor.waiting.push_back(connection);
    // A new connection makes room by closing one that only waits: the
    // client's own first, so a client that opens many loses its oldest.
    if (mine >= kConnectionsPerClient || total >= MostConnections) {
        int oldest = Oldest(mine >= kConnectionsPerClient ? connection->client : "");
        if (TheDoor.waiting[oldest] == connection) {
            Refuse(connection, 503, "too many connections from " + connection->client, now);
        } else {
            Drop(oldest);
        }
    }
}

// Whether the buffer holds a request's whole header block; false with a
// status once it never can.
bool HeadersWhole(Connection& c, int& status) {
    std::size_t start = c.buffer.find_first_not_of("\r\n");
    c.buffer.erase(0, std::min(start, c.buffer.size()));
    std::size_t end = c.buffer.find("\r\n\r\n");
    std::size_t lines = 0;
    for (std::size_t at = c.buffer.find('\n'); at < std::min(end, c.buffer.size());
         at = c.buffer.find('\n', at + 1)) {
        ++lines;
    }
    std::size_t size = end == std::string::npos ? c.buffer.size() : end + 4;
    if (size > kHeaderBytes || lines > static_cast<std::size_t>(kHeaderLines)) {
        status = 431;
        return false;
    }
    return end != std::string::npos;
}

// To a worker, if the client has a worker to spare.
void Dispatch(int index, Clock::time_point now) {
    Connection* connection = TheDoor.waiting[index];
    bool spare = false;
    {
        std::lock_guard<std::mutex> lock(TheDoor.mutex);
        Share& share = TheDoor.clients[connection->client];
        spare = share.busy < kBusyPerClient;
        share.busy += spare ? 1 : 0;
    }
    if (!spare) {
        Refuse(connection, 503, "too many requests at once from " + connection->client, now);
        return;
    }
    connection->whole = now;
    TheDoor.waiting.erase(TheDoor.waiting.begin() + index);
    TheDoor.workers->enqueue([connection] { Serve(connection); });
}

// Reads what came; false once the connection is to go.
bool Take(Connection& c, Clock::time_point now) {
    char data[4096];
    ssize_t got = ::recv(c.fd, data, sizeof data, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return true;
    }
    if (got <= 0) {
        return false;
    }
    if (c.draining) {
        c.drained += static_cast<std::size_t>(got);
        return c.drained < kDrainBytes;
    }
    if (c.started == Clock::time_point::max()) {
        c.started = now;
    }
    c.buffer.append(data, static_cast<std::size_t>(got));
    return true;
}

Clock::time_point Deadline(const Connection& c) {
    if (c.draining) {
        return c.started + kDrainLimit;
    }
    return c.started == Clock::time_point::max() ? c.idleSince + kIdleLimit
                                                 : c.started + kHeaderDeadline;
}

void Welcome(Clock::time_point now) {
    std::vector<Connection*> back;
    {
        std::lock_guard<std::mutex> lock(TheDoor.mutex);
        back.swap(TheDoor.back);
    }
    for (Connection* connection : back) {
        connection->idleSince = now;
        // A pipelined request already read starts now.
        if (!connection->buffer.empty() && !connection->draining) {
            connection->started = now;
        }
        TheDoor.waiting.push_back(connection);
    }
    char bytes[256];
    while (::read(TheDoor.wake[0], bytes, sizeof bytes) > 0) {
    }
}

void AcceptAll(Clock::time_point now) {
    for (;;) {
        int fd = ::accept4(TheDoor.listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE) && !TheDoor.waiting.empty()) {
            Drop(Oldest("")); // out of descriptors: the longest waiting one makes room
            continue;
        }
        if (fd < 0) {
            return;
        }
        Admit(fd, now);
    }
}

void DoorLoop() {
    std::vector<pollfd> polled;
    for (;;) {
        Clock::time_point now = Clock::now();
        Clock::time_point next = now + kIdleLimit;
        polled.assign({{TheDoor.listening, POLLIN, 0}, {TheDoor.wake[0], POLLIN, 0}});
        for (Connection* connection : TheDoor.waiting) {
            polled.push_back({connection->fd, POLLIN, 0});
            next = std::min(next, Deadline(*connection));
        }
        auto wait = std::chrono::duration_cast<milliseconds>(next - now).count() + 1;
        int ready = ::poll(polled.data(), polled.size(), static_cast<int>(std::max<long>(wait, 0)));
        now = Clock::now();
        // The waiting ones first, by index, before the list changes.
        for (int i = static_cast<int>(TheDoor.waiting.size()) - 1; i >= 0; --i) {
            Connection& c = *TheDoor.waiting[i];
            bool alive = ready <= 0 || polled[i + 2].revents == 0 || Take(c, now);
            int status = 0;
            if (!alive) {
                Drop(i);
            } else if (!c.draining && HeadersWhole(c, status)) {
                Dispatch(i, now);
            } else if (status != 0) {
                Refuse(&c, status, "the request's headers are too many or too long", now);
            } else if (Deadline(c) <= now) {
                if (c.draining || c.started == Clock::time_point::max()) {
                    Drop(i);
                } else {
                    Refuse(&c, 408, "the request's headers did not come in time", now);
                }
            }
        }
        if (ready > 0 && polled[1].revents != 0) {
            Welcome(now);
        }
        if (ready > 0 && polled[0].revents != 0) {
            AcceptAll(now);
        }
    }
}

} // namespace

httplib::Server& PanelHttp() {
    if (Http == nullptr) {
        // The library's server ignores SIGPIPE for the whole program; the
        // panel's writes never raise it, and the console's output keeps the
        // disposition the program was started with.
        struct sigaction before {};
        ::sigaction(SIGPIPE, nullptr, &before);
        Http = new Server;
        ::sigaction(SIGPIPE, &before, nullptr);
    }
    return *Http;
}

const httplib::Headers& SecurityHeaders() {
    static const httplib::Headers headers = {
        {"Content-Security-Policy", "frame-ancestors 'none'"},
        {"X-Frame-Options", "DENY"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
    };
    return headers;
}

int ConnectionsBind(const std::string& host, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0) {
        error = ::gai_strerror(resolved);
        return -1;
    }
    int fd = -1;
    int reason = 0;
    for (addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
        fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The wildcard serves IPv4 too, as its Host names say, on a machine
        // whose sockets default to IPv6 alone as on any other.
        int v6only = 0;
        if (at->ai_family == AF_INET6) {
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
        }
        if (fd >= 0 &&
            (::bind(fd, at->ai_addr, at->ai_addrlen) != 0 || ::listen(fd, kListenQueue) != 0)) {
            reason = errno;
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        error = std::strerror(reason); // NOLINT(concurrency-mt-unsafe): before any thread starts
        return -1;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    int bound = 0;
    AddressText(address, bound);
    TheDoor.listening = fd;
    // The library's chunked answers stop once its listening socket is gone.
    static_cast<Server&>(PanelHttp()).svr_sock_ = fd;
    PanelHttp().set_default_headers(SecurityHeaders());
    // What its Keep-Alive header says: the door's own limits.
    PanelHttp().set_keep_alive_max_count(kRequestsPerConnection);
    PanelHttp().set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(kIdleLimit).count());
    return bound;
}

void ConnectionsServe() {
    if (::pipe2(TheDoor.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("doorlock: panel");
        return;
    }
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 1024 + 128) {
        MostConnections = std::max(16, static_cast<int>(files.rlim_cur) - 128);
    }
    // The door starts the workers: the program's own thread starts one.
    std::thread([] {
        TheDoor.workers = new httplib::ThreadPool(kWorkers);
        DoorLoop();
    }).detach();
}

void CloseAfterAnswer() {
    Current.closeAfter = true;
}

bool RequestStale() {
    return Clock::now() - Current.arrived > kWaitLimit;
}

bool StreamTake(const std::string& address) {
    std::lock_guard<std::mutex> lock(TheDoor.mutex);
    Share& share = TheDoor.clients[address];
    if (share.streams >= kStreamsPerClient) {
        return false;
    }
    ++share.streams;
    return true;
}

void StreamGive(const std::string& address) {
    std::lock_guard<std::mutex> lock(TheDoor.mutex);
    --TheDoor.clients[address].streams;
}

} // namespace panel
