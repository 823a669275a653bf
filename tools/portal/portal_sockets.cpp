#include "portal_sockets.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include "portal_http.h"

namespace orvane::portal {
namespace {

using std::chrono::steady_clock;

// Set by a handler that answers before the request body was read: the connection must not be
// read on, or the body would be taken for the next request.
thread_local bool t_closeAfterReply = false;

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

// The plain HTTP server, with the connection loop of its own that DeadlineStream needs.
class GuardedServer final : public httplib::Server {
public:
    explicit GuardedServer(ConnectionLimits limits) : m_limits(limits) {}

private:
    bool process_and_close_socket(socket_t sock) override {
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
    server->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    return server;
}

Result<int> BindServer(httplib::Server& server, const std::string& host, int port) {
    if (!server.is_valid())
        return Fail(ErrorKind::Invalid, "the server could not be set up (certificate or key unreadable?)");
    const int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) return Fail(ErrorKind::Invalid, "cannot listen on " + host + ":" + std::to_string(port));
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
