// A cycle that brings many alerts notifies a few one by one and the rest in one summary.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "monitoring/notification_burst.h"
#include "recording.h"
#include "test_support.h"

namespace orvane {
namespace {

// The id goes into both title and alertId, so a test can read from the titles which alerts came
// through one by one and in what order.
DesktopNotification alert(std::int64_t id, bool critical = false) {
    DesktopNotification n;
    n.title = "Alert " + std::to_string(id);
    n.alertId = id;
    n.critical = critical;
    return n;
}

// Counts the cycle ends it is told of.
class CountingNotifier final : public Notifier {
public:
    void Notify(DesktopNotification n) override { recorded.Notify(std::move(n)); }
    void CycleEnded() override { ++cycles; }
    test::RecordingNotifier recorded;
    int cycles = 0;
};

TEST(NotificationBurst, FirstThreeOneByOneThenOneSummaryPerCycle) {
    CountingNotifier desktop;
    NotificationBurst burst(desktop);
    test::LogCapture log;
    // Alert 500 is the one critical alert and lies among those held back, so its flag can reach
    // the desktop only through the summary.
    for (int id = 1; id <= 1000; ++id) burst.Notify(alert(id, id == 500));
    EXPECT_EQ(desktop.recorded.titles(), (std::vector<std::string>{"Alert 1", "Alert 2", "Alert 3"}));
    burst.CycleEnded();
    const auto sent = desktop.recorded.sent();
    ASSERT_EQ(sent.size(), 4u);
    // 1000 alerts less the 3 sent one by one leave 997.
    EXPECT_EQ(sent[3].title, "997 more new alerts");
    EXPECT_TRUE(sent[3].critical) << "one of them is CRITICAL";
    EXPECT_EQ(sent[3].alertId, 0);
    EXPECT_EQ(desktop.cycles, 1);
    EXPECT_TRUE(log.contains("Summary notification requested: 997 more new alerts"));

    // The next cycle starts afresh; a summary of ordinary alerts is not critical.
    for (int id = 1001; id <= 1005; ++id) burst.Notify(alert(id));
    burst.CycleEnded();
    const auto next = desktop.recorded.sent();
    // The recorder keeps what earlier cycles sent: 4 from the first, then 3 single alerts and 1
    // summary make 8. Alerts 1001 to 1003 are at 4 to 6 and the summary of the other 2 is at 7.
    ASSERT_EQ(next.size(), 8u);
    EXPECT_EQ(next[6].title, "Alert 1003");
    EXPECT_EQ(next[7].title, "2 more new alerts");
    EXPECT_FALSE(next[7].critical);
}

TEST(NotificationBurst, AQuietCycleSendsNoSummary_OwnNotificationsAlwaysPass) {
    CountingNotifier desktop;
    NotificationBurst burst(desktop);
    for (int id = 1; id <= 3; ++id) burst.Notify(alert(id));
    // Its alertId stays unset, and it arrives when the three single places are taken, yet it
    // passes and is not counted towards a summary.
    DesktopNotification expiry;
    expiry.title = "Orvane";
    burst.Notify(expiry);
    burst.CycleEnded();
    // A cycle without notifications is still passed on, so the count reaches 2.
    burst.CycleEnded();
    EXPECT_EQ(desktop.recorded.titles(), (std::vector<std::string>{"Alert 1", "Alert 2", "Alert 3", "Orvane"}));
    EXPECT_EQ(desktop.cycles, 2);
}

}  // namespace
}  // namespace orvane
