#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The first Orvane/policy.conf of the system's configuration folders.
std::optional<fs::path> policyFile() {
    return platform::SystemConfigFile(fs::path("Orvane") / "policy.conf");
}

}  // namespace

Policy ReadPolicy() {
    Policy policy;
    const auto path = policyFile();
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
