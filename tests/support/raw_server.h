#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::test {

// A TCP server on 127.0.0.1 that answers with whatever bytes a test writes: status lines without
// a reason phrase, compressed bodies, bodies that stall. Each connection is served on its own
// thread: the request head (and a body of Content-Length bytes) is read and recorded, then the
// handler writes the reply through `send`. Everything ends when the object is destroyed.
class RawServer {
public:
    class Connection {
    public:
        Connection(int fd, const RawServer& server) : m_fd(fd), m_server(server) {}
        // Writes all bytes; false once the peer has gone.
        bool send(std::string_view bytes) const {
            while (!bytes.empty()) {
                const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (n <= 0) return false;
                bytes.remove_prefix(static_cast<std::size_t>(n));
            }
            return true;
        }
        // Waits (at most `limit`) until the server stops or the peer closes the connection.
        void hold(std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
            const auto end = std::chrono::steady_clock::now() + limit;
            while (!m_server.stopping() && std::chrono::steady_clock::now() < end) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0) {
                    char byte;
                    if (::recv(m_fd, &byte, 1, MSG_DONTWAIT) == 0) return;  // closed by the peer
                }
            }
        }

    private:
        int m_fd;
        const RawServer& m_server;
    };
    using Handler = std::function<void(const std::string& request, const Connection& connection)>;

    explicit RawServer(Handler handler) : m_handler(std::move(handler)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_listen < 0) throw std::runtime_error("socket failed");
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 16) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(m_listen);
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
        ::close(m_listen);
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
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) continue;
            ++m_connections;
            std::scoped_lock lock(m_mutex);
            m_workers.emplace_back([this, fd] {
                serve(fd);
                ::close(fd);
            });
        }
    }

    void serve(int fd) {
        std::string request;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::size_t wanted = std::string::npos;
        while (!m_stopping && std::chrono::steady_clock::now() < end) {
            if (wanted == std::string::npos) {
                if (const auto head = request.find("\r\n\r\n"); head != std::string::npos) {
                    wanted = head + 4 + contentLength(request.substr(0, head));
                }
            }
            if (wanted != std::string::npos && request.size() >= wanted) break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        {
            std::scoped_lock lock(m_mutex);
            m_requests.push_back(request);
        }
        m_handler(request, Connection(fd, *this));
    }

    static std::size_t contentLength(const std::string& head) {
        std::string lower = head;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto at = lower.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::vector<std::string> m_requests;
};

}  // namespace orvane::test
