#pragma once

// A TCP server on 127.0.0.1 that answers with whatever bytes a test writes; on Linux and on
// Windows (Winsock, under Wine in CI).

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::test {

namespace net {
#ifdef _WIN32
using Socket = SOCKET;
using PollEntry = WSAPOLLFD;
constexpr Socket kNoSocket = INVALID_SOCKET;
constexpr int kNoSignal = 0;
inline int pollOne(PollEntry& entry, int ms) {
    return WSAPoll(&entry, 1, ms);
}
inline void closeSocket(Socket s) {
    ::closesocket(s);
}
inline void startUp() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
#else
using Socket = int;
using PollEntry = pollfd;
constexpr Socket kNoSocket = -1;
constexpr int kNoSignal = MSG_NOSIGNAL;
inline int pollOne(PollEntry& entry, int ms) {
    return ::poll(&entry, 1, ms);
}
inline void closeSocket(Socket s) {
    ::close(s);
}
inline void startUp() {}
#endif
}  // namespace net

// Status lines without a reason phrase, compressed bodies, bodies that stall: each connection is
// served on its own thread. A request head (and a body of Content-Length bytes) is read and
// recorded, then the handler writes the reply through `send`. The connection is closed after the
// reply unless the handler calls `keepOpen()`: then the next request on it is read the same way.
// Everything ends when the object is destroyed.
class RawServer {
public:
    class Connection {
    public:
        Connection(net::Socket fd, const RawServer& server, int number)
            : m_fd(fd), m_server(server), m_number(number) {}
        // Writes all bytes; false once the peer has gone.
        bool send(std::string_view bytes) const {
            while (!bytes.empty()) {
                const auto n = ::send(m_fd, bytes.data(), static_cast<int>(bytes.size()), net::kNoSignal);
                if (n <= 0) return false;
                bytes.remove_prefix(static_cast<std::size_t>(n));
            }
            return true;
        }
        // Waits (at most `limit`) until the server stops or the peer closes the connection.
        void hold(std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
            const auto end = std::chrono::steady_clock::now() + limit;
            while (!m_server.stopping() && std::chrono::steady_clock::now() < end) {
                net::PollEntry p{m_fd, POLLIN, 0};
                if (net::pollOne(p, 20) > 0) {
                    char byte;
                    if (::recv(m_fd, &byte, 1, MSG_PEEK) <= 0) return;  // closed by the peer
                }
            }
        }
        // Serves the next request on this connection after this reply.
        void keepOpen() const { m_keep = true; }
        // The connection's number: 1 for the first accepted, and so on.
        int number() const { return m_number; }

    private:
        friend class RawServer;
        net::Socket m_fd;
        const RawServer& m_server;
        int m_number;
        mutable bool m_keep = false;
    };
    using Handler = std::function<void(const std::string& request, const Connection& connection)>;

    explicit RawServer(Handler handler) : m_handler(std::move(handler)) {
        net::startUp();
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_listen == net::kNoSocket) throw std::runtime_error("socket failed");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 16) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            net::closeSocket(m_listen);
            throw std::runtime_error("bind failed");
        }
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    ~RawServer() {
        m_stopping = true;
        m_acceptor.join();
        std::vector<std::thread> workers;
        {
            std::scoped_lock lock(m_mutex);
            workers.swap(m_workers);
        }
        for (auto& worker : workers) worker.join();
        net::closeSocket(m_listen);
    }

    int port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    bool stopping() const { return m_stopping; }

    // Connections accepted so far, and the request heads read from them.
    int connections() const { return m_connections; }
    std::vector<std::string> requests() const {
        std::scoped_lock lock(m_mutex);
        return m_requests;
    }

private:
    void acceptLoop() {
        while (!m_stopping) {
            net::PollEntry p{m_listen, POLLIN, 0};
            if (net::pollOne(p, 20) <= 0) continue;
            const net::Socket fd = ::accept(m_listen, nullptr, nullptr);
            if (fd == net::kNoSocket) continue;
            const int number = ++m_connections;
            std::scoped_lock lock(m_mutex);
            m_workers.emplace_back([this, fd, number] {
                serve(fd, number);
                net::closeSocket(fd);
            });
        }
    }

    void serve(net::Socket fd, int number) {
        std::string pending;
        for (;;) {
            std::string request;
            if (!readRequest(fd, pending, request)) return;
            {
                std::scoped_lock lock(m_mutex);
                m_requests.push_back(request);
            }
            Connection connection(fd, *this, number);
            m_handler(request, connection);
            if (!connection.m_keep) return;
        }
    }

    // One request head and its body from `fd`, bytes past it left in `pending`; false when the
    // peer closed the connection or nothing came within 10 s. A client that waits for a go-ahead
    // before a body ("Expect: 100-continue", libcurl's way with a large one) is given it at once.
    bool readRequest(net::Socket fd, std::string& pending, std::string& request) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::size_t wanted = std::string::npos;
        while (!m_stopping && std::chrono::steady_clock::now() < end) {
            if (wanted == std::string::npos) {
                if (const auto head = pending.find("\r\n\r\n"); head != std::string::npos) {
                    wanted = head + 4 + contentLength(pending.substr(0, head));
                    if (pending.size() < wanted && expectsContinue(pending.substr(0, head))) {
                        const std::string_view go = "HTTP/1.1 100 Continue\r\n\r\n";
                        ::send(fd, go.data(), static_cast<int>(go.size()), net::kNoSignal);
                    }
                }
            }
            if (wanted != std::string::npos && pending.size() >= wanted) {
                request = pending.substr(0, wanted);
                pending.erase(0, wanted);
                return true;
            }
            net::PollEntry p{fd, POLLIN, 0};
            if (net::pollOne(p, 20) <= 0) continue;
            char buffer[4096];
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        return false;
    }

    static std::string lowered(std::string text) {
        for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    static std::size_t contentLength(const std::string& head) {
        const auto at = lowered(head).find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
    }
    static bool expectsContinue(const std::string& head) {
        return lowered(head).find("\r\nexpect: 100-continue") != std::string::npos;
    }

    Handler m_handler;
    net::Socket m_listen = net::kNoSocket;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::vector<std::string> m_requests;
};

}  // namespace orvane::test
