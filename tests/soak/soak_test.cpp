// The real poller against the local portal's fault mode: 20% of requests answered late, with a
// 5xx status, with a body that is not JSON or with one cut halfway, while alerts are raised at
// random. Afterwards every alert reached the dashboard hand-over exactly once, in ascending ID
// order; exactly those created from startTime on were notified, once; no cycle made a request
// storm; memory stayed flat. ORVANE_SOAK_CYCLES sets the number of cycles (default 300).

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "monitoring/alerts.h"
#include "portal_server.h"
#include "test_support.h"

using namespace std::chrono;
using namespace std::chrono_literals;

namespace orvane {
namespace {

std::int64_t idOf(const std::string& title) {
    return std::stoll(title.substr(title.find(' ') + 1));
}

std::string utcText(SysTime t) {
    const std::time_t s = system_clock::to_time_t(time_point_cast<seconds>(t));
    std::tm utc{};
    gmtime_r(&s, &utc);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

class HandOverRecorder final : public AlertSink, public Notifier {
public:
    void AddAlert(AlertItem item) override {
        std::scoped_lock lock(m_mutex);
        m_handed.push_back(idOf(item.Title));
    }
    void Notify(DesktopNotification n) override {
        std::scoped_lock lock(m_mutex);
        m_notified.push_back(idOf(n.title.substr(0, n.title.find(" - "))));
    }
    std::vector<std::int64_t> handed() {
        std::scoped_lock lock(m_mutex);
        return m_handed;
    }
    std::vector<std::int64_t> notified() {
        std::scoped_lock lock(m_mutex);
        return m_notified;
    }

private:
    std::mutex m_mutex;
    std::vector<std::int64_t> m_handed;
    std::vector<std::int64_t> m_notified;
};

TEST(FaultSoak, EveryAlertOnceInOrderNoStormFlatMemory) {
    const char* env = std::getenv("ORVANE_SOAK_CYCLES");
    const long targetCycles = env != nullptr ? std::atol(env) : 300;
    test::ScopedTimeZone zone("UTC0");
    test::TempDir dir;
    auto db = portal::PortalDb::Open((dir.path() / "soak.db").string());
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->AddUser("Soak", "soak@example.org", "pw", "Soak Site"));

    // Today's backlog lies before startTime; everything raised during the run after it.
    const SysTime now = time_point_cast<nanoseconds>(system_clock::now());
    const SysTime midnight = startOfLocalDay(now);
    const SysTime backlogAt = midnight + (now - midnight) / 3;
    const SysTime startTime = midnight + (now - midnight) * 2 / 3;
    std::set<std::int64_t> backlog;
    for (int i = 0; i < 60; ++i) {
        // The test is the only writer, so IDs come in sequence and the title can carry the ID.
        auto id = (*db)->AddAlert("Alert " + std::to_string(i + 1), "backlog", "Info", "Soak Site", utcText(backlogAt));
        ASSERT_TRUE(id);
        ASSERT_EQ(*id, i + 1);
        backlog.insert(*id);
    }
    portal::ServerOptions options;
    options.pageSize = 25;
    options.faults = {0.2, 42, 20};
    portal::PortalServer server(**db, options);
    ASSERT_TRUE(server.Start());

    // Sign in through the portal itself (no faults for this one request can be promised, so retry).
    auto user = (*db)->CheckPassword("soak@example.org", "pw");
    auto device = (*db)->AddDevice((*user)->id, "Pellicor");
    auto token = (*db)->CreateSession((*user)->id, *device, 3600);
    auto config = std::make_shared<Config>(NewConfig(server.url()));
    config->Token = *token;
    config->DeviceID = *device;

    HandOverRecorder recorder;
    std::atomic<long> cycles{0};
    std::atomic<long> failedCycles{0};
    std::atomic<long> worstExcess{0};
    std::atomic<long> lastRequests{0};
    std::atomic<std::size_t> lastHanded{0};
    double rssEarly = 0;
    PollerSettings settings;
    settings.period = 2ms;
    settings.http.timeout = 2s;
    settings.onStatus = [&](const std::optional<Error>& failure) {
        const long requests = server.requests();
        const std::size_t handed = recorder.handed().size();
        // A cycle asks once, plus once more per full page it took: anything beyond is a storm.
        const long allowed = 1 + static_cast<long>((handed - lastHanded) / kFullReply);
        worstExcess = std::max(worstExcess.load(), (requests - lastRequests) - allowed);
        lastRequests = requests;
        lastHanded = handed;
        if (failure) ++failedCycles;
        if (++cycles == targetCycles / 10) rssEarly = test::ResidentMiB();
    };

    std::atomic<bool> raising{true};
    std::atomic<bool> sequenceBroken{false};
    std::set<std::int64_t> raised;
    std::mutex raisedMutex;
    std::thread raiser([&] {
        std::mt19937 random(7);
        std::int64_t next = 61;
        while (raising) {
            const int burst = random() % 10 == 0 ? 30 : 1;
            for (int i = 0; i < burst; ++i, ++next) {
                auto id = (*db)->AddAlert("Alert " + std::to_string(next), "raised", "CRITICAL", "Soak Site");
                if (!id || *id != next) sequenceBroken = true;
                if (id) {
                    std::scoped_lock lock(raisedMutex);
                    raised.insert(*id);
                }
            }
            std::this_thread::sleep_for(milliseconds(5 + random() % 40));
        }
    });

    test::LogCapture log;
    const double rssStart = test::ResidentMiB();
    auto poller = StartAlertPolling(config, startTime, recorder, recorder, settings);
    for (int i = 0; i < 600'000 && cycles < targetCycles; ++i) std::this_thread::sleep_for(1ms);
    raising = false;
    raiser.join();
    const std::int64_t lastId = *raised.rbegin();
    for (int i = 0; i < 10'000 && (recorder.handed().empty() || recorder.handed().back() < lastId); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    poller.request_stop();
    poller.join();
    const double rssEnd = test::ResidentMiB();
    server.Stop();

    ASSERT_FALSE(sequenceBroken.load());
    const auto handed = recorder.handed();
    const auto notified = recorder.notified();
    std::vector<std::int64_t> expected(backlog.begin(), backlog.end());
    expected.insert(expected.end(), raised.begin(), raised.end());
    EXPECT_EQ(handed, expected) << "every alert once, in ascending ID order";
    const std::vector<std::int64_t> expectedNotified(raised.begin(), raised.end());
    EXPECT_EQ(notified, expectedNotified) << "exactly those created from startTime on, once";
    EXPECT_LE(worstExcess.load(), 0) << "a cycle asked more often than its pages needed";
    EXPECT_GE(cycles.load(), targetCycles);
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer's quarantine holds on to freed memory
    EXPECT_LT(rssEnd - rssEarly, 16.0) << "memory grew";
#endif
    EXPECT_FALSE(log.contains(*token)) << "the session token reached the log";
    EXPECT_GT(log.count("Alert polling error:"), 0u);

    const auto& f = server.faults();
    std::printf("soak: %ld cycles (%ld failed), %ld requests; faults: %ld late, %ld 5xx, %ld not JSON, %ld cut short\n",
                cycles.load(), failedCycles.load(), server.requests(), f.late.load(), f.serverError.load(),
                f.notJson.load(), f.cutShort.load());
    std::printf(
        "soak: %zu alerts handed over (%zu backlog, %zu raised), %zu notified; worst cycle excess %ld; "
        "RSS %.1f MiB at start, %.1f at 10%%, %.1f at end\n",
        handed.size(), backlog.size(), raised.size(), notified.size(), worstExcess.load(), rssStart, rssEarly, rssEnd);
}

}  // namespace
}  // namespace orvane
