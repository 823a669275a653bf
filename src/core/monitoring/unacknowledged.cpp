#include "monitoring/unacknowledged.h"

#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fmt/format.h>

#include "base/json_read.h"
#include "base/log.h"
#include "platform/platform.h"
#include "portal/config.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Each list is held to UnacknowledgedAlerts::kMostKept alerts, and each text of an alert to
// kMostText bytes: a file larger than this is no file of ours, and is not read.
constexpr std::uintmax_t kMostBytes = 8 << 20;
constexpr std::size_t kMostText = 1'024;
// {"lists":[{"alerts":[{"alert":{...}}]}]}: deeper nesting is no file of ours either.
constexpr std::size_t kMostDepth = 6;

// The text cut to `most` bytes, at the start of a character.
std::string cut(std::string text, std::size_t most) {
    if (text.size() <= most) return text;
    std::size_t end = most;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// What the file holds: every list in it, or nothing when there is no file. A file that is there
// but cannot be read fails.
Result<json::Value> readLists(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error)) return json::Value::array();
    const auto size = fs::file_size(path, error);
    if (error) return Fail(ErrorKind::Storage, error.message());
    if (size > kMostBytes) return Fail(ErrorKind::BadReply, fmt::format("larger than {} bytes", kMostBytes));
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(ErrorKind::Storage, "it could not be opened");
    std::ostringstream text;
    text << in.rdbuf();
    auto value = json::ParseOne(text.str(), kMostDepth);
    if (!value) return std::unexpected(value.error());
    if (!value->is_object()) return Fail(ErrorKind::BadReply, "not an object");
    const auto lists = value->find("lists");
    if (lists == value->end() || !lists->is_array()) return Fail(ErrorKind::BadReply, "no lists");
    // Moved out, never copied: the value is the file's, and goes with this call.
    return std::move(*lists);
}

bool isList(const json::Value& list, std::string_view portal, std::int64_t user) {
    if (!list.is_object()) return false;
    std::string listPortal;
    std::int64_t listUser = 0;
    return json::Read(list, "portal", "list", listPortal) && json::Read(list, "user", "list", listUser) &&
           listPortal == portal && listUser == user;
}

std::string localDay(SysTime at) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(at);
    const std::tm local = platform::LocalFields(std::chrono::system_clock::to_time_t(seconds));
    return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// One kept alert from the file. An entry written before alerts were kept with their records has
// only its ID and day: it is kept when that day is today, from now.
std::optional<UnacknowledgedAlerts::Kept> readKept(const json::Value& entry, SysTime now) {
    std::int64_t id = 0;
    std::string day;
    if (!entry.is_object() || !json::Read(entry, "id", "alert", id) || id <= 0) return std::nullopt;
    UnacknowledgedAlerts::Kept kept{Alert{}, now};
    kept.alert.ID = id;
    std::int64_t at = 0;
    if (const auto found = entry.find("at"); found != entry.end()) {
        if (!json::Read(entry, "at", "alert", at)) return std::nullopt;
        kept.takenOver = SysTime{std::chrono::seconds(std::clamp<std::int64_t>(at, 0, 1LL << 40))};
    } else if (!json::Read(entry, "day", "alert", day) || day != localDay(now)) {
        return std::nullopt;
    }
    if (const auto record = entry.find("alert"); record != entry.end() && record->is_object()) {
        Alert& a = kept.alert;
        (void)json::Read(*record, "title", "alert", a.Title);
        (void)json::Read(*record, "message", "alert", a.Message);
        (void)json::Read(*record, "created_at", "alert", a.CreatedAt);
        (void)json::Read(*record, "severity", "alert", a.Severity);
        (void)json::Read(*record, "site_name", "alert", a.SiteName);
    }
    return kept;
}

// A list as written: the newest `most` entries.
json::Value listValue(std::string_view portal, std::int64_t user, json::Value alerts, std::size_t most) {
    if (alerts.size() > most) alerts.erase(alerts.begin(), alerts.end() - static_cast<std::ptrdiff_t>(most));
    return {{"portal", portal}, {"user", user}, {"alerts", std::move(alerts)}};
}

}  // namespace

fs::path UnacknowledgedFile() {
    const fs::path folder = platform::UserStateFolder();
    return folder.empty() ? folder : folder / "unacknowledged.json";
}

UnacknowledgedAlerts::UnacknowledgedAlerts(fs::path file, std::string portalUrl, std::int64_t userId, Clock& clock,
                                           std::chrono::milliseconds retryAfter)
    : m_file(std::move(file)),
      m_portal(TrimmedBase(portalUrl)),
      m_user(userId),
      m_clock(clock),
      m_retryAfter(retryAfter) {
    if (!m_file.empty()) {
        auto lists = readLists(m_file);
        if (!lists) log::Printf("Unacknowledged alerts not read from %s: %v", m_file.string(), lists.error());
        const SysTime now = m_clock.now();
        for (const auto& list : lists ? *lists : json::Value::array()) {
            if (!isList(list, m_portal, m_user)) continue;
            const auto alerts = list.find("alerts");
            if (alerts == list.end() || !alerts->is_array()) continue;
            for (const auto& entry : *alerts) {
                if (auto kept = readKept(entry, now)) m_alerts.insert_or_assign(kept->alert.ID, std::move(*kept));
            }
        }
    }
    std::unique_lock lock(m_mutex);
    dropExpired(lock);
    m_writer = std::jthread([this](std::stop_token stop) { writeLoop(stop); });
}

UnacknowledgedAlerts::~UnacknowledgedAlerts() {
    m_writer.request_stop();
    m_wake.notify_all();
    if (m_writer.joinable()) m_writer.join();
}

void UnacknowledgedAlerts::dropExpired(std::unique_lock<std::mutex>& lock) {
    const SysTime since = m_clock.now() - kKeptFor;
    std::size_t dropped =
        std::erase_if(m_alerts, [since](const auto& entry) { return entry.second.takenOver < since; });
    while (m_alerts.size() > kMostKept) {
        m_alerts.erase(m_alerts.begin());
        ++dropped;
    }
    if (dropped > 0) changed(lock);
}

void UnacknowledgedAlerts::changed(std::unique_lock<std::mutex>&) {
    ++m_version;
    m_wake.notify_all();
}

bool UnacknowledgedAlerts::Contains(std::int64_t id) {
    std::unique_lock lock(m_mutex);
    dropExpired(lock);
    return m_alerts.contains(id);
}

void UnacknowledgedAlerts::Add(const Alert& alert) {
    std::unique_lock lock(m_mutex);
    const Alert record{alert.ID,
                       cut(alert.Title, kMostText),
                       cut(alert.Message, kMostText),
                       cut(alert.CreatedAt, kMostText),
                       cut(alert.Severity, kMostText),
                       cut(alert.SiteName, kMostText),
                       {}};
    m_alerts.insert_or_assign(alert.ID, Kept{record, m_clock.now()});
    dropExpired(lock);
    changed(lock);
}

void UnacknowledgedAlerts::Remove(const std::vector<std::int64_t>& ids) {
    std::unique_lock lock(m_mutex);
    std::size_t removed = 0;
    for (const std::int64_t id : ids) removed += m_alerts.erase(id);
    if (removed > 0) changed(lock);
}

void UnacknowledgedAlerts::Forget() {
    std::unique_lock lock(m_mutex);
    m_alerts.clear();
    changed(lock);
}

void UnacknowledgedAlerts::Flush() {
    std::unique_lock lock(m_mutex);
    const std::uint64_t wanted = m_version;
    const std::uint64_t failures = m_failures;
    m_wake.wait(lock, [&] { return m_written >= wanted || m_failures != failures; });
}

std::vector<std::int64_t> UnacknowledgedAlerts::Ids() {
    std::unique_lock lock(m_mutex);
    dropExpired(lock);
    std::vector<std::int64_t> ids;
    ids.reserve(m_alerts.size());
    for (const auto& entry : m_alerts) ids.push_back(entry.first);
    return ids;
}

std::vector<Alert> UnacknowledgedAlerts::Alerts() {
    std::unique_lock lock(m_mutex);
    dropExpired(lock);
    std::vector<Alert> alerts;
    alerts.reserve(m_alerts.size());
    for (const auto& entry : m_alerts) alerts.push_back(entry.second.alert);
    return alerts;
}

void UnacknowledgedAlerts::writeLoop(std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, stop, [this] { return m_written != m_version; });
        if (m_written == m_version) return;  // stopped with nothing left to write
        const std::uint64_t version = m_version;
        const auto alerts = m_alerts;
        lock.unlock();
        auto written = write(alerts);
        lock.lock();
        if (written) {
            m_written = version;
            m_lastFailure.reset();
            m_wake.notify_all();
            continue;
        }
        // A full disk or a file held by another program: said once (each try names a temporary file
        // of its own, so its kind is compared, not its words), and tried again in a while or as soon
        // as the list changes; given up at the end.
        if (written.error().kind != m_lastFailure) {
            log::Print("Unable to keep the unacknowledged alerts:", written.error());
            m_lastFailure = written.error().kind;
        }
        ++m_failures;
        m_wake.notify_all();
        m_wake.wait_for(lock, stop, m_retryAfter, [&] { return m_version != version; });
        if (stop.stop_requested() && m_version == version) {
            m_written = version;
            m_wake.notify_all();
            return;
        }
    }
}

Result<void> UnacknowledgedAlerts::write(const std::map<std::int64_t, Kept>& alerts) {
    if (m_file.empty()) return {};
    return CatchOutOfMemory(ErrorKind::Storage, [&]() -> Result<void> {
        json::Value kept = json::Value::array();
        std::error_code ignored;
        if (auto lists = readLists(m_file); lists) {
            for (auto& list : *lists) {
                if (!list.is_object() || isList(list, m_portal, m_user)) continue;
                // Another portal's or user's: kept as it is, held to the same size as ours.
                std::string portal;
                std::int64_t user = 0;
                const auto others = list.find("alerts");
                if (!json::Read(list, "portal", "list", portal) || !json::Read(list, "user", "list", user) ||
                    others == list.end() || !others->is_array()) {
                    continue;
                }
                kept.push_back(listValue(portal, user, std::move(*others), kMostKept));
            }
        } else if (lists.error().kind != ErrorKind::BadReply) {
            return std::unexpected(lists.error());  // there, but not to be read now: left as it is
        } else {
            // Not ours to rewrite: set aside whole, so that the lists in it are not lost to a copy.
            fs::path aside = m_file;
            aside += ".unreadable";
            fs::rename(m_file, aside, ignored);
            log::Printf("Unreadable %s set aside as %s: %v", m_file.filename().string(), aside.filename().string(),
                        lists.error());
        }
        if (!alerts.empty()) {
            json::Value mine = json::Value::array();
            for (const auto& [id, entry] : alerts) {
                const Alert& a = entry.alert;
                mine.push_back(
                    {{"id", id},
                     {"day", localDay(entry.takenOver)},
                     {"at", std::chrono::floor<std::chrono::seconds>(entry.takenOver).time_since_epoch().count()},
                     {"alert",
                      {{"title", a.Title},
                       {"message", a.Message},
                       {"created_at", a.CreatedAt},
                       {"severity", a.Severity},
                       {"site_name", a.SiteName}}}});
            }
            kept.push_back(listValue(m_portal, m_user, std::move(mine), kMostKept));
        }
        const fs::path folder = m_file.parent_path();
        if (fs::create_directories(folder, ignored)) fs::permissions(folder, fs::perms::owner_all, ignored);
        if (kept.empty()) {
            // Nothing for anyone: no file.
            fs::remove(m_file, ignored);
            return {};
        }
        std::string text;
        try {
            text = json::Value{{"lists", std::move(kept)}}.dump(-1, ' ', false, json::Value::error_handler_t::replace) +
                   "\n";
        } catch (const nlohmann::json::exception& e) {
            return Fail(ErrorKind::Storage, e.what());
        }
        return platform::ReplaceFileContents(m_file, text);
    });
}

}  // namespace orvane
