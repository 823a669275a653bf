// Allocation failures inside a portal request come back as errors; no std::bad_alloc escapes.
// This program replaces the global operator new: on the test's thread, while a limit is set, any
// single allocation above it fails.
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "loopback_server.h"
#include "portal/api.h"
#include "portal/create_alert.h"

// The replacements pair malloc with free, which the compiler cannot see through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local std::size_t t_allocationLimit = std::numeric_limits<std::size_t>::max();
}  // namespace

void* operator new(std::size_t size) {
    if (size > t_allocationLimit) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace orvane {
namespace {

// Allocations of more than `limit` bytes fail on this thread while the object lives.
class AllocationLimit {
public:
    explicit AllocationLimit(std::size_t limit) { t_allocationLimit = limit; }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
    ~AllocationLimit() { t_allocationLimit = std::numeric_limits<std::size_t>::max(); }
};

struct OomCase {
    const char* name;
    const char* endpoint;  // "feed", "login", "check" or "lockdown"
    std::size_t bodySize;
    std::size_t limit;
};

class OutOfMemoryTable : public ::testing::TestWithParam<OomCase> {};

TEST_P(OutOfMemoryTable, TheRequestFailsWithAnError) {
    const OomCase& c = GetParam();
    const std::string endpoint = c.endpoint;
    const std::string body = endpoint == "feed"
                                 ? "[" + std::string(c.bodySize - 2, ' ') + "]"
                                 : R"({"success":true,"message":")" + std::string(c.bodySize - 30, 'm') + R"("}  )";
    test::LoopbackServer server;
    auto handler = [&body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/octet-stream");
    };
    server.server().Get(".*", handler);
    server.server().Post(".*", handler);
    server.start();
    Config config = NewConfig(server.url());
    config.Token = "t";

    Error error;
    {
        AllocationLimit limit(c.limit);
        if (endpoint == "feed") {
            auto result = GetAlerts(config, 0, SysTime{});
            if (!result) error = result.error();
        } else if (endpoint == "login") {
            auto result = Login(config, "a@b", "pw");
            if (!result) error = result.error();
        } else if (endpoint == "check") {
            auto result = ValidateSession(config);
            if (!result) error = result.error();
        } else {
            auto result = CreateLockdownAlert(config, "Intruder", 0);
            if (!result) error = result.error();
        }
    }
    EXPECT_NE(error.message.find("out of memory"), std::string::npos) << error.message;

    // Nothing was left broken: the same request works once memory is there again.
    if (endpoint == "feed") {
        EXPECT_TRUE(GetAlerts(config, 0, SysTime{}));
    } else if (endpoint == "check") {
        EXPECT_TRUE(ValidateSession(config));
    }
}

INSTANTIATE_TEST_SUITE_P(Portal, OutOfMemoryTable,
                         ::testing::Values(OomCase{"feedWhileReading", "feed", 3 << 20, 1 << 20},
                                           OomCase{"loginWhileReading", "login", 60'000, 20'000},
                                           OomCase{"checkWhileReading", "check", 60'000, 20'000},
                                           OomCase{"lockdownWhileReading", "lockdown", 60'000, 20'000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
