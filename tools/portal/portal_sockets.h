#pragma once

// The portal's sockets: the HTTP(S) server and the loop that serves one connection, binding, and
// the client addresses seen. The server's own threads call in here; PeerBook is safe between them.

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "base/error.h"

namespace httplib {
class Server;
}

namespace orvane::portal {

// How long a client may take, and how many connections it may hold. A client that sends slowly, or
// not at all, loses its connection instead of keeping one of the server's workers; one client
// address cannot hold more than its share of them, so that an address with many idle connections
// (a stuck program, or a flood) leaves everyone else served.
struct ConnectionLimits {
    std::chrono::milliseconds readTimeout{5'000};       // longest wait for the next bytes of a request
    std::chrono::milliseconds requestTimeout{10'000};   // a whole request, from its first byte to its last
    std::chrono::milliseconds writeTimeout{5'000};      // longest wait to hand on the next bytes of a reply
    std::chrono::milliseconds keepAliveTimeout{5'000};  // an idle connection waits this long for a request
    int keepAliveMaxCount = 20;                         // requests on one connection
    int workers = 16;                                   // connections served at the same time
    // Connections of one client address served at the same time; more are answered 429 and
    // closed at once. Below `workers`, so that one address never holds them all. (Plain HTTP.)
    int perAddress = 8;
    // Accepted connections waiting for a worker. When the queue is full, plain HTTP answers a new
    // connection 503 at once; the TLS server stops accepting until there is room.
    int queue = 64;
};

// The server, not yet bound: https when a certificate and key are given, else plain HTTP served by
// the portal's own connection loop, whose reads end at the limits' time-outs.
std::unique_ptr<httplib::Server> MakeServer(const ConnectionLimits& limits, const std::string& certFile,
                                            const std::string& keyFile);

// Binds the server to the host and port (0: any free port); the port it listens on.
Result<int> BindServer(httplib::Server& server, const std::string& host, int port);

// Called by a handler that answers before the request's body was read: the connection loop closes
// the connection after this reply instead of reading on.
void CloseAfterReply();

// Connections that brought at least one request: each client address and port counted once.
class PeerBook {
public:
    void Saw(const std::string& address, int port);
    long size() const;

private:
    mutable std::mutex m_mutex;
    std::set<std::pair<std::string, int>> m_peers;
};

}  // namespace orvane::portal
