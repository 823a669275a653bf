#pragma once

// A fixture for the portal client's tests: a portal on loopback whose every endpoint answers with
// one fixed status and body.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "http_server.h"
#include "portal/config.h"

namespace orvane::test {

class FixedReplyPortal : public ::testing::Test {
protected:
    void serve(int status, std::string body, std::string contentType = "application/json") {
        m_server = std::make_unique<HttpServer>([=](const SeenRequest&) {
            return HttpReply{status, body, contentType, {}};
        });
    }
    Config config(std::string suffix = "") const {
        Config c = NewConfig(m_server->url() + suffix);
        c.Token = "tok-secret-123";
        c.DeviceID = 42;
        return c;
    }
    std::unique_ptr<HttpServer> m_server;
};

}  // namespace orvane::test
