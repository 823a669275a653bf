#include "command_line.h"

#include "portal/config.h"

namespace orvane::app {

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    const auto fail = [](std::string message) {
        CommandLine error;
        error.action = CommandLine::Action::Error;
        error.error = std::move(message);
        return error;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            result.action = CommandLine::Action::Help;
        } else if (arg == "--version") {
            result.action = CommandLine::Action::Version;
        } else if (arg == "--background") {
            result.background = true;
        } else if (arg == "--portal-url" || arg.starts_with("--portal-url=")) {
            std::string url;
            if (arg == "--portal-url") {
                if (i + 1 >= args.size()) return fail("--portal-url needs a URL");
                url = args[++i];
            } else {
                url = arg.substr(std::string("--portal-url=").size());
            }
            if (auto ok = CheckPortalURL(url); !ok) return fail("--portal-url: " + ok.error().message);
            result.portalUrl = TrimmedBase(url);
        } else {
            return fail("unknown argument: " + arg);
        }
    }
    return result;
}

std::vector<std::string> WithoutToolkitOptions(const std::vector<std::string>& args) {
    std::vector<std::string> ours;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool toolkit = arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg != "-h";
        if (!toolkit) {
            ours.push_back(arg);
        } else if (arg.find('=') == std::string::npos && i + 1 < args.size() && !args[i + 1].starts_with('-')) {
            ++i;  // its value
        }
    }
    return ours;
}

std::string UsageText() {
    return "Usage: orvane [--portal-url URL] [--background] [--help] [--version]\n"
           "  --portal-url URL  the portal to use for this run (https; plain http only on this machine)\n"
           "  --background      start in the system tray (as at sign-in to the desktop)\n"
           "  --help            show this text\n"
           "  --version         show the version\n";
}

}  // namespace orvane::app
