// A longer run of the fault schedules of fault_schedule_test, on seeds of its own: schedules run,
// faults injected by kind and violations found, with the seeds that found them. Fails on any violation.
// ORVANE_FAULT_SCHEDULES sets the count (default 1000), ORVANE_FAULT_FIRST_SEED the first seed.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fault_schedule.h"
#include "test_support.h"

using namespace orvane;

namespace {

// An unset or empty variable gives the default. Otherwise the leading decimal digits count, and
// text without any gives 0, which as a schedule count means that nothing runs.
std::uint64_t fromEnvironment(const char* name, std::uint64_t otherwise) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

}  // namespace

int main() {
    const std::uint64_t count = fromEnvironment("ORVANE_FAULT_SCHEDULES", 1000);
    const std::uint64_t first = fromEnvironment("ORVANE_FAULT_FIRST_SEED", 1'000'001);
    test::ScopedTimeZone zone("UTC0");
    test::TempDir dir;
    // Declared after dir and so destroyed before it: the directory object outlives the setting
    // that names its path.
    test::ScopedEnv config("XDG_CONFIG_HOME", dir.path().string().c_str());

    test::FaultCounts faults{};
    std::uint64_t runs = 0, alerts = 0, requests = 0, violations = 0, failing = 0, spurious = 0;
    std::string failingSeeds;
    const auto begin = std::chrono::steady_clock::now();
    // The end is exclusive: by default the seeds run from 1,000,001 to 1,001,000. Every schedule
    // gets the same directory.
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        const test::ScheduleOutcome outcome = test::RunFaultSchedule(seed, dir.path());
        for (std::size_t i = 0; i < faults.size(); ++i) faults[i] += outcome.faults[i];
        runs += static_cast<std::uint64_t>(outcome.runs);
        alerts += outcome.alerts;
        requests += outcome.feedRequests;
        spurious += static_cast<std::uint64_t>(outcome.spuriousFailures);
        // Violations and failing schedules are counted apart: a seed with three violations adds 3
        // here and 1 to failing, and only its first violation is printed.
        violations += outcome.violations.size();
        if (!outcome.violations.empty()) {
            ++failing;
            failingSeeds += " " + std::to_string(seed);
            std::fprintf(stdout, "fault_schedule_bench: seed %llu: %s\n", static_cast<unsigned long long>(seed),
                         outcome.violations.front().c_str());
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    std::printf("fault_schedule_bench: %llu schedules (seeds %llu to %llu) in %.1f s, %.0f ms each\n",
                static_cast<unsigned long long>(count), static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(first + count - 1), seconds,
                count > 0 ? seconds * 1000 / static_cast<double>(count) : 0.0);
    std::printf("fault_schedule_bench: %llu client runs, %llu alerts, %llu feed requests\n",
                static_cast<unsigned long long>(runs), static_cast<unsigned long long>(alerts),
                static_cast<unsigned long long>(requests));
    std::uint64_t injected = 0;
    for (std::size_t i = 0; i < faults.size(); ++i) {
        // The name is printed by its length, so it needs no terminating null; the precision
        // argument must be an int, hence the cast. Index i means the same kind of fault in the
        // names and in the totals.
        std::printf("fault_schedule_bench:   %-26.*s %8llu\n", static_cast<int>(test::kFaultNames[i].size()),
                    test::kFaultNames[i].data(), static_cast<unsigned long long>(faults[i]));
        injected += faults[i];
    }
    std::printf("fault_schedule_bench: %llu faults injected; %llu replies sent whole but not taken in time\n",
                static_cast<unsigned long long>(injected), static_cast<unsigned long long>(spurious));
    // Each seed in the list brings its own leading space, so the list can follow the colon
    // directly; with no failures both strings are empty and the line ends after the counts.
    std::printf("fault_schedule_bench: %llu violations in %llu schedules%s%s\n",
                static_cast<unsigned long long>(violations), static_cast<unsigned long long>(failing),
                failing > 0 ? "; replay one with ORVANE_FAULT_SEED=N fault_schedule_test, seeds:" : "",
                failingSeeds.c_str());
    // Only violations decide the exit status; injected faults and replies not taken in time are
    // reported but do not fail the run.
    return failing > 0 ? 1 : 0;
}
