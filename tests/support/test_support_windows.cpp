// The test helpers on Windows (under Wine in CI).
#include <windows.h>
// After windows.h:
#include <psapi.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "test_support.h"

namespace orvane::test {
namespace {

// An absent value and an empty one end alike here: both reach _putenv_s as "" and leave the
// variable unset.
void setVariable(const std::string& name, const std::optional<std::string>& value) {
    // An empty value removes the variable.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
}

}  // namespace

ScopedTimeZone::ScopedTimeZone(const char* tz) {
    // The old value is read before setVariable overwrites it, because the pointer from getenv need
    // not survive a change to the environment.
    if (const char* old = std::getenv("TZ")) m_previous = old;
    setVariable("TZ", std::string(tz));
    // The C runtime caches the zone, so without _tzset local times would still follow the old TZ.
    _tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    setVariable("TZ", m_previous);
    _tzset();
}

TempDir::TempDir() {
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("orvane-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(GetTickCount64()) + "-" + std::to_string(attempt));
        // The call fails if the folder already exists, so success means this object made it and
        // may delete it later; a taken name moves on to the next attempt.
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

double ResidentMiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    // The counters start at zero, so a failed query yields 0.0.
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(counters.WorkingSetSize) / (1024.0 * 1024.0);
}

double PeakResidentMiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

void ResetPeakResident() {}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_previous = old;
    // A null value unsets the variable for the scope.
    setVariable(m_name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
}

ScopedEnv::~ScopedEnv() {
    setVariable(m_name, m_previous);
}

TestCertificate MakeTestCertificate(const std::filesystem::path&) {
    throw std::runtime_error("test certificates are made on Linux only");
}

}  // namespace orvane::test
