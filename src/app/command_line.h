#pragma once

// The program's command line: what a run was asked to do. Pure; used by main() before the
// application object exists.

#include <optional>
#include <string>
#include <vector>

namespace orvane::app {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    std::optional<std::string> portalUrl;
    std::string error;  // with Action::Error
};

// Reads the arguments after the program name: --portal-url URL (or --portal-url=URL), --help,
// --version. A URL that may not carry credentials (plain http to a non-loopback host) is an error.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText();

}  // namespace orvane::app
