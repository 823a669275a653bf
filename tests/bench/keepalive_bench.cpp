// New connections per hour that one desktop opens to its portal over TLS: the poller (every 10 s)
// and the session check (every minute) against the local portal, which keeps an idle connection
// open for 75 s and serves up to 1000 requests on one, as a common web server does.
//
// An hour is run on a clock ORVANE_KEEPALIVE_SCALE times faster (default 20: three minutes):
// the periods and the portal's keep-alive are divided alike, so the gaps between requests stay
// the same fraction of the time the portal keeps a connection. The same requests sent each on a
// fresh connection, as every request was before, are counted for comparison over a twelfth of it.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "monitoring/alerts.h"
#include "monitoring/heartbeat.h"
#include "portal_server.h"
#include "test_support.h"

using namespace orvane;
using namespace std::chrono;

namespace {

struct NullSink final : AlertSink, Notifier {
    void AddAlert(AlertItem) override {}
    void Notify(DesktopNotification) override {}
};

struct Figures {
    long requests = 0;
    long connections = 0;
};

Figures run(portal::PortalDb& db, const test::TestCertificate& cert, const std::string& token, std::int64_t device,
            double scale, double hours, bool keepOpen) {
    portal::ServerOptions options;
    options.certFile = cert.certFile;
    options.keyFile = cert.keyFile;
    options.connections.keepAliveTimeout = seconds(static_cast<long>(std::ceil(75 / scale)));
    options.connections.keepAliveMaxCount = 1000;
    portal::PortalServer server(db, options);
    if (!server.Start()) {
        std::fprintf(stderr, "keepalive_bench: the portal did not start\n");
        std::exit(1);
    }
    auto config = std::make_shared<Config>(NewConfig(server.url()));
    config->Token = token;
    config->DeviceID = device;

    const auto pollPeriod = duration_cast<nanoseconds>(seconds(10) / scale);
    const auto checkPeriod = duration_cast<nanoseconds>(seconds(60) / scale);
    const auto length = duration_cast<nanoseconds>(duration<double>(3600.0 * hours / scale));
    if (keepOpen) {
        NullSink sink;
        PollerSettings poll;
        poll.period = pollPeriod;
        poll.http.caFile = cert.certFile;
        HeartbeatSettings check;
        check.period = checkPeriod;
        check.http.caFile = cert.certFile;
        const SysTime start = time_point_cast<nanoseconds>(system_clock::now());
        {
            auto poller = StartAlertPolling(config, start, sink, sink, poll);
            auto heartbeat = StartHeartbeat(config, {}, check);
            std::this_thread::sleep_for(length);
        }
    } else {
        // The same schedule, each request on a connection of its own.
        HttpOptions http;
        http.caFile = cert.certFile;
        const auto start = steady_clock::now();
        const long ticks = std::lround(hours * 360);
        for (long tick = 0; tick < ticks; ++tick) {
            std::this_thread::sleep_until(start + tick * pollPeriod);
            (void)GetAlerts(*config, 0, startOfLocalDay(time_point_cast<nanoseconds>(system_clock::now())), http);
            if ((tick + 1) % 6 == 0) (void)ValidateSession(*config, http);
        }
    }
    server.Stop();
    return {server.requests(), server.connections()};
}

}  // namespace

int main() {
    const char* scaleText = std::getenv("ORVANE_KEEPALIVE_SCALE");
    const double scale = scaleText != nullptr ? std::atof(scaleText) : 20.0;
    if (!(scale >= 1.0 && scale <= 600.0)) {
        std::fprintf(stderr, "keepalive_bench: ORVANE_KEEPALIVE_SCALE must be from 1 to 600\n");
        return 2;
    }
    test::TempDir dir;
    const auto cert = test::MakeTestCertificate(dir.path());
    auto db = portal::PortalDb::Open((dir.path() / "bench.db").string());
    if (!db) return 1;
    auto user = (*db)->AddUser("Bench", "bench@example.org", "pw", "Bench Site");
    auto device = (*db)->AddDevice(*user, "Pellicor");
    auto token = (*db)->CreateSession(*user, *device, 3600 * 24);
    if (!user || !device || !token) return 1;

    std::printf(
        "keepalive_bench: portal over TLS, keep-alive 75 s, 1000 requests per connection; "
        "hour run %.0fx faster\n",
        scale);
    const Figures kept = run(**db, cert, *token, *device, scale, 1.0, true);
    std::printf("keepalive_bench: one hour, connections kept open: %ld requests, %ld new connections\n", kept.requests,
                kept.connections);
    const Figures fresh = run(**db, cert, *token, *device, scale, 1.0 / 12, false);
    std::printf(
        "keepalive_bench: five minutes, a connection per request: %ld requests, %ld new connections "
        "(%ld an hour)\n",
        fresh.requests, fresh.connections, fresh.connections * 12);
    return 0;
}
