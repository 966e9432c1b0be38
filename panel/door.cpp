// SPDX-License-Identifier: GPL-3.0-or-later
// The door's one thread: accepting, reading headers, the clients' shares,
// and the hand-over to the workers and back.
#include "panel/door.h"

#include "panel/connections.h"
#include "panel/limits.h"
#include "panel/sockets.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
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

int MostConnections = kMostConnections; // fewer where the descriptor limit is lower

struct Share {
    int connections = 0;
    int busy = 0;
    int streams = 0;
};

struct DoorState {
    int listening = -1;
    int wake[2] = {-1, -1};
    std::mutex mutex;              // guards `back`, `clients`, `total`
    std::vector<Connection*> back; // from the workers, for their next request
    std::map<std::string, Share> clients;
    int total = 0;
    std::vector<Connection*> waiting; // the door's own
    httplib::ThreadPool* workers = nullptr;
    void (*answer)(Connection* connection) = nullptr;
};

DoorState Door;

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

// ---------------------------------------------------------------------------
// Connections and their shares
// ---------------------------------------------------------------------------

void Close(Connection* connection) {
    {
        std::lock_guard<std::mutex> lock(Door.mutex);
        --Door.total;
        if (--Door.clients[connection->client].connections == 0) {
            Door.clients.erase(connection->client);
        }
    }
    ::close(connection->fd);
    delete connection;
}

// Back to the door: for its next request, or to be drained and closed.
void GiveBack(Connection* connection) {
    {
        std::lock_guard<std::mutex> lock(Door.mutex);
        Door.back.push_back(connection);
    }
    char byte = 0;
    while (::write(Door.wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

void StartDraining(Connection* connection, Clock::time_point now) {
    ::shutdown(connection->fd, SHUT_WR);
    connection->draining = true;
    connection->started = now;
    connection->buffer.clear();
}

void Refuse(Connection* connection, int status, const std::string& text, Clock::time_point now) {
    std::string answer = DoorAnswer(status, text);
    ::send(connection->fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    StartDraining(connection, now);
}

// The one of `client` (or of anyone, for an empty `client`) that has waited
// longest, to make room; -1 if every one is busy.
int Oldest(const std::string& client) {
    int oldest = -1;
    for (int i = 0; i < static_cast<int>(Door.waiting.size()); ++i) {
        const Connection& c = *Door.waiting[i];
        Clock::time_point since = std::min(c.idleSince, c.started);
        if ((client.empty() || c.client == client) &&
            (oldest < 0 ||
             since < std::min(Door.waiting[oldest]->idleSince, Door.waiting[oldest]->started))) {
            oldest = i;
        }
    }
    return oldest;
}

void Drop(int index) {
    Connection* connection = Door.waiting[index];
    Door.waiting.erase(Door.waiting.begin() + index);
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
        std::lock_guard<std::mutex> lock(Door.mutex);
        mine = Door.clients[connection->client].connections++;
        total = Door.total++;
    }
    Door.waiting.push_back(connection);
    // A new connection makes room by closing one that only waits: the
    // client's own first, so a client that opens many loses its oldest.
    if (mine >= kConnectionsPerClient || total >= MostConnections) {
        int oldest = Oldest(mine >= kConnectionsPerClient ? connection->client : "");
        if (Door.waiting[oldest] == connection) {
            Refuse(connection, 503, "too many connections from " + connection->client, now);
        } else {
            Drop(oldest);
        }
    }
}

// ---------------------------------------------------------------------------
// Requests, up to their headers
// ---------------------------------------------------------------------------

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
    Connection* connection = Door.waiting[index];
    bool spare = false;
    {
        std::lock_guard<std::mutex> lock(Door.mutex);
        Share& share = Door.clients[connection->client];
        spare = share.busy < kBusyPerClient;
        share.busy += spare ? 1 : 0;
    }
    if (!spare) {
        Refuse(connection, 503, "too many requests at once from " + connection->client, now);
        return;
    }
    connection->whole = now;
    Door.waiting.erase(Door.waiting.begin() + index);
    Door.workers->enqueue([connection] { Door.answer(connection); });
}

// Reads what came; false once the connection is to go.
bool Take(Connection& c, Clock::time_point now) {
    char data[kDoorReadBytes];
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

// What becomes of a waiting connection once the poll has returned:
// `readable`, whether it has bytes to take.
void Tend(int index, bool readable, Clock::time_point now) {
    Connection& c = *Door.waiting[index];
    bool alive = !readable || Take(c, now);
    int status = 0;
    if (!alive) {
        Drop(index);
    } else if (!c.draining && HeadersWhole(c, status)) {
        Dispatch(index, now);
    } else if (status != 0) {
        Refuse(&c, status, "the request's headers are too many or too long", now);
    } else if (Deadline(c) <= now) {
        if (c.draining || c.started == Clock::time_point::max()) {
            Drop(index);
        } else {
            Refuse(&c, 408, "the request's headers did not come in time", now);
        }
    }
}

// ---------------------------------------------------------------------------
// The door's loop
// ---------------------------------------------------------------------------

void Welcome(Clock::time_point now) {
    std::vector<Connection*> back;
    {
        std::lock_guard<std::mutex> lock(Door.mutex);
        back.swap(Door.back);
    }
    for (Connection* connection : back) {
        connection->idleSince = now;
        // A pipelined request already read starts now.
        if (!connection->buffer.empty() && !connection->draining) {
            connection->started = now;
        }
        Door.waiting.push_back(connection);
    }
    char bytes[256];
    while (::read(Door.wake[0], bytes, sizeof bytes) > 0) {
    }
}

void AcceptAll(Clock::time_point now) {
    for (;;) {
        int fd = ::accept4(Door.listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE) && !Door.waiting.empty()) {
            Drop(Oldest("")); // out of descriptors: the longest waiting one makes room
            continue;
        }
        if (fd < 0) {
            return;
        }
        Admit(fd, now);
    }
}

// The listening socket, the wake-up pipe, then each waiting connection; the
// poll returns by the nearest deadline.
constexpr std::size_t kListening = 0;
constexpr std::size_t kWake = 1;
constexpr std::size_t kFirstWaiting = 2;

void DoorLoop() {
    std::vector<pollfd> polled;
    for (;;) {
        Clock::time_point now = Clock::now();
        Clock::time_point next = now + kIdleLimit;
        polled.assign({{Door.listening, POLLIN, 0}, {Door.wake[0], POLLIN, 0}});
        for (Connection* connection : Door.waiting) {
            polled.push_back({connection->fd, POLLIN, 0});
            next = std::min(next, Deadline(*connection));
        }
        auto wait = std::chrono::duration_cast<milliseconds>(next - now).count() + 1;
        int ready = ::poll(polled.data(), polled.size(), static_cast<int>(std::max<long>(wait, 0)));
        now = Clock::now();
        // The waiting ones first, by index, before the list changes.
        for (int i = static_cast<int>(Door.waiting.size()) - 1; i >= 0; --i) {
            Tend(i, ready > 0 && polled[kFirstWaiting + i].revents != 0, now);
        }
        if (ready > 0 && polled[kWake].revents != 0) {
            Welcome(now);
        }
        if (ready > 0 && polled[kListening].revents != 0) {
            AcceptAll(now);
        }
    }
}

} // namespace

std::string DoorAnswer(int status, const std::string& text) {
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    for (const auto& [name, value] : SecurityHeaders()) {
        answer.append(name).append(": ").append(value).append("\r\n");
    }
    answer += "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
              "Content-Length: " +
              std::to_string(text.size() + 1) + "\r\n\r\n" + text + "\n";
    return answer;
}

void DoorListenOn(int fd) {
    Door.listening = fd;
}

void DoorOpen(void (*answer)(Connection* connection)) {
    if (::pipe2(Door.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("doorlock: panel");
        return;
    }
    Door.answer = answer;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 &&
        files.rlim_cur < static_cast<rlim_t>(kMostConnections) + kDescriptorsKept) {
        MostConnections =
            std::max(kLeastConnections, static_cast<int>(files.rlim_cur) - kDescriptorsKept);
    }
    // The door starts the workers: the program's own thread starts one.
    std::thread([] {
        Door.workers = new httplib::ThreadPool(kWorkers);
        DoorLoop();
    }).detach();
}

void DoorTakeBack(Connection* connection, bool keep) {
    {
        std::lock_guard<std::mutex> lock(Door.mutex);
        --Door.clients[connection->client].busy;
    }
    connection->started = Clock::time_point::max();
    if (!keep) {
        StartDraining(connection, Clock::now());
    }
    GiveBack(connection);
}

// The event streams' share is the door's too.
bool StreamTake(const std::string& address) {
    std::lock_guard<std::mutex> lock(Door.mutex);
    Share& share = Door.clients[address];
    if (share.streams >= kStreamsPerClient) {
        return false;
    }
    ++share.streams;
    return true;
}

void StreamGive(const std::string& address) {
    std::lock_guard<std::mutex> lock(Door.mutex);
    --Door.clients[address].streams;
}

} // namespace panel
