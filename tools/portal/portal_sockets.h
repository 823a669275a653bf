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
// (a stuck program, or a flood) leaves everyone else served. Plain HTTP and TLS keep the same
// limits. A connection turned away is answered 429 (too many of its address) or 503 (queue full)
// over plain HTTP; over TLS, where nothing can be said before a handshake, it is only closed.
struct ConnectionLimits {
    std::chrono::milliseconds readTimeout{5'000};       // longest wait for the next bytes of a request
    std::chrono::milliseconds requestTimeout{10'000};   // a whole request, from its first byte to its last
    std::chrono::milliseconds writeTimeout{5'000};      // longest wait to hand on the next bytes of a reply
    std::chrono::milliseconds keepAliveTimeout{5'000};  // an idle connection waits this long for a request
    std::chrono::milliseconds handshakeTimeout{5'000};  // the whole TLS handshake of a connection
    int keepAliveMaxCount = 20;                         // requests on one connection
    int workers = 16;                                   // connections served at the same time
    // Connections of one client address served or queued at the same time; more are turned away
    // at once, before any TLS handshake. Below `workers`, so that one address never holds them all.
    int perAddress = 8;
    // Accepted connections waiting for a worker; when the queue is full, a new connection is turned
    // away at once.
    int queue = 64;
};

// The server, not yet bound: https when a certificate and key are given, else plain HTTP; either
// served by the portal's own connection loop, which keeps the limits above.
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
