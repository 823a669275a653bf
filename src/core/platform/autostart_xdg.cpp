#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "platform/autostart.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace orvane {
namespace {

constexpr const char* kEntryName = "example.pellicor.Orvane.desktop";

// The user's override of the system-wide entry in /etc/xdg/autostart, as the XDG autostart
// specification defines it: a file of the same name in the user's own autostart folder; with
// Hidden=true it turns the entry off.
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

// True when a desktop entry's main group says Hidden=true.
bool hidden(std::istream& in) {
    std::string line;
    bool mainGroup = false;
    while (std::getline(in, line)) {
        const std::string text = trimmed(line);
        if (text.starts_with('[')) {
            mainGroup = text == "[Desktop Entry]";
            continue;
        }
        const auto eq = text.find('=');
        if (mainGroup && eq != std::string::npos && trimmed(text.substr(0, eq)) == "Hidden") {
            return trimmed(text.substr(eq + 1)) == "true";
        }
    }
    return false;
}

class XdgAutostart final : public Autostart {
public:
    bool enabled() const override {
        std::ifstream in(entry());
        return !in || !hidden(in);
    }

    Result<void> setEnabled(bool on) override {
        const fs::path path = entry();
        if (path.empty() || !path.is_absolute()) return Fail(ErrorKind::Storage, "no configuration folder");
        std::error_code error;
        if (on) {
            fs::remove(path, error);
            if (error) return Fail(ErrorKind::Storage, "remove " + path.string() + ": " + error.message());
            return {};
        }
        fs::create_directories(path.parent_path(), error);
        if (error) return Fail(ErrorKind::Storage, "create " + path.parent_path().string() + ": " + error.message());
        return platform::ReplaceFileContents(path, kDisabledEntry);
    }

private:
    static fs::path entry() {
        const fs::path home = platform::UserConfigFolder();
        return home.empty() ? fs::path() : home / "autostart" / kEntryName;
    }
};

}  // namespace

std::unique_ptr<Autostart> MakePlatformAutostart(std::string /*executable: the entry names the command*/) {
    return std::make_unique<XdgAutostart>();
}

}  // namespace orvane
