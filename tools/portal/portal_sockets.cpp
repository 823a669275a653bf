#include "portal_sockets.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include "net/transport.h"
#include "portal_http.h"

namespace orvane::portal {
namespace {

using std::chrono::steady_clock;

// Set by a handler that answers before the request body was read: the connection must not be
// read on, or the body would be taken for the next request.
thread_local bool t_closeAfterReply = false;
// Set while a connection is handed over on the accepting thread because the queue is full.
thread_local bool t_queueFull = false;

constexpr int kBacklog = 1024;

// The listening socket, which httplib keeps to itself and its subclasses.
socket_t listeningSocket(httplib::Server& server) {
    struct Access : httplib::Server {
        static socket_t of(httplib::Server& s) { return (s.*&Access::svr_sock_).load(); }
    };
    return Access::of(server);
}

void numericAddress(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(sock, raw, &length) : ::getsockname(sock, raw, &length)) != 0) return;
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> service{};
    if (::getnameinfo(raw, length, host.data(), host.size(), service.data(), service.size(),
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return;
    }
    ip = host.data();
    // An IPv4 client of a dual-stack socket is the same client as on an IPv4 one.
    if (ip.starts_with("::ffff:") && ip.find('.') != std::string::npos) ip = ip.substr(7);
    port = static_cast<int>(WholeNumber(service.data()).value_or(0));
}

// A plain connection whose reads end at the read time-out and at the request's deadline, so that
// a client cannot keep a worker by sending a request slowly, byte by byte.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(int sock, const ConnectionLimits& limits, std::function<bool()> stopping)
        : m_sock(sock), m_limits(limits), m_stopping(std::move(stopping)) {}

    // Waits for the first bytes of the next request; false when none came in time.
    bool awaitRequest(std::chrono::milliseconds limit) {
        m_deadline.reset();
        return m_begin < m_end || waitFor(POLLIN, limit);
    }
    void startRequest() { m_deadline = steady_clock::now() + m_limits.requestTimeout; }

    bool is_readable() const override { return m_begin < m_end || waitFor(POLLIN, m_limits.readTimeout); }
    bool is_writable() const override { return waitFor(POLLOUT, m_limits.writeTimeout); }

    ssize_t read(char* ptr, size_t size) override {
        if (m_begin == m_end) {
            if (!is_readable()) return -1;
            ssize_t n = 0;
            do {
                n = ::recv(m_sock, m_buffer.data(), m_buffer.size(), 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            m_begin = 0;
            m_end = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min(size, m_end - m_begin);
        std::memcpy(ptr, m_buffer.data() + m_begin, n);
        m_begin += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n = 0;
        do {
            n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { numericAddress(m_sock, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { numericAddress(m_sock, false, ip, port); }
    socket_t socket() const override { return m_sock; }

private:
    // Polls in short slices so that a stopping server is noticed soon.
    bool waitFor(short events, std::chrono::milliseconds limit) const {
        auto end = steady_clock::now() + limit;
        if (events == POLLIN && m_deadline) end = std::min(end, *m_deadline);
        for (;;) {
            if (m_stopping()) return false;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd entry{m_sock, events, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
        }
    }

    int m_sock;
    const ConnectionLimits& m_limits;
    std::function<bool()> m_stopping;
    std::optional<steady_clock::time_point> m_deadline;
    std::array<char, 4096> m_buffer{};
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

// The workers that serve accepted connections, with a bounded queue in front of them. When the
// queue is full, a connection of the plain server is handed over at once on the accepting thread,
// which turns it away; the TLS server's accepting thread waits for room instead (its connections
// cannot be answered without a handshake), leaving further clients in the listening backlog.
class ConnectionPool final : public httplib::TaskQueue {
public:
    ConnectionPool(std::size_t workers, std::size_t queue, bool turnAwayWhenFull)
        : m_queue(std::max<std::size_t>(1, queue)), m_turnAwayWhenFull(turnAwayWhenFull) {
        for (std::size_t i = 0; i < std::max<std::size_t>(1, workers); ++i) m_workers.emplace_back([this] { work(); });
    }
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;
    ~ConnectionPool() override { shutdown(); }

    void enqueue(std::function<void()> job) override {
        std::unique_lock lock(m_mutex);
        if (m_jobs.size() >= m_queue && m_turnAwayWhenFull) {
            lock.unlock();
            t_queueFull = true;
            job();
            t_queueFull = false;
            return;
        }
        m_room.wait(lock, [this] { return m_jobs.size() < m_queue || m_stopping; });
        m_jobs.push_back(std::move(job));
        m_ready.notify_one();
    }

    void shutdown() override {
        {
            std::scoped_lock lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_all();
        m_room.notify_all();
        for (auto& worker : m_workers) {
            if (worker.joinable()) worker.join();
        }
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_jobs.empty() || m_stopping; });
                if (m_jobs.empty()) return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            m_room.notify_one();
            job();
        }
    }

    const std::size_t m_queue;
    const bool m_turnAwayWhenFull;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

// Connections being served per client address.
class AddressCount {
public:
    explicit AddressCount(int limit) : m_limit(std::max(1, limit)) {}

    // Takes a place for the address; false when it has used up its places.
    bool enter(const std::string& address) {
        std::scoped_lock lock(m_mutex);
        int& count = m_counts[address];
        if (count >= m_limit) return false;
        ++count;
        return true;
    }
    void leave(const std::string& address) {
        std::scoped_lock lock(m_mutex);
        const auto it = m_counts.find(address);
        if (it != m_counts.end() && --it->second <= 0) m_counts.erase(it);
    }

private:
    const int m_limit;
    std::mutex m_mutex;
    std::unordered_map<std::string, int> m_counts;
};

// Answers a connection that will not be served and closes it, without waiting for anything: the
// socket is new and its send buffer empty, so the short reply goes out at once. What the client has
// sent already is read and dropped first (a little of it), since closing a socket with unread
// bytes resets the connection, and the client might lose the reply with them.
void turnAway(int sock, int status, std::string_view message) {
    const std::string body = json{{"success", false}, {"message", message}}.dump();
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + std::string(ReasonPhrase(status)) +
                              "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nRetry-After: 1\r\nConnection: close\r\n\r\n" + body;
    (void)::send(sock, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(sock, SHUT_WR);
    std::array<char, 4096> unread{};
    for (int i = 0; i < 16 && ::recv(sock, unread.data(), unread.size(), MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(sock);
}

// The plain HTTP server, with the connection loop of its own that DeadlineStream needs, and the
// limit of connections per client address.
class GuardedServer final : public httplib::Server {
public:
    explicit GuardedServer(ConnectionLimits limits) : m_limits(limits), m_addresses(limits.perAddress) {}

private:
    bool process_and_close_socket(socket_t sock) override {
        if (t_queueFull) {
            turnAway(sock, 503, "The portal is busy. Try again in a moment.");
            return false;
        }
        std::string address;
        int port = 0;
        numericAddress(sock, true, address, port);
        if (!m_addresses.enter(address)) {
            turnAway(sock, 429, "Too many connections from this computer. Try again in a moment.");
            return false;
        }
        struct Leave {
            AddressCount& count;
            const std::string& address;
            ~Leave() { count.leave(address); }
        } leave{m_addresses, address};
        return serve(sock);
    }

    bool serve(socket_t sock) {
        DeadlineStream stream(sock, m_limits, [this] { return svr_sock_ == INVALID_SOCKET; });
        bool ok = false;
        const int most = std::max(1, m_limits.keepAliveMaxCount);
        for (int left = most; left > 0; --left) {
            if (!stream.awaitRequest(left == most ? m_limits.readTimeout : m_limits.keepAliveTimeout)) break;
            stream.startRequest();
            t_closeAfterReply = false;
            bool closed = false;
            ok = process_request(stream, left == 1, closed, nullptr);
            if (!ok || closed || t_closeAfterReply) break;
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    ConnectionLimits m_limits;
    AddressCount m_addresses;
};

}  // namespace

std::unique_ptr<httplib::Server> MakeServer(const ConnectionLimits& limits, const std::string& certFile,
                                            const std::string& keyFile) {
    std::unique_ptr<httplib::Server> server;
    if (!certFile.empty() && !keyFile.empty()) {
        server = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
    } else {
        server = std::make_unique<GuardedServer>(limits);
    }
    server->set_tcp_nodelay(true);
    server->set_read_timeout(limits.readTimeout);
    server->set_write_timeout(limits.writeTimeout);
    server->set_keep_alive_timeout(
        std::max<std::time_t>(1, std::chrono::ceil<std::chrono::seconds>(limits.keepAliveTimeout).count()));
    server->set_keep_alive_max_count(static_cast<std::size_t>(std::max(1, limits.keepAliveMaxCount)));
    const auto workers = static_cast<std::size_t>(std::max(1, limits.workers));
    const auto queue = static_cast<std::size_t>(std::max(1, limits.queue));
    const bool plain = dynamic_cast<GuardedServer*>(server.get()) != nullptr;
    server->new_task_queue = [workers, queue, plain] { return new ConnectionPool(workers, queue, plain); };
    return server;
}

Result<int> BindServer(httplib::Server& server, const std::string& host, int port) {
    if (!server.is_valid())
        return Fail(ErrorKind::Invalid, "the server could not be set up (certificate or key unreadable?)");
    const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) return Fail(ErrorKind::Invalid, "cannot listen on " + host + ":" + std::to_string(port));
    // httplib listens with a backlog of 5: in a burst, the kernel would drop or leave half open the
    // connections beyond it before the server could answer them. A second listen() widens it.
    ::listen(listeningSocket(server), kBacklog);
    return bound;
}

void CloseAfterReply() {
    t_closeAfterReply = true;
}

void PeerBook::Saw(const std::string& address, int port) {
    std::scoped_lock lock(m_mutex);
    m_peers.emplace(address, port);
}

long PeerBook::size() const {
    std::scoped_lock lock(m_mutex);
    return static_cast<long>(m_peers.size());
}

}  // namespace orvane::portal
