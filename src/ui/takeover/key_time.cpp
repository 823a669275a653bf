#include "takeover/key_time.h"

#include <algorithm>

#include <QGuiApplication>

namespace orvane::ui {
namespace {

using std::chrono::milliseconds;

// A stamp later than its handling is not of this clock (both read the same clock, the windowing
// system first; the margin covers rounding to milliseconds).
constexpr std::int64_t kAheadMs = 50;
// Nor is one older than this: no event waits so long to be handled.
constexpr std::int64_t kStaleMs = 30'000;

}  // namespace

SteadyTime KeyPressedAt(std::uint64_t stamp, SteadyTime handled, bool stampsOnSteadyClock) {
    if (!stampsOnSteadyClock || stamp == 0) return handled;
    const std::int64_t handledMs = std::chrono::duration_cast<milliseconds>(handled.time_since_epoch()).count();
    // The stamp's distance from the handling, modulo 2^32: right across the wrap of a 32-bit clock.
    const auto lead =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(stamp) - static_cast<std::uint32_t>(handledMs));
    if (lead > kAheadMs || lead < -kStaleMs) return handled;
    return std::min(handled, SteadyTime(milliseconds(handledMs + lead)));
}

bool KeyStampsOnSteadyClock() {
#if defined(Q_OS_LINUX)
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
#else
    return false;
#endif
}

}  // namespace orvane::ui
