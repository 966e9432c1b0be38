// SPDX-License-Identifier: GPL-3.0-or-later
// The connections' face: the library's server, bound to the door's socket,
// and a worker's answer to a request the door hands it. Its parts: the door
// (door.h), which accepts and reads headers; the stream a worker answers
// over (socket_stream.h); the socket calls (sockets.h).
#include "panel/connections.h"

#include "panel/door.h"
#include "panel/limits.h"
#include "panel/socket_stream.h"
#include "panel/sockets.h"

#include <csignal>

namespace panel {

namespace {

// Protected members of the library's server, for serving sockets of ours.
struct Server : httplib::Server {
    using httplib::Server::process_request;
    using httplib::Server::svr_sock_;
};

Server* Http = nullptr; // made by the first use: only a program with a panel has one

// The request a worker is answering.
struct ThreadRequest {
    Clock::time_point arrived;
    bool closeAfter = false;
};
thread_local ThreadRequest Current;

// On a worker: the request whose headers the door read, answered by the
// library's routes, unless it waited too long.
void Answer(Connection* connection) {
    Current = {connection->whole, false};
    bool stale = RequestStale();
    bool keep = false;
    if (stale) {
        std::string answer =
            DoorAnswer(503, "the panel was too busy to answer in time; nothing was done");
        SendAll(connection->fd, answer.data(), answer.size());
    } else {
        SocketStream stream(*connection, connection->whole + kBodyDeadline);
        bool closed = false;
        bool last = ++connection->served >= kRequestsPerConnection;
        bool ok = Http->process_request(stream, last, closed, nullptr);
        stream.Flush();
        keep = ok && !closed && !last && !stream.failed && !Current.closeAfter;
    }
    DoorTakeBack(connection, keep);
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
    int fd = ListenOn(host, port, error);
    if (fd < 0) {
        return -1;
    }
    int bound = 0;
    LocalAddressText(fd, bound);
    DoorListenOn(fd);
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
    DoorOpen(Answer);
}

void CloseAfterAnswer() {
    Current.closeAfter = true;
}

bool RequestStale() {
    return Clock::now() - Current.arrived > kWaitLimit;
}

} // namespace panel
