// An incident on one desktop: N CRITICAL alerts in one reply of a real local portal, through the
// real session (poller, dashboard, takeover, notifications). For 10, 100, 1,000 and 10,000 alerts it
// prints the time from the poller's hand-over of the first until the takeover is mapped on every
// screen, the longest stall of the UI thread (a 10 ms timer's worst lateness) until the batch is
// shown and the button takes input, the time from the press until the last window is closed and
// until the last acknowledgement is logged, the notifications sent, and the peak memory. Prints
// figures only; it asserts nothing about them.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include "dashboard.h"
#include "portal_db.h"
#include "portal_server.h"
#include "portal_theme.h"
#include "recording.h"
#include "running_session.h"
#include "takeover/critical_takeover.h"
#include "test_support.h"
#include "theme.h"

using namespace orvane;
using namespace std::chrono;

namespace {

struct Figures {
    double mappedMs = -1;   // the poller's hand-over of the first alert -> every window exposed
    double shownMs = -1;    // ... -> the count says N
    double stallMs = 0;     // the longest stall of the UI thread until the button takes input
    double enabledMs = -1;  // ... -> the button takes input
    double closedMs = -1;   // the press -> the last window closed
    double loggedMs = -1;   // the press -> the last acknowledgement logged
    std::size_t notifications = 0;
    double peakMiB = 0;
};

// Runs the event loop until `done` or `limitMs`; false on the limit.
template <typename Done>
bool runUntil(Done done, int limitMs = 120'000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Outside a running event loop, objects deleted later go only when asked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

Figures incident(int count) {
    test::TempDir dir;
    auto db = std::move(*portal::PortalDb::Open((dir.path() / "portal.db").string()));
    const auto userId = *db->AddUser("Sam Staff", "sam@example.org", "pw-incident-1", "North Campus");
    const auto deviceId = *db->AddDevice(userId, "Pellicor");
    const std::string token = *db->CreateSession(userId, deviceId, 3600);
    portal::ServerOptions options;
    options.pageSize = count;
    portal::PortalServer server(*db, options);
    (void)server.Start();
    (void)db->AddAlerts(count, "Lockdown", "Lock your doors and stay away from windows.", "CRITICAL", "North Campus");

    Config config = NewConfig(server.url());
    config.Token = token;
    config.DeviceID = deviceId;
    config.UserID = userId;
    test::RecordingNotifier notifier;
    app::SessionSettings settings;
    settings.pollPeriod = hours(1);
    settings.heartbeatPeriod = hours(1);
    settings.startTime = SysTime(system_clock::now() - minutes(1));
    settings.notifier = &notifier;
    ui::CriticalTakeover takeover;
    settings.takeover = &takeover;

    // The poller logs the reply's size just before it hands its alerts over.
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> handedAt{-1};
    const std::string received = "Alerts received: " + std::to_string(count);
    const int observer = log::AddObserver([&](std::string_view line) {
        if (line == received) handedAt = clock.nsecsElapsed();
    });
    std::atomic<std::size_t> acknowledgedLines{0};
    const int ackObserver = log::AddObserver([&](std::string_view line) {
        if (line.ends_with(" acknowledged")) ++acknowledgedLines;
    });

    Figures f;
    test::ResetPeakResident();
    {
        app::RunningSession session(*qApp, config, settings);
        qint64 lastTick = clock.nsecsElapsed();
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (handedAt >= 0) longest = std::max(longest, now - lastTick - 10'000'000);
            lastTick = now;
        });
        tick.start();
        session.startPolling();
        const auto ms = [&](qint64 at) { return static_cast<double>(at - handedAt) / 1e6; };
        const bool mapped = runUntil([&] {
            return !takeover.windows().empty() && std::ranges::all_of(takeover.windows(), [](ui::TakeoverWindow* w) {
                return w->windowHandle() != nullptr && w->windowHandle()->isExposed();
            });
        });
        if (mapped) f.mappedMs = ms(clock.nsecsElapsed());
        const QString countText = QString("%1 critical alerts").arg(count);
        if (runUntil([&] { return takeover.windows().front()->countLabel()->text() == countText; })) {
            f.shownMs = ms(clock.nsecsElapsed());
        }
        ui::TakeoverWindow* first = takeover.windows().front();
        if (runUntil([&] { return first->acknowledgeButton()->isEnabled(); })) f.enabledMs = ms(clock.nsecsElapsed());
        tick.stop();
        f.stallMs = static_cast<double>(longest) / 1e6;

        std::vector<QPointer<ui::TakeoverWindow>> windows(takeover.windows().begin(), takeover.windows().end());
        const qint64 pressed = clock.nsecsElapsed();
        first->acknowledgeButton()->click();
        if (runUntil([&] { return std::ranges::all_of(windows, [](const auto& w) { return w.isNull(); }); })) {
            f.closedMs = static_cast<double>(clock.nsecsElapsed() - pressed) / 1e6;
        }
        if (runUntil([&] { return acknowledgedLines.load() == static_cast<std::size_t>(count); })) {
            f.loggedMs = static_cast<double>(clock.nsecsElapsed() - pressed) / 1e6;
        }
        runUntil([&] { return session.dashboard().Alerts().size() == static_cast<std::size_t>(count); });
        f.peakMiB = test::PeakResidentMiB();
        f.notifications = notifier.sent().size();
    }
    log::RemoveObserver(observer);
    log::RemoveObserver(ackObserver);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ui::InstallTheme(app, ui::NewPortalTheme(ui::DefaultTheme()), ui::DesktopVariant());
    // The client's own lines would drown the figures.
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
    (void)quiet;
    std::printf("incident_bench: platform %s, %lld screen(s)\n", qPrintable(QGuiApplication::platformName()),
                static_cast<long long>(QGuiApplication::screens().size()));
    for (const int count : {10, 100, 1000, 10000}) {
        const Figures f = incident(count);
        std::printf(
            "incident_bench: %5d CRITICAL alerts: mapped %.0f ms, all %d shown %.0f ms, button takes input %.0f ms "
            "after the hand-over; longest UI stall %.1f ms; press -> windows closed %.1f ms, -> all acknowledgements "
            "logged %.0f ms; %zu notifications; peak RSS %.0f MiB\n",
            count, f.mappedMs, count, f.shownMs, f.enabledMs, f.stallMs, f.closedMs, f.loggedMs, f.notifications,
            f.peakMiB);
        std::fflush(stdout);
    }
    return 0;
}
