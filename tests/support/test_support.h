#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/log.h"

namespace orvane {

// GoogleTest prints an error kind by its name.
inline void PrintTo(ErrorKind kind, std::ostream* out) {
    *out << KindName(kind);
}

}  // namespace orvane

namespace orvane::test {

// Collects every log line written while it lives.
class LogCapture {
public:
    LogCapture()
        : m_id(log::AddObserver([this](std::string_view line) {
              std::scoped_lock lock(m_mutex);
              m_lines.emplace_back(line);
          })) {}
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture() { log::RemoveObserver(m_id); }

    std::vector<std::string> lines() const {
        std::scoped_lock lock(m_mutex);
        return m_lines;
    }
    bool contains(std::string_view text) const {
        for (const auto& line : lines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::size_t count(std::string_view text) const {
        std::size_t n = 0;
        for (const auto& line : lines()) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    std::string joined() const {
        std::string all;
        for (const auto& line : lines()) all += line + "\n";
        return all;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    int m_id;
};

// Sets TZ for its lifetime, in a form that both the C library and the Windows runtime read
// ("UTA-1" for UTC+1).
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz);
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
    ~ScopedTimeZone();

private:
    std::optional<std::string> m_previous;
};

// A fresh directory under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The whole file, byte for byte; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Resident memory of this process, in MiB.
double ResidentMiB();
// The peak of resident memory (VmHWM) since the start or the last ResetPeakResident, in MiB.
double PeakResidentMiB();
// Starts a new peak from the current resident memory.
void ResetPeakResident();

// Sets (or, with nullptr, removes) an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

// A throwaway self-signed certificate for localhost and 127.0.0.1.
struct TestCertificate {
    std::string certFile;
    std::string keyFile;
};
TestCertificate MakeTestCertificate(const std::filesystem::path& dir);

}  // namespace orvane::test
