#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "portal_db.h"
#include "portal_faults.h"
#include "portal_guard.h"
#include "portal_sockets.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace orvane::portal {

// The longest texts sign-in accepts, in characters.
inline constexpr std::size_t kMaxNameChars = 200;
inline constexpr std::size_t kMaxEmailChars = 254;
inline constexpr std::size_t kMaxPasswordChars = 1024;

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;          // 0: any free port
    std::string certFile;  // with keyFile: serve https
    std::string keyFile;
    // Further host names (without a port) that requests may give in their Host header, besides
    // the address the server listens on (and, on loopback, localhost, 127.0.0.1 and [::1]).
    std::vector<std::string> hostNames;
    int pageSize = 50;
    // When set: one line per request, "METHOD PATH STATUS PEER", appended here. The method and the
    // path are written as PrintableText, so a request cannot break or forge a line.
    std::string accessLog;
    std::int64_t sessionLifetimeSeconds = 30 * 24 * 3600;
    ConnectionLimits connections;
    SignInLimits signIn;
    LockdownLimits lockdowns;
    FaultMode faults;
};

// The portal's four JSON endpoints over HTTP(S).
class PortalServer {
public:
    PortalServer(PortalDb& db, ServerOptions options);
    PortalServer(const PortalServer&) = delete;
    PortalServer& operator=(const PortalServer&) = delete;
    ~PortalServer();

    // Binds and serves on a thread of its own.
    Result<void> Start();
    // Serves on the calling thread until Stop().
    Result<void> Run();
    void Stop();

    std::string url() const;
    int port() const { return m_port; }
    const FaultCounts& faults() const { return m_faults.counts(); }
    long requests() const { return m_requests.load(); }
    // Connections that brought at least one request (each client address and port counted once).
    long connections() const { return m_peers.size(); }

private:
    Result<void> bind();
    void routes();
    void logRequest(const httplib::Request& req, const httplib::Response& res);

    // The endpoints, one each.
    void login(const httplib::Request& req, httplib::Response& res);
    void heartbeat(const httplib::Request& req, httplib::Response& res);
    void alerts(const httplib::Request& req, httplib::Response& res);
    void createAlert(const httplib::Request& req, httplib::Response& res);

    PortalDb& m_db;
    ServerOptions m_options;
    std::unique_ptr<httplib::Server> m_server;
    int m_port = 0;
    RequestGate m_gate;
    SignInThrottle m_signIns;
    LockdownThrottle m_lockdowns;
    FaultInjector m_faults;
    std::FILE* m_accessLog = nullptr;
    std::mutex m_accessLogMutex;
    std::thread m_thread;
    std::atomic<long> m_requests{0};
    PeerBook m_peers;
};

}  // namespace orvane::portal
