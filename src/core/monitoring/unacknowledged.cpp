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

// A list of alert IDs is small: a file larger than this is no list of ours, and is not read.
constexpr std::uintmax_t kMostBytes = 1 << 20;

std::string readFile(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error || size > kMostBytes) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every list in the file; an unreadable file has none.
json::Value readLists(const fs::path& path) {
    auto value = json::ParseOne(readFile(path));
    if (!value || !value->is_object()) return json::Value::array();
    const auto lists = value->find("lists");
    if (lists == value->end() || !lists->is_array()) return json::Value::array();
    return *lists;
}

bool isList(const json::Value& list, std::string_view portal, std::int64_t user) {
    if (!list.is_object()) return false;
    std::string listPortal;
    std::int64_t listUser = 0;
    return json::Read(list, "portal", "list", listPortal) && json::Read(list, "user", "list", listUser) &&
           listPortal == portal && listUser == user;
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
        for (const auto& list : readLists(m_file)) {
            if (!isList(list, m_portal, m_user)) continue;
            const auto alerts = list.find("alerts");
            if (alerts == list.end() || !alerts->is_array()) continue;
            for (const auto& alert : *alerts) {
                std::int64_t id = 0;
                std::string day;
                if (!alert.is_object() || !json::Read(alert, "id", "alert", id) ||
                    !json::Read(alert, "day", "alert", day) || id <= 0) {
                    continue;
                }
                m_alerts[id] = day;
            }
        }
    }
    std::unique_lock lock(m_mutex);
    dropEarlierDays(lock);
    m_writer = std::jthread([this](std::stop_token stop) { writeLoop(stop); });
}

UnacknowledgedAlerts::~UnacknowledgedAlerts() {
    m_writer.request_stop();
    m_wake.notify_all();
    if (m_writer.joinable()) m_writer.join();
}

std::string UnacknowledgedAlerts::today() const {
    const auto now = std::chrono::floor<std::chrono::seconds>(m_clock.now());
    const std::tm local = platform::LocalFields(std::chrono::system_clock::to_time_t(now));
    return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

void UnacknowledgedAlerts::dropEarlierDays(std::unique_lock<std::mutex>& lock) {
    const std::string day = today();
    const auto dropped = std::erase_if(m_alerts, [&day](const auto& entry) { return entry.second != day; });
    if (dropped > 0) changed(lock);
}

void UnacknowledgedAlerts::changed(std::unique_lock<std::mutex>&) {
    ++m_version;
    m_wake.notify_all();
}

bool UnacknowledgedAlerts::Contains(std::int64_t id) {
    std::unique_lock lock(m_mutex);
    dropEarlierDays(lock);
    return m_alerts.contains(id);
}

void UnacknowledgedAlerts::Add(std::int64_t id) {
    std::unique_lock lock(m_mutex);
    dropEarlierDays(lock);
    const std::string day = today();
    if (auto [it, added] = m_alerts.try_emplace(id, day); added || it->second != day) {
        it->second = day;
        changed(lock);
    }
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
    dropEarlierDays(lock);
    std::vector<std::int64_t> ids;
    ids.reserve(m_alerts.size());
    for (const auto& entry : m_alerts) ids.push_back(entry.first);
    return ids;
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
            m_lastFailure.clear();
            m_wake.notify_all();
            continue;
        }
        // A full disk or a file held by another program: said once, and tried again in a while or as
        // soon as the list changes; given up at the end.
        if (written.error().message != m_lastFailure) {
            log::Print("Unable to keep the unacknowledged alerts:", written.error());
            m_lastFailure = written.error().message;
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

Result<void> UnacknowledgedAlerts::write(const std::map<std::int64_t, std::string>& alerts) {
    if (m_file.empty()) return {};
    return CatchOutOfMemory(ErrorKind::Storage, [&]() -> Result<void> {
        json::Value kept = json::Value::array();
        for (auto& list : readLists(m_file)) {
            if (!isList(list, m_portal, m_user)) kept.push_back(std::move(list));
        }
        if (!alerts.empty()) {
            json::Value mine = {{"portal", m_portal}, {"user", m_user}, {"alerts", json::Value::array()}};
            for (const auto& [id, day] : alerts) mine["alerts"].push_back({{"id", id}, {"day", day}});
            kept.push_back(std::move(mine));
        }
        std::error_code ignored;
        const fs::path folder = m_file.parent_path();
        if (fs::create_directories(folder, ignored)) fs::permissions(folder, fs::perms::owner_all, ignored);
        if (kept.empty()) {
            // Nothing for anyone: no file.
            fs::remove(m_file, ignored);
            return {};
        }
        std::string text;
        try {
            text = json::Value{{"lists", std::move(kept)}}.dump() + "\n";
        } catch (const nlohmann::json::exception& e) {
            return Fail(ErrorKind::Storage, e.what());
        }
        return platform::ReplaceFileContents(m_file, text);
    });
}

}  // namespace orvane
