#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/autostart.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace orvane {
namespace {

constexpr const char* kEntryName = "example.pellicor.Orvane.desktop";

// The user's entry turning a system-wide one off: a file of the same name in the user's own
// autostart folder takes the place of the system's, and Hidden=true makes it start nothing.
constexpr const char* kDisabledEntry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Orvane\n"
    "Exec=orvane --background\n"
    "Hidden=true\n";

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// True when the desktop starts the entry in `in` at sign-in: its main group says neither
// Hidden=true nor X-GNOME-Autostart-enabled=false (values are case-sensitive).
bool starts(std::istream& in) {
    std::string line;
    bool mainGroup = false;
    bool on = true;
    while (std::getline(in, line)) {
        const std::string text = trimmed(line);
        if (text.starts_with('[')) {
            mainGroup = text == "[Desktop Entry]";
            continue;
        }
        const auto eq = text.find('=');
        if (!mainGroup || eq == std::string::npos) continue;
        const std::string key = trimmed(text.substr(0, eq));
        const std::string value = trimmed(text.substr(eq + 1));
        if (key == "Hidden" && value == "true") on = false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") on = false;
    }
    return on;
}

// An argument of an Exec line: kept as it is when it holds only characters that need no
// quoting, else in double quotes with `"`, `` ` ``, `$` and `\` escaped; then, as for every
// value, each backslash doubled, and a percent sign written twice (it starts a field code).
std::string execArgument(std::string_view argument) {
    bool plain = !argument.empty();
    for (const char c : argument) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                          c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '@';
        plain = plain && safe;
    }
    std::string quoted;
    if (plain) {
        quoted = argument;
    } else {
        quoted = "\"";
        for (const char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    }
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value += '\\';
        if (c == '%') value += '%';
        value += c;
    }
    return value;
}

// A line break in a value would start a new key.
bool fitsOnALine(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

class XdgAutostart final : public Autostart {
public:
    explicit XdgAutostart(std::string executable) : m_executable(std::move(executable)) {}

    bool enabled() const override {
        if (auto state = userEntryStarts()) return *state;
        return systemEntryStarts();
    }

    Result<void> setEnabled(bool on) override {
        const fs::path path = userEntry();
        if (path.empty() || !path.is_absolute()) return Fail(ErrorKind::Storage, "no configuration folder");
        std::error_code error;
        // Where the system's entries alone give what is asked (on: one that starts the client; off:
        // none at all), the user's own entry would only shadow them.
        if (on ? systemEntryStarts() : !systemEntry()) {
            fs::remove(path, error);
            if (error) return Fail(ErrorKind::Storage, "remove " + platform::PathText(path) + ": " + error.message());
            return {};
        }
        std::string text = kDisabledEntry;
        if (on) {
            // No system entry that starts it (a build run where it was built, or one the system
            // turned off): the user's entry is a whole one of its own.
            if (!fs::path(m_executable).is_absolute() || !fitsOnALine(m_executable)) {
                return Fail(ErrorKind::Invalid, "no absolute path of the program to start: " + m_executable);
            }
            text =
                "[Desktop Entry]\n"
                "Type=Application\n"
                "Name=Orvane\n"
                "Comment=Starts the Pellicor site-safety alerts when you sign in\n"
                "Exec=" +
                execArgument(m_executable) +
                " --background\n"
                "Icon=example.pellicor.Orvane\n"
                "Terminal=false\n"
                "NoDisplay=true\n"
                "X-GNOME-Autostart-enabled=true\n";
        }
        fs::create_directories(path.parent_path(), error);
        if (error) {
            return Fail(ErrorKind::Storage,
                        "create " + platform::PathText(path.parent_path()) + ": " + error.message());
        }
        return platform::ReplaceFileContents(path, text);
    }

private:
    static fs::path userEntry() {
        const fs::path home = platform::UserConfigFolder();
        return home.empty() ? fs::path() : home / "autostart" / kEntryName;
    }

    // The first entry of that name in the system's configuration folders, as the desktop looks
    // for it.
    static std::optional<fs::path> systemEntry() {
        return platform::SystemConfigFile(fs::path("autostart") / kEntryName);
    }

    static bool systemEntryStarts() {
        const auto path = systemEntry();
        if (!path) return false;
        std::ifstream in(*path);
        return in && starts(in);
    }

    // Whether the user's entry starts the client, or nothing when there is no user entry.
    static std::optional<bool> userEntryStarts() {
        const fs::path path = userEntry();
        if (path.empty()) return std::nullopt;
        std::ifstream in(path);
        if (!in) return std::nullopt;
        return starts(in);
    }

    std::string m_executable;
};

}  // namespace

std::unique_ptr<Autostart> MakePlatformAutostart(std::string executable) {
    return std::make_unique<XdgAutostart>(std::move(executable));
}

}  // namespace orvane
