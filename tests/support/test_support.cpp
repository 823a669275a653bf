/*
 * Helpers that change the process or the disk for one test and put things back in their
 * destructors, plus memory readings from Linux's /proc and a certificate made by the openssl tool.
 * The environment belongs to the whole process, so nested scopes must end in reverse order.
 */
#include "test_support.h"

#include <ctime>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

#include <stdlib.h>

namespace orvane::test {

ScopedTimeZone::ScopedTimeZone(const char* tz) {
    // Copied, as `setenv` may invalidate the pointer; an unset variable stays distinct from an
    // empty one.
    if (const char* old = std::getenv("TZ")) m_previous = old;
    setenv("TZ", tz, 1);
    // Makes the C library take up the new TZ.
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (m_previous) {
        setenv("TZ", m_previous->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
    // `mkdtemp` replaces the X's in place, so `pattern` then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken away rights that removal needs; errors are dropped because a
    // destructor must not throw.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(m_path, ignored);
}

double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    // Both counts are in pages: 2560 resident pages of 4096 bytes give 10 MiB.
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double PeakResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // `stod` skips the padding and stops at the unit: 20480 kB gives 20.
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;  // kB
    }
    return 0;
}

void ResetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_previous = old;
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (m_previous) {
        setenv(m_name.c_str(), m_previous->c_str(), 1);
    } else {
        unsetenv(m_name.c_str());
    }
}

TestCertificate MakeTestCertificate(const std::filesystem::path& dir) {
    TestCertificate cert{(dir / "cert.pem").string(), (dir / "key.pem").string()};
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + cert.keyFile +
        "' -out '" + cert.certFile +
        "' -days 2 -subj /CN=localhost -addext 'subjectAltName=DNS:localhost,IP:127.0.0.1' >/dev/null 2>&1";
    // The tool's output is discarded, so its exit status alone tells of failure.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a test certificate");
    return cert;
}

}  // namespace orvane::test
