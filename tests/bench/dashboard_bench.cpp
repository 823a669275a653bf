// Delivers a day's backlog of alerts to the dashboard in hand-overs of 20, as the poller does,
// and prints how long the list takes to settle, the longest stall of the UI thread, and memory.
#include <chrono>
#include <cstdio>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTimer>

#include "alert_list.h"
#include "dashboard.h"
#include "portal_theme.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::ui;
using namespace std::chrono;

namespace {

struct Figures {
    double settleMs;
    double longestStallMs;
};

// The thread sends whole pages of 20, so count must be a multiple of 20: with 30, only 20 alerts
// would be sent and the wait for the target would never end.
Figures deliver(int count, int offset) {
    Dashboard& d = *activeDashboard();
    // Read before the thread starts, so it covers alerts from earlier calls: the second call waits
    // for 2,000 + 8,000 = 10,000.
    const std::size_t target = d.Alerts().size() + static_cast<std::size_t>(count);
    // Alert n is stamped n seconds after 00:01, so the highest number, 9,999, falls less than
    // three hours into the same day.
    const SysTime base = startOfLocalDay(SysTime(system_clock::now())) + minutes(1);

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // This is the whole gap between two ticks, not the lateness alone, so an idle thread still
        // shows about the 1 ms interval.
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });

    clock.start();
    heartbeat.start();
    std::thread poller([&] {
        for (int page = 0; page < count / 20; ++page) {
            for (int i = 0; i < 20; ++i) {
                const int n = offset + page * 20 + i;
                AddAlert(AlertItem{"Alert " + std::to_string(n),
                                   "Message body of alert " + std::to_string(n) +
                                       " with a few words that wrap at the card's width when it is narrow enough.",
                                   "North Campus", "", n % 7 == 0 ? "CRITICAL" : "", base + seconds(n)});
            }
        }
    });
    // Settled: every alert held and shown, and the view's layout done.
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (d.Alerts().size() == target && d.alertModel()->rowCount() == static_cast<int>(target)) break;
    }
    // Joined only after the loop above, so that this thread keeps handling events while the alerts
    // come in.
    poller.join();
    auto* view = d.Window()->findChild<QListView*>("alertList");
    // The view lays cards out in batches; settled once its scroll range stops growing.
    int steady = 0;
    int lastMaximum = -1;
    // Ten equal readings in a row end the wait, and a changed one starts the count again. A
    // maximum of 0 never counts, so the cards must overflow the view.
    while (view != nullptr && steady < 10) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const int maximum = view->verticalScrollBar()->maximum();
        steady = (maximum == lastMaximum && maximum > 0) ? steady + 1 : 0;
        lastMaximum = maximum;
    }
    // Taken after the steady readings, so the time includes those last rounds of events.
    const double settle = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    heartbeat.stop();
    return {settle, static_cast<double>(longest) / 1e6};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallTheme(app, NewPortalTheme(DefaultTheme()), DesktopVariant());
    auto dashboard = Start(&app, nullptr);
    // Lets pending start-up events run before the memory baseline is read.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();

    const double before = test::ResidentMiB();
    const Figures first = deliver(2000, 0);
    const double after2k = test::ResidentMiB();
    // The offset continues the numbering at 2,000, so no alert repeats one of the first batch.
    const Figures second = deliver(8000, 2000);
    const double after10k = test::ResidentMiB();
    std::printf("dashboard: 2,000 alerts settled in %.0f ms, longest UI stall %.1f ms, RSS %.1f -> %.1f MiB\n",
                first.settleMs, first.longestStallMs, before, after2k);
    std::printf(
        "dashboard: 10,000 alerts (8,000 more) settled in %.0f ms, longest UI stall %.1f ms, "
        "RSS %.1f -> %.1f MiB (+%.1f MiB for 10,000)\n",
        second.settleMs, second.longestStallMs, after2k, after10k, after10k - before);
    dashboard.reset();
    return 0;
}
