#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "http_server.h"

namespace orvane::test {

// A real HTTP (or HTTPS) server on 127.0.0.1 with an ephemeral port, running on its own thread
// for the life of the object. Handlers are registered on `server()` before `start()`.
class LoopbackServer {
public:
    LoopbackServer() : m_server(std::make_unique<httplib::Server>()) { init(); }
    LoopbackServer(const std::string& certFile, const std::string& keyFile)
        : m_server(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), m_tls(true) {
        init();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() { stop(); }

    httplib::Server& server() { return *m_server; }

    void start() {
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        for (int i = 0; i < 500 && !m_server->is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void stop() {
        m_stopping = true;
        if (m_thread.joinable()) {
            m_server->stop();
            m_thread.join();
        }
    }

    // Set while the server shuts down, so that slow handlers can end early.
    bool stopping() const { return m_stopping; }

    int port() const { return m_port; }
    std::string url(const std::string& host = "127.0.0.1") const {
        return std::string(m_tls ? "https://" : "http://") + host + ":" + std::to_string(m_port);
    }

    std::vector<SeenRequest> requests() const {
        std::scoped_lock lock(m_mutex);
        return m_seen;
    }
    std::size_t requestCount() const {
        std::scoped_lock lock(m_mutex);
        return m_seen.size();
    }

private:
    void init() {
        m_server->set_tcp_nodelay(true);
        // Runs once the handler is done and before the reply is written, with the body read.
        m_server->set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            SeenRequest seen{req.method, req.target, req.path, {req.headers.begin(), req.headers.end()}, req.body};
            std::scoped_lock lock(m_mutex);
            m_seen.push_back(std::move(seen));
        });
    }

    std::unique_ptr<httplib::Server> m_server;
    bool m_tls = false;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<SeenRequest> m_seen;
};

}  // namespace orvane::test
