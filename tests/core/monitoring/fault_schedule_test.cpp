// The poller, the heartbeat and the session flow through random schedules of faults against a
// scripted loopback portal, on simulated time, each schedule judged by one oracle (see
// fault_schedule.h). ORVANE_FAULT_SEED=N replays schedule N alone, with its trace;
// ORVANE_FAULT_SCHEDULES=N runs schedules 1 to N.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "fault_schedule.h"
#include "test_support.h"

namespace orvane {
namespace {

#ifdef _WIN32
constexpr const char* kConfigVariable = "APPDATA";
#else
constexpr const char* kConfigVariable = "XDG_CONFIG_HOME";
#endif

// Schedules in one CI run: under a minute on two cores (the held replies take most of it).
constexpr std::uint64_t kSchedules = 200;

std::uint64_t fromEnvironment(const char* name, std::uint64_t otherwise) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

TEST(FaultSchedule, EveryAlertOnceNewOnesNotifiedOnceTakeoversResumedSessionKept) {
    test::ScopedTimeZone zone("UTC0");
    test::TempDir dir;
    test::ScopedEnv config(kConfigVariable, dir.path().string().c_str());
    const std::uint64_t only = fromEnvironment("ORVANE_FAULT_SEED", 0);
    const std::uint64_t first = only != 0 ? only : 1;
    const std::uint64_t last = only != 0 ? only : fromEnvironment("ORVANE_FAULT_SCHEDULES", kSchedules);
    int failing = 0;
    for (std::uint64_t seed = first; seed <= last && failing < 5; ++seed) {
        const test::ScheduleOutcome outcome = test::RunFaultSchedule(seed, dir.path());
        if (only != 0) {
            for (const auto& line : outcome.trace) std::printf("%s\n", line.c_str());
        }
        if (outcome.violations.empty()) continue;
        ++failing;
        std::string report;
        for (const auto& v : outcome.violations) report += "  " + v + "\n";
        ADD_FAILURE() << "schedule " << seed << " (" << outcome.runs << " runs, " << outcome.alerts << " alerts):\n"
                      << report << "replay it alone, with its trace: ORVANE_FAULT_SEED=" << seed
                      << " fault_schedule_test (or ctest -R fault_schedule_test -V with that variable set)";
    }
}

}  // namespace
}  // namespace orvane
