#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

struct sqlite3;

namespace orvane::portal {

struct User {
    std::int64_t id = 0;
    std::string name;
    std::string email;
    std::string site;
    std::int64_t siteId = 0;
};

struct SessionInfo {
    User user;
    std::int64_t deviceId = 0;
    std::string deviceName;
};

struct StoredAlert {
    std::int64_t id = 0;
    std::string title;
    std::string message;
    std::string severity;
    std::string site;
    std::string createdAt;  // UTC "2024-03-05 14:07:09"
};

// The portal's state in SQLite: sites, users, devices, sessions and alerts. Safe to share between
// the server's threads; other processes may use the same file at the same time.
class PortalDb {
public:
    static Result<std::unique_ptr<PortalDb>> Open(const std::string& path);
    PortalDb(const PortalDb&) = delete;
    PortalDb& operator=(const PortalDb&) = delete;
    ~PortalDb();

    Result<std::int64_t> AddSite(const std::string& name);
    // Adds a user; the password is stored only as a libsodium password hash.
    Result<std::int64_t> AddUser(const std::string& name, const std::string& email, const std::string& password,
                                 const std::string& site);
    // The user when the email and password match, else nothing. An unknown email costs the same
    // work as a known one: the password is then checked against a stand-in hash.
    Result<std::optional<User>> CheckPassword(const std::string& email, const std::string& password);
    // How many password hashes CheckPassword has verified so far.
    long PasswordVerifications() const { return m_verifications.load(); }

    Result<std::int64_t> AddDevice(std::int64_t userId, const std::string& name);
    // A new random session token for the device; only its hash is kept.
    Result<std::string> CreateSession(std::int64_t userId, std::int64_t deviceId, std::int64_t lifetimeSeconds);
    Result<std::optional<SessionInfo>> FindSession(const std::string& token);
    Result<int> RevokeSessions(const std::string& email);

    // createdAt empty: now.
    Result<std::int64_t> AddAlert(const std::string& title, const std::string& message, const std::string& severity,
                                  const std::string& site, const std::string& createdAt = "");
    // `count` alerts in one step (an incident), the same but for " <n>" after each title when there
    // are several; the first one's ID.
    Result<std::int64_t> AddAlerts(int count, const std::string& title, const std::string& message,
                                   const std::string& severity, const std::string& site,
                                   const std::string& createdAt = "");
    // Alerts of a site with an ID above `afterId`, created at or after `since`, lowest IDs first.
    Result<std::vector<StoredAlert>> AlertsFor(std::int64_t siteId, std::int64_t afterId, const std::string& since,
                                               int limit);
    Result<std::vector<StoredAlert>> AllAlerts();

private:
    explicit PortalDb(sqlite3* db) : m_db(db) {}
    Result<void> exec(const std::string& sql);

    sqlite3* m_db;
    std::mutex m_mutex;
    std::once_flag m_standInOnce;
    std::string m_standInHash;  // for unknown emails; made on the first sign-in
    std::atomic<long> m_verifications{0};
};

// The current UTC time as "YYYY-MM-DD HH:MM:SS".
std::string UtcNowText();

// `text` made safe to print on a terminal, one line: backslash, tab, CR and LF as \\, \t, \r, \n;
// other control characters and bytes that are not UTF-8 as \xNN; C1 controls, line separators and
// bidirectional overrides as \uNNNN. Everything else is kept.
std::string PrintableText(std::string_view text);

// One line of `list-alerts`: ID, created at, severity, site, title and message, separated by tabs,
// each field printable as above, so a field can neither add a column nor start a line.
std::string AlertRow(const StoredAlert& alert);

}  // namespace orvane::portal
