#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/error.h"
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

// How long a client may take. A client that sends slowly, or not at all, loses its connection
// instead of keeping one of the server's workers.
struct ConnectionLimits {
    std::chrono::milliseconds readTimeout{5'000};       // longest wait for the next bytes of a request
    std::chrono::milliseconds requestTimeout{10'000};   // a whole request, from its first byte to its last
    std::chrono::milliseconds writeTimeout{5'000};      // longest wait to hand on the next bytes of a reply
    std::chrono::milliseconds keepAliveTimeout{5'000};  // an idle connection waits this long for a request
    int keepAliveMaxCount = 20;                         // requests on one connection
    int workers = 8;                                    // connections served at the same time
};

// Failed sign-ins allowed within a sliding window, per email address and per client address.
// Once either is used up, sign-in answers 429 until the oldest failure leaves the window.
struct SignInLimits {
    int perEmail = 5;
    int perAddress = 20;
    std::chrono::seconds window{15 * 60};
};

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
    std::string accessLog;  // when set: one line per request, "METHOD PATH STATUS PEER", appended here
    std::int64_t sessionLifetimeSeconds = 30 * 24 * 3600;
    ConnectionLimits connections;
    SignInLimits signIn;
    FaultMode faults;
};

struct FaultCounts {
    std::atomic<long> late{0};
    std::atomic<long> serverError{0};
    std::atomic<long> notJson{0};
    std::atomic<long> cutShort{0};
};

// Attempts per key (an email or a client address) within a sliding window. An attempt counts from
// the moment it is let through, so attempts made at the same time cannot pass the limit together.
class AttemptLimiter {
public:
    using Clock = std::chrono::steady_clock;

    AttemptLimiter(int limit, Clock::duration window) : m_limit(limit), m_window(window) {}
    AttemptLimiter(const AttemptLimiter&) = delete;
    AttemptLimiter& operator=(const AttemptLimiter&) = delete;

    // Records an attempt and returns zero, or, when the key has used up its attempts, records
    // nothing and returns how long until it may try again.
    Clock::duration Attempt(const std::string& key, Clock::time_point now);
    // Takes back one attempt that turned out not to count (it succeeded, or could not be judged).
    void Release(const std::string& key);
    // Forgets every attempt of the key.
    void Reset(const std::string& key);

private:
    void dropExpired(std::deque<Clock::time_point>& attempts, Clock::time_point now) const;

    int m_limit;
    Clock::duration m_window;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::deque<Clock::time_point>> m_attempts;
    std::size_t m_sweepAt = 4096;  // keys kept before expired ones are swept out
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
    // Connections that brought at least one request (each client address and port counted once).
    long connections() const;

private:
    Result<void> bind();
    void routes();
    bool hostAllowed(const std::string& host) const;

    PortalDb& m_db;
    ServerOptions m_options;
    std::unique_ptr<httplib::Server> m_server;
    int m_port = 0;
    std::vector<std::string> m_allowedHosts;
    std::FILE* m_accessLog = nullptr;
    std::mutex m_accessLogMutex;  // lower case, "name:port" (and "name" on the default port)
    std::thread m_thread;
    std::mutex m_randomMutex;
    std::mt19937_64 m_random;
    AttemptLimiter m_emailFailures;
    AttemptLimiter m_addressFailures;
    FaultCounts m_faultCounts;
    std::atomic<long> m_requests{0};
    mutable std::mutex m_peersMutex;
    std::set<std::pair<std::string, int>> m_peers;
};

}  // namespace orvane::portal
