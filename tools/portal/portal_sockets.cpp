#include "portal_sockets.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "net/transport.h"
#include "portal_http.h"

namespace orvane::portal {
namespace {

using std::chrono::steady_clock;

// Set by a handler that answers before the request body was read: the connection must not be
// read on, or the body would be taken for the next request.
thread_local bool t_closeAfterReply = false;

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

// The bottom of a TLS connection: the socket, but sending with MSG_NOSIGNAL, so that a client that
// has gone cannot end the portal with SIGPIPE (a socket BIO writes with write()).
int socketOf(BIO* bio) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

int bioWrite(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    ssize_t n = 0;
    do {
        n = ::send(socketOf(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int bioRead(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    ssize_t n = 0;
    do {
        n = ::recv(socketOf(bio), data, static_cast<std::size_t>(size), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

long bioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// Made once, kept for the life of the program.
const BIO_METHOD* socketMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "portal socket");
        if (m == nullptr) return m;
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_ctrl(m, bioControl);
        BIO_meth_set_create(m, [](BIO* bio) {
            BIO_set_init(bio, 1);
            return 1;
        });
        return m;
    }();
    return method;
}

// A TLS connection on the socket, not yet shaken hands; nullptr when OpenSSL cannot make one.
SSL* newTlsConnection(SSL_CTX* context, int sock) {
    const BIO_METHOD* method = socketMethod();
    SSL* tls = method != nullptr ? SSL_new(context) : nullptr;
    BIO* bio = tls != nullptr ? BIO_new(method) : nullptr;
    if (bio == nullptr) {
        SSL_free(tls);
        return nullptr;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(sock)));
    SSL_set_bio(tls, bio, bio);
    SSL_set_accept_state(tls);
    return tls;
}

// A connection whose reads end at the read time-out and at the request's deadline, so that a
// client cannot keep a worker by sending a request slowly, byte by byte. Over TLS the same waits
// hold, and the handshake has a deadline of its own; the socket is then non-blocking, and OpenSSL
// says what it waits for.
class DeadlineStream final : public httplib::Stream {
public:
    // With `tls`, the connection is served over TLS after handshake().
    DeadlineStream(int sock, const ConnectionLimits& limits, std::function<bool()> stopping, SSL_CTX* tls = nullptr)
        : m_sock(sock), m_limits(limits), m_stopping(std::move(stopping)) {
        if (tls == nullptr) return;
        ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
        m_tls.reset(newTlsConnection(tls, sock));
    }
    DeadlineStream(const DeadlineStream&) = delete;
    DeadlineStream& operator=(const DeadlineStream&) = delete;
    // Says goodbye over TLS when the handshake was done and TLS did not fail since, without waiting
    // for the client's.
    ~DeadlineStream() override {
        if (m_tls && SSL_is_init_finished(m_tls.get()) && !m_tlsFailed) {
            ERR_clear_error();
            SSL_shutdown(m_tls.get());
        }
    }

    // The TLS handshake, within the handshake time-out; false when it failed or took too long.
    bool handshake() {
        if (!m_tls) return false;
        const auto end = steady_clock::now() + m_limits.handshakeTimeout;
        for (;;) {
            ERR_clear_error();
            const int result = SSL_accept(m_tls.get());
            if (result == 1) return true;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - steady_clock::now());
            if (left.count() <= 0 || !awaitTls(SSL_get_error(m_tls.get(), result), left)) return false;
        }
    }

    // Waits for the first bytes of the next request; false when none came in time.
    bool awaitRequest(std::chrono::milliseconds limit) {
        m_deadline.reset();
        return buffered() || waitFor(POLLIN, limit);
    }
    void startRequest() { m_deadline = steady_clock::now() + m_limits.requestTimeout; }

    bool is_readable() const override { return buffered() || waitFor(POLLIN, m_limits.readTimeout); }
    bool is_writable() const override { return waitFor(POLLOUT, m_limits.writeTimeout); }

    ssize_t read(char* ptr, size_t size) override {
        if (m_begin == m_end) {
            const ssize_t n = m_tls ? receiveTls() : receive();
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
        if (m_tls) return size == 0 ? 0 : sendTls(ptr, std::min<size_t>(size, INT_MAX));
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
    struct FreeTls {
        void operator()(SSL* tls) const { SSL_free(tls); }
    };

    // Bytes of the request read, or decrypted, but not yet taken.
    bool buffered() const { return m_begin < m_end || (m_tls && SSL_has_pending(m_tls.get()) == 1); }

    ssize_t receive() {
        if (!is_readable()) return -1;
        ssize_t n = 0;
        do {
            n = ::recv(m_sock, m_buffer.data(), m_buffer.size(), 0);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    ssize_t receiveTls() {
        for (;;) {
            ERR_clear_error();
            const int n = SSL_read(m_tls.get(), m_buffer.data(), static_cast<int>(m_buffer.size()));
            if (n > 0) return n;
            const int error = SSL_get_error(m_tls.get(), n);
            if (error == SSL_ERROR_ZERO_RETURN) return 0;
            if (!awaitTls(error)) return -1;
        }
    }

    ssize_t sendTls(const char* ptr, size_t size) {
        for (;;) {
            ERR_clear_error();
            const int n = SSL_write(m_tls.get(), ptr, static_cast<int>(size));
            if (n > 0) return n;
            if (!awaitTls(SSL_get_error(m_tls.get(), n))) return -1;
        }
    }

    // Waits for what OpenSSL asked for: within `limit`, else the read or the write time-out. False
    // when it did not come in time, or when the error is not a wait at all: TLS failed.
    bool awaitTls(int error, std::optional<std::chrono::milliseconds> limit = std::nullopt) {
        if (error == SSL_ERROR_WANT_READ) return waitFor(POLLIN, limit.value_or(m_limits.readTimeout));
        if (error == SSL_ERROR_WANT_WRITE) return waitFor(POLLOUT, limit.value_or(m_limits.writeTimeout));
        m_tlsFailed = true;
        return false;
    }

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
    std::unique_ptr<SSL, FreeTls> m_tls;
    bool m_tlsFailed = false;
    std::optional<steady_clock::time_point> m_deadline;
    std::array<char, 4096> m_buffer{};
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

// The workers that serve accepted connections, with a bounded queue in front of them. httplib hands
// each accepted connection to enqueue(), on its accepting thread; the server looks at it there, and
// passes on to post() only what is to be served, so that connections turned away never wait in the
// queue, nor fill it for everyone else.
class ConnectionPool final : public httplib::TaskQueue {
public:
    ConnectionPool(std::size_t workers, std::size_t queue) : m_queue(std::max<std::size_t>(1, queue)) {
        for (std::size_t i = 0; i < std::max<std::size_t>(1, workers); ++i) m_workers.emplace_back([this] { work(); });
    }
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;
    ~ConnectionPool() override { shutdown(); }

    // The pool whose enqueue() runs on this thread, else nullptr.
    static ConnectionPool* accepting() { return t_accepting; }

    void enqueue(std::function<void()> job) override {
        t_accepting = this;
        job();
        t_accepting = nullptr;
    }

    // Queues a job for the workers; false when the queue is full.
    bool post(std::function<void()> job) {
        {
            std::scoped_lock lock(m_mutex);
            if (m_jobs.size() >= m_queue) return false;
            m_jobs.push_back(std::move(job));
        }
        m_ready.notify_one();
        return true;
    }

    void shutdown() override {
        {
            std::scoped_lock lock(m_mutex);
            m_stopping = true;
        }
        m_ready.notify_all();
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
            job();
        }
    }

    static thread_local ConnectionPool* t_accepting;

    const std::size_t m_queue;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_workers;
};

thread_local ConnectionPool* ConnectionPool::t_accepting = nullptr;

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

// Closes a connection that will not be served, without waiting for anything. What the client has
// sent already is read and dropped first (a little of it), since closing a socket with unread bytes
// resets the connection, and the client might lose a reply sent just before with them.
void closeUnserved(int sock) {
    ::shutdown(sock, SHUT_WR);
    std::array<char, 4096> unread{};
    for (int i = 0; i < 16 && ::recv(sock, unread.data(), unread.size(), MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(sock);
}

// Answers a plain connection that will not be served and closes it: the socket is new and its send
// buffer empty, so the short reply goes out at once. A TLS connection cannot be answered before a
// handshake, which is what a client turned away must not cost a worker: it is only closed.
void turnAway(int sock, bool tls, int status, std::string_view message) {
    if (!tls) {
        const std::string body = json{{"success", false}, {"message", message}}.dump();
        const std::string reply =
            "HTTP/1.1 " + std::to_string(status) + " " + std::string(ReasonPhrase(status)) +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nRetry-After: 1\r\nConnection: close\r\n\r\n" + body;
        (void)::send(sock, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    closeUnserved(sock);
}

// The server, plain (`Base` httplib::Server) or TLS (httplib::SSLServer), with the connection loop
// of its own that DeadlineStream needs, and the limit of connections per client address. A
// connection is counted for its address on the accepting thread, before it is queued and before
// anything is read from it, the TLS handshake included: connections beyond an address's share are
// turned away at once, and never take a place in the queue or a worker.
template <class Base>
class GuardedServer final : public Base {
public:
    template <class... BaseArgs>
    explicit GuardedServer(ConnectionLimits limits, BaseArgs&&... args)
        : Base(std::forward<BaseArgs>(args)...), m_limits(limits), m_addresses(limits.perAddress) {}

private:
    static constexpr bool kTls = std::is_base_of_v<httplib::SSLServer, Base>;

    // Called on the accepting thread (through ConnectionPool::enqueue).
    bool process_and_close_socket(socket_t sock) override {
        std::string address;
        int port = 0;
        numericAddress(sock, true, address, port);
        if (!m_addresses.enter(address)) {
            turnAway(sock, kTls, 429, "Too many connections from this computer. Try again in a moment.");
            return false;
        }
        auto job = [this, sock, address] {
            serve(sock);
            m_addresses.leave(address);
        };
        ConnectionPool* pool = ConnectionPool::accepting();
        if (pool == nullptr) {  // not called through the pool, which MakeServer always gives
            job();
            return true;
        }
        if (!pool->post(job)) {
            m_addresses.leave(address);
            turnAway(sock, kTls, 503, "The portal is busy. Try again in a moment.");
            return false;
        }
        return true;
    }

    // On a worker: the TLS handshake, if any, then the connection's requests.
    void serve(socket_t sock) {
        SSL_CTX* tls = nullptr;
        if constexpr (kTls) tls = this->ssl_context();
        {
            DeadlineStream stream(
                sock, m_limits, [this] { return this->svr_sock_ == INVALID_SOCKET; }, tls);
            if (tls == nullptr || stream.handshake()) serveRequests(stream);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }

    void serveRequests(DeadlineStream& stream) {
        const int most = std::max(1, m_limits.keepAliveMaxCount);
        for (int left = most; left > 0; --left) {
            if (!stream.awaitRequest(left == most ? m_limits.readTimeout : m_limits.keepAliveTimeout)) break;
            stream.startRequest();
            t_closeAfterReply = false;
            bool closed = false;
            if (!this->process_request(stream, left == 1, closed, nullptr) || closed || t_closeAfterReply) break;
        }
    }

    ConnectionLimits m_limits;
    AddressCount m_addresses;
};

}  // namespace

std::unique_ptr<httplib::Server> MakeServer(const ConnectionLimits& limits, const std::string& certFile,
                                            const std::string& keyFile) {
    std::unique_ptr<httplib::Server> server;
    if (!certFile.empty() && !keyFile.empty()) {
        server = std::make_unique<GuardedServer<httplib::SSLServer>>(limits, certFile.c_str(), keyFile.c_str());
    } else {
        server = std::make_unique<GuardedServer<httplib::Server>>(limits);
    }
    server->set_tcp_nodelay(true);
    server->set_read_timeout(limits.readTimeout);
    server->set_write_timeout(limits.writeTimeout);
    server->set_keep_alive_timeout(
        std::max<std::time_t>(1, std::chrono::ceil<std::chrono::seconds>(limits.keepAliveTimeout).count()));
    server->set_keep_alive_max_count(static_cast<std::size_t>(std::max(1, limits.keepAliveMaxCount)));
    const auto workers = static_cast<std::size_t>(std::max(1, limits.workers));
    const auto queue = static_cast<std::size_t>(std::max(1, limits.queue));
    server->new_task_queue = [workers, queue] { return new ConnectionPool(workers, queue); };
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
