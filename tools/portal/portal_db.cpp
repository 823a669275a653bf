/*
 * Runs prepared statements on one SQLite connection that the portal's threads share, one method at
 * a time behind m_mutex. Open comes first: it readies libsodium, which the password hashes, token
 * hashes and random tokens need, and creates the tables. A sign-in passes from CheckPassword,
 * which yields the user's ID, through AddDevice to CreateSession, whose token FindSession later
 * turns back into user and device. Alerts go in through AddAlerts as one transaction and are read
 * back by rising ID; AlertRow and PrintableText turn them into terminal lines.
 */
#include "portal_db.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>
#include <sqlite3.h>

#include "base/display_text.h"
#include "base/utf8.h"

namespace orvane::portal {
namespace {

// A prepared statement whose parameters are bound, never spliced into the SQL text.
class Statement {
public:
    // A failed prepare leaves the handle null. SQLite's bind and step then return SQLITE_MISUSE,
    // so callers that compare step() with SQLITE_DONE or SQLITE_ROW see the failure without asking
    // ok() first.
    Statement(sqlite3* db, const char* sql) : m_db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) m_stmt = nullptr;
    }
    // A copy would finalize the same handle twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    // Finalizing null does nothing, so a failed prepare needs no special case.
    ~Statement() { sqlite3_finalize(m_stmt); }

    bool ok() const { return m_stmt != nullptr; }
    // Parameters count from 1, as in ?1, while the columns read below count from 0. Returning the
    // statement lets binds be chained up to step().
    Statement& bind(int i, std::int64_t v) {
        sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    Statement& bind(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a temporary such as the result
        // of UtcNowText() may be gone by the time step() runs.
        sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return sqlite3_step(m_stmt); }
    // Columns hold values only after step() has returned SQLITE_ROW, and only until the next step.
    std::int64_t integer(int col) const { return sqlite3_column_int64(m_stmt, col); }
    std::string text(int col) const {
        const auto* p = sqlite3_column_text(m_stmt, col);
        // SQL NULL reads as an empty string. The text is copied because SQLite's pointer dies with
        // the next step or finalize.
        return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p));
    }
    // The message belongs to the connection, not to this statement, so read it under the lock and
    // before another call replaces it.
    std::string error() const { return sqlite3_errmsg(m_db); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// Unkeyed and unsalted, so a token gives the same hash each time and FindSession can look it up by
// equality. The 32-byte hash becomes 64 hex digits.
std::string tokenHash(const std::string& token) {
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                       0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

// `bytes` random bytes in hex.
std::string randomText(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    // sodium_bin2hex writes two digits per byte and a closing NUL: 32 bytes need 65 characters,
    // and dropping the NUL leaves 64.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    hex.pop_back();
    return hex;
}

// Wall-clock time, not a steady clock, because expires_at is stored in the file and must still
// mean the same after a restart.
std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Runs on each Open; IF NOT EXISTS leaves existing tables as they are, so an edited column
// definition does not reach an existing file. NOCASE makes email lookups and the UNIQUE check
// ignore ASCII case. AUTOINCREMENT keeps the IDs of deleted alerts from being reused, so an
// afterId held by a reader stays meaningful. The index fits the site filter and ID order of
// AlertsFor.
constexpr const char* kSchema = R"(
PRAGMA journal_mode = WAL;
CREATE TABLE IF NOT EXISTS sites (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password_hash TEXT NOT NULL, site_id INTEGER NOT NULL REFERENCES sites(id));
CREATE TABLE IF NOT EXISTS devices (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id),
    name TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sessions (id INTEGER PRIMARY KEY, token_hash TEXT NOT NULL UNIQUE,
    user_id INTEGER NOT NULL REFERENCES users(id), device_id INTEGER NOT NULL REFERENCES devices(id),
    expires_at INTEGER NOT NULL, revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS alerts (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, message TEXT NOT NULL,
    severity TEXT NOT NULL, site_id INTEGER NOT NULL REFERENCES sites(id), created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS alerts_by_site ON alerts(site_id, id);
)";

}  // namespace

// Zero-padded fields from year down to second make text order equal time order, which the
// created_at comparison in AlertsFor depends on.
std::string UtcNowText() {
    const std::time_t t = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills the caller's own struct; plain gmtime shares one buffer between threads.
    gmtime_r(&t, &utc);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024-03.
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

Result<std::unique_ptr<PortalDb>> PortalDb::Open(const std::string& path) {
    // A repeated sodium_init returns 1, so only a negative result is a failure.
    if (sodium_init() < 0) return Fail(ErrorKind::Storage, "libsodium could not be initialised");
    sqlite3* raw = nullptr;
    // FULLMUTEX guards single SQLite calls. m_mutex is still needed to keep a statement together
    // with the row ID, change count or error message read after it.
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. It carries the message,
        // which must be copied before the close below.
        std::string message = raw ? sqlite3_errmsg(raw) : "out of memory";
        sqlite3_close(raw);
        return Fail(ErrorKind::Storage, "open " + path + ": " + message);
    }
    // From here the object owns the handle, so an early return closes it.
    std::unique_ptr<PortalDb> db(new PortalDb(raw));
    // Waits up to 5 seconds for a lock held by another process instead of failing at once. Set
    // before the schema runs, since that can need the lock too.
    sqlite3_busy_timeout(raw, 5000);
    if (auto ok = db->exec(kSchema); !ok) return std::unexpected(ok.error());
    return db;
}

PortalDb::~PortalDb() {
    // sqlite3_close refuses while statements are open; each Statement is local to a method, so
    // none outlives its call.
    sqlite3_close(m_db);
}

// Takes no lock itself: AddAlerts calls it with m_mutex held, and locking a std::mutex twice in
// one thread is undefined. Open calls it before the object is shared.
Result<void> PortalDb::exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        // SQLite allocates this message, so it must be released with sqlite3_free, after the copy.
        sqlite3_free(error);
        return Fail(ErrorKind::Storage, message);
    }
    return {};
}

// Returns the ID of the site whether it is new or already there. The ID is looked up because an
// insert skipped by ON CONFLICT leaves the last row ID at an older value.
Result<std::int64_t> PortalDb::AddSite(const std::string& name) {
    // Declared before the statements, so it is destroyed after them and they are finalized with
    // the mutex still held.
    std::scoped_lock lock(m_mutex);
    Statement insert(m_db, "INSERT INTO sites(name) VALUES(?1) ON CONFLICT(name) DO NOTHING");
    insert.bind(1, name).step();
    Statement find(m_db, "SELECT id FROM sites WHERE name = ?1");
    if (find.bind(1, name).step() != SQLITE_ROW) return Fail(ErrorKind::Storage, "site not stored: " + find.error());
    return find.integer(0);
}

Result<std::int64_t> PortalDb::AddUser(const std::string& name, const std::string& email, const std::string& password,
                                       const std::string& site) {
    // AddSite locks m_mutex itself, so it must run before the lock below. The site stays stored
    // even if adding the user then fails.
    auto siteId = AddSite(site);
    if (!siteId) return siteId;
    char hash[crypto_pwhash_STRBYTES];
    // The result is a text that includes its salt and cost settings, so verifying needs nothing
    // else stored. Hashing is slow on purpose and is done before the lock, so other calls need not
    // wait for it.
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return Fail(ErrorKind::Storage, "out of memory while hashing the password");
    }
    std::scoped_lock lock(m_mutex);
    Statement insert(m_db, "INSERT INTO users(name, email, password_hash, site_id) VALUES(?1, ?2, ?3, ?4)");
    // An email already present, in any ASCII case, breaks the UNIQUE rule and ends here as a
    // Storage error.
    if (insert.bind(1, name).bind(2, email).bind(3, std::string(hash)).bind(4, *siteId).step() != SQLITE_DONE) {
        return Fail(ErrorKind::Storage, "user not stored: " + insert.error());
    }
    return sqlite3_last_insert_rowid(m_db);
}

Result<std::optional<User>> PortalDb::CheckPassword(const std::string& email, const std::string& password) {
    // Made once, with the parameters of real hashes, so that verifying it costs what verifying a
    // user's hash costs; its password is random and thrown away.
    std::call_once(m_standInOnce, [this] {
        const std::string unknowable = randomText(32);
        char hash[crypto_pwhash_STRBYTES];
        if (crypto_pwhash_str(hash, unknowable.data(), unknowable.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE) == 0) {
            m_standInHash = hash;
        }
    });
    if (m_standInHash.empty()) return Fail(ErrorKind::Storage, "out of memory while hashing the password");

    std::optional<User> user;
    std::string hash = m_standInHash;
    {
        // The lock covers only the lookup; the slow verification runs after it is released.
        std::scoped_lock lock(m_mutex);
        Statement find(m_db,
                       "SELECT users.id, users.name, users.email, sites.name, sites.id, users.password_hash "
                       "FROM users JOIN sites ON sites.id = users.site_id WHERE users.email = ?1");
        if (find.bind(1, email).step() == SQLITE_ROW) {
            user = User{find.integer(0), find.text(1), find.text(2), find.text(3), find.integer(4)};
            hash = find.text(5);
        }
    }
    ++m_verifications;
    const bool matches = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
    // An unknown email and a wrong password give the same empty result, so the caller cannot tell
    // them apart.
    if (!user || !matches) return std::optional<User>{};
    return user;
}

// Each call adds a row, even for a name the user already has, and returns its ID for
// CreateSession.
Result<std::int64_t> PortalDb::AddDevice(std::int64_t userId, const std::string& name) {
    std::scoped_lock lock(m_mutex);
    Statement insert(m_db, "INSERT INTO devices(user_id, name, created_at) VALUES(?1, ?2, ?3)");
    if (insert.bind(1, userId).bind(2, name).bind(3, UtcNowText()).step() != SQLITE_DONE) {
        return Fail(ErrorKind::Storage, "device not stored: " + insert.error());
    }
    return sqlite3_last_insert_rowid(m_db);
}

// The returned token is the only copy, since it cannot be recovered from the stored hash. Expiry
// is an absolute second: created at 1000 with a lifetime of 60, the session is found up to second
// 1059 and no longer at 1060.
Result<std::string> PortalDb::CreateSession(std::int64_t userId, std::int64_t deviceId, std::int64_t lifetimeSeconds) {
    const std::string token = randomText(32);
    std::scoped_lock lock(m_mutex);
    Statement insert(m_db, "INSERT INTO sessions(token_hash, user_id, device_id, expires_at) VALUES(?1, ?2, ?3, ?4)");
    if (insert.bind(1, tokenHash(token))
            .bind(2, userId)
            .bind(3, deviceId)
            .bind(4, nowSeconds() + lifetimeSeconds)
            .step() != SQLITE_DONE) {
        return Fail(ErrorKind::Storage, "session not stored: " + insert.error());
    }
    return token;
}

// Hashes the token and looks for that hash. An unknown, revoked or expired token is a successful
// result holding nothing. The site is read from the user's row, not from the session, so a change
// of site shows at the next request.
Result<std::optional<SessionInfo>> PortalDb::FindSession(const std::string& token) {
    std::scoped_lock lock(m_mutex);
    Statement find(m_db,
                   "SELECT users.id, users.name, users.email, sites.name, sites.id, devices.id, devices.name "
                   "FROM sessions JOIN users ON users.id = sessions.user_id JOIN sites ON sites.id = users.site_id "
                   "JOIN devices ON devices.id = sessions.device_id "
                   "WHERE sessions.token_hash = ?1 AND sessions.revoked = 0 AND sessions.expires_at > ?2");
    if (find.bind(1, tokenHash(token)).bind(2, nowSeconds()).step() != SQLITE_ROW) return std::optional<SessionInfo>{};
    return std::optional<SessionInfo>{
        SessionInfo{User{find.integer(0), find.text(1), find.text(2), find.text(3), find.integer(4)}, find.integer(5),
                    find.text(6)}};
}

// Returns how many sessions this call revoked. Those revoked earlier are left out by revoked = 0,
// expired ones are counted, and an unknown email matches no rows and gives 0.
Result<int> PortalDb::RevokeSessions(const std::string& email) {
    std::scoped_lock lock(m_mutex);
    Statement update(
        m_db,
        "UPDATE sessions SET revoked = 1 WHERE revoked = 0 AND user_id = (SELECT id FROM users WHERE email = ?1)");
    if (update.bind(1, email).step() != SQLITE_DONE)
        return Fail(ErrorKind::Storage, "revoke failed: " + update.error());
    return sqlite3_changes(m_db);
}

Result<std::int64_t> PortalDb::AddAlert(const std::string& title, const std::string& message,
                                        const std::string& severity, const std::string& site,
                                        const std::string& createdAt) {
    // A count of 1 keeps the title without a number.
    return AddAlerts(1, title, message, severity, site, createdAt);
}

Result<std::int64_t> PortalDb::AddAlerts(int count, const std::string& title, const std::string& message,
                                         const std::string& severity, const std::string& site,
                                         const std::string& createdAt) {
    // Done before locking, because AddSite takes the same mutex.
    auto siteId = AddSite(site);
    if (!siteId) return siteId;
    std::scoped_lock lock(m_mutex);
    // IMMEDIATE takes the write lock at the start, so waiting for another process happens here and
    // not midway. Readers see all the alerts or none.
    if (auto begun = exec("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
    std::int64_t first = 0;
    // Worked out once, so alerts of one incident share the same time even if the loop crosses a
    // second.
    const std::string at = createdAt.empty() ? UtcNowText() : createdAt;
    // A count of zero or less inserts nothing, commits an empty transaction and returns 0.
    for (int n = 1; n <= count; ++n) {
        Statement insert(
            m_db, "INSERT INTO alerts(title, message, severity, site_id, created_at) VALUES(?1, ?2, ?3, ?4, ?5)");
        // With count 3, "Drill" is stored as "Drill 1", "Drill 2" and "Drill 3".
        if (insert.bind(1, count == 1 ? title : title + " " + std::to_string(n))
                .bind(2, message)
                .bind(3, severity)
                .bind(4, *siteId)
                .bind(5, at)
                .step() != SQLITE_DONE) {
            // Copied before the rollback, which would replace the connection's message.
            const std::string error = insert.error();
            (void)exec("ROLLBACK");
            return Fail(ErrorKind::Storage, "alert not stored: " + error);
        }
        if (n == 1) first = sqlite3_last_insert_rowid(m_db);
    }
    // A failed commit can leave the transaction open, and the next BEGIN on this connection would
    // then fail, hence the rollback.
    if (auto committed = exec("COMMIT"); !committed) {
        (void)exec("ROLLBACK");
        return std::unexpected(committed.error());
    }
    return first;
}

// afterId is exclusive and since inclusive. To page, pass the highest ID received: with alerts 41,
// 42 and 43, afterId 40 and limit 2 give 41 and 42, then afterId 42 gives 43.
Result<std::vector<StoredAlert>> PortalDb::AlertsFor(std::int64_t siteId, std::int64_t afterId,
                                                     const std::string& since, int limit) {
    std::scoped_lock lock(m_mutex);
    Statement find(m_db,
                   "SELECT alerts.id, title, message, severity, sites.name, created_at FROM alerts "
                   "JOIN sites ON sites.id = alerts.site_id WHERE site_id = ?1 AND alerts.id > ?2 AND created_at >= ?3 "
                   "ORDER BY alerts.id LIMIT ?4");
    find.bind(1, siteId).bind(2, afterId).bind(3, since).bind(4, limit);
    std::vector<StoredAlert> alerts;
    int rc = SQLITE_ROW;
    while ((rc = find.step()) == SQLITE_ROW) {
        alerts.push_back({find.integer(0), find.text(1), find.text(2), find.text(3), find.text(4), find.text(5)});
    }
    // The loop ends on errors as well as on the last row; only SQLITE_DONE means the page is
    // complete.
    if (rc != SQLITE_DONE) return Fail(ErrorKind::Storage, "alerts query failed: " + find.error());
    return alerts;
}

// Loads the whole table into memory with the mutex held, so other calls wait until it is read.
Result<std::vector<StoredAlert>> PortalDb::AllAlerts() {
    std::scoped_lock lock(m_mutex);
    Statement find(m_db,
                   "SELECT alerts.id, title, message, severity, sites.name, created_at FROM alerts "
                   "JOIN sites ON sites.id = alerts.site_id ORDER BY alerts.id");
    std::vector<StoredAlert> alerts;
    while (find.step() == SQLITE_ROW) {
        alerts.push_back({find.integer(0), find.text(1), find.text(2), find.text(3), find.text(4), find.text(5)});
    }
    return alerts;
}

namespace {

bool hiddenFormatting(std::uint32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || IsHiddenFormatCharacter(cp);
}

}  // namespace

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    utf8::Walk(
        text,
        [&out](std::uint32_t cp, std::string_view sequence) {
            switch (cp) {
                case '\\':
                    // Doubling the backslash keeps the output unambiguous: a typed backslash and n
                    // print as \\n, a real line feed as \n.
                    out += "\\\\";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                default:
                    // Tab, LF and CR were taken by the cases above; what is left, such as ESC,
                    // prints as \x1b.
                    if (cp < 0x20 || cp == 0x7F) {
                        out += fmt::format("\\x{:02x}", cp);
                    } else if (hiddenFormatting(cp)) {
                        out += fmt::format("\\u{:04x}", cp);
                    } else {
                        out.append(sequence);
                    }
            }
        },
        [&out](unsigned char byte) { out += fmt::format("\\x{:02x}", byte); });
    return out;
}

std::string AlertRow(const StoredAlert& alert) {
    // Fields are escaped before joining; escaping the joined line would turn the separating tabs
    // into \t as well.
    return fmt::format("{}\t{}\t{}\t{}\t{}\t{}", alert.id, PrintableText(alert.createdAt),
                       PrintableText(alert.severity), PrintableText(alert.site), PrintableText(alert.title),
                       PrintableText(alert.message));
}

}  // namespace orvane::portal
