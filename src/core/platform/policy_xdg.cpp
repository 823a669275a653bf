#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/platform.h"
#include "platform/policy.h"

namespace fs = std::filesystem;

namespace orvane::platform {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Why `path` cannot be trusted as an administrator's, or nothing: it and every folder above it
// must be root's and writable by root only, so that no user can put another file in its place. A
// folder that others may write to is allowed when it is sticky (as /tmp): there only root can
// rename or remove root's entries. Symbolic links are judged where they are and where they lead.
std::optional<std::string> untrusted(const fs::path& path) {
    const auto judge = [](const fs::path& file) -> std::optional<std::string> {
        bool first = true;
        for (fs::path at = file;; at = at.parent_path()) {
            struct stat info {};
            if (::lstat(at.c_str(), &info) != 0) return PathText(at) + " cannot be examined";
            const bool folder = S_ISDIR(info.st_mode);
            if (info.st_uid != 0) {
                return (first ? std::string("owned by user ") : PathText(at) + " is owned by user ") +
                       std::to_string(info.st_uid) + ", not root";
            }
            const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
            if (!S_ISLNK(info.st_mode) && othersWrite && !(folder && (info.st_mode & S_ISVTX) != 0)) {
                return (first ? std::string() : PathText(at) + " is ") + "writable by group or others";
            }
            first = false;
            if (at == at.parent_path()) return std::nullopt;
        }
    };
    const fs::path absolute = path.lexically_normal();
    if (auto why = judge(absolute)) return why;
    std::error_code error;
    const fs::path real = fs::canonical(absolute, error);
    if (error) return "cannot be resolved: " + error.message();
    if (real != absolute) return judge(real);
    return std::nullopt;
}

}  // namespace

Policy ReadPolicy() {
    Policy policy;
    // The first Orvane/policy.conf of the system's configuration folders that only root can have
    // written; one that anybody else could have put there or changed is named and passed over.
    std::optional<fs::path> path;
    for (auto& candidate : platform::SystemConfigFiles(fs::path("Orvane") / "policy.conf")) {
        if (auto why = untrusted(candidate)) {
            policy.problems.push_back(PathText(candidate) + ": not used: " + *why);
            continue;
        }
        path = std::move(candidate);
        break;
    }
    if (!path) return policy;

    const std::string where = PathText(*path);
    std::ifstream in(*path);
    if (!in) {
        policy.problems.push_back(where + ": cannot be read");
        return policy;
    }
    std::string line;
    for (int number = 1; std::getline(in, line) && number <= 1000; ++number) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.starts_with('#') || text.starts_with(';')) continue;
        const std::string at = where + " line " + std::to_string(number);
        const auto eq = text.find('=');
        if (eq == std::string_view::npos) {
            policy.problems.push_back(at + ": not Key=Value");
            continue;
        }
        const std::string_view key = trimmed(text.substr(0, eq));
        const std::string_view value = trimmed(text.substr(eq + 1));
        if (key == "PortalUrl") {
            policy.portalUrl = std::string(value);
        } else if (key == "Language") {
            policy.language = std::string(value);
        } else if (key == "Autostart") {
            if (value == "1" || value == "0") {
                policy.autostart = value == "1";
            } else {
                policy.problems.push_back(at + ": Autostart is 1 or 0");
            }
        } else {
            policy.problems.push_back(at + ": unknown key " + std::string(key));
        }
    }
    return policy;
}

}  // namespace orvane::platform
