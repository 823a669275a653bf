#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "error.h"
#include "portal_db.h"

namespace httplib {
class Server;
}

namespace orvane::portal {

// Misbehaviour on purpose, for tests: a share of requests is answered late, with a 5xx status,
// with a body that is not JSON, or with a body that stops halfway. Off unless `rate` > 0.
struct FaultMode {
    double rate = 0.0;
    std::uint64_t seed = 1;
    int delayMs = 300;
};

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;          // 0: any free port
    std::string certFile;  // with keyFile: serve https
    std::string keyFile;
    int pageSize = 50;
    std::int64_t sessionLifetimeSeconds = 30 * 24 * 3600;
    FaultMode faults;
};

struct FaultCounts {
    std::atomic<long> late{0};
    std::atomic<long> serverError{0};
    std::atomic<long> notJson{0};
    std::atomic<long> cutShort{0};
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
    const FaultCounts& faults() const { return m_faultCounts; }
    long requests() const { return m_requests.load(); }

private:
    Result<void> bind();
    void routes();

    PortalDb& m_db;
    ServerOptions m_options;
    std::unique_ptr<httplib::Server> m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_randomMutex;
    std::mt19937_64 m_random;
    FaultCounts m_faultCounts;
    std::atomic<long> m_requests{0};
};

}  // namespace orvane::portal
