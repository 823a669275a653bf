// Prints how long the critical-alert takeover takes from being handed an alert until its window
// is exposed on every screen (mapped and ready to paint), over repeated takeovers. Prints figures
// only; it asserts nothing about them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QWindow>

#include "portal_theme.h"
#include "takeover/alarm_sound.h"
#include "takeover/critical_takeover.h"
#include "theme.h"

using namespace orvane;
using namespace orvane::ui;
using namespace std::chrono;

namespace {

class SilentAlarm final : public AlarmSound {
public:
    void start() override {}
    void stop() override {}
};

// Time from showAlert until every window is exposed, in milliseconds; negative when that did not
// happen within five seconds.
double timeToExposed(CriticalTakeover& takeover, std::int64_t id) {
    QElapsedTimer clock;
    clock.start();
    takeover.showAlert(id, AlertItem{"Intruder on site", "Lock all doors and stay away from windows.", "North Campus",
                                     "", "CRITICAL", SysTime(system_clock::now())});
    const auto allExposed = [&] {
        return std::ranges::all_of(takeover.windows(), [](TakeoverWindow* w) {
            return w->windowHandle() != nullptr && w->windowHandle()->isExposed();
        });
    };
    while (!allExposed()) {
        if (clock.elapsed() > 5000) return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallTheme(app, NewPortalTheme(DefaultTheme()), DesktopVariant());
    CriticalTakeover takeover(std::make_unique<SilentAlarm>(), TakeoverSettings{});

    constexpr int kRuns = 20;
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        const double ms = timeToExposed(takeover, run + 1);
        if (ms < 0) {
            std::printf("takeover_bench: run %d: not exposed within 5 s\n", run + 1);
            return 1;
        }
        times.push_back(ms);
        takeover.acknowledge();
        // Let the closed windows go before the next takeover.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double first = times.front();  // includes the one-off costs: fonts, style sheet, resources
    std::ranges::sort(times);
    std::printf("takeover_bench: platform %s, %lld screen(s), %d takeovers\n",
                qPrintable(QGuiApplication::platformName()), static_cast<long long>(QGuiApplication::screens().size()),
                kRuns);
    std::printf(
        "takeover_bench: alert handed over -> every window exposed: first %.1f ms, median %.1f ms, "
        "min %.1f ms, max %.1f ms\n",
        first, times[times.size() / 2], times.front(), times.back());
    return 0;
}
