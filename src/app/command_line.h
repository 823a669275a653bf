#pragma once

// The program's command line: what a run was asked to do. Pure; main() reads it once before
// the application object exists (for --help, --version and plain mistakes) and once after the
// toolkit has taken its own options.

#include <optional>
#include <string>
#include <vector>

namespace orvane::app {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    std::optional<std::string> portalUrl;
    std::optional<std::string> language;  // the windows' language: letters, a region after - or _
    bool background = false;              // started at sign-in to the desktop: stay in the tray
    std::string error;                    // with Action::Error
};

// Reads the arguments after the program name: --portal-url URL (or --portal-url=URL),
// --language CODE (or --language=CODE), --background, --help, --version. A URL that may not carry credentials (plain
// http to a non-loopback host) is an error.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The arguments without the toolkit's own options (single-dash options such as "-style fusion"
// or "-platform offscreen", each with the value that may follow it), for a first reading before
// the toolkit has seen them. What is left out here is checked again after the toolkit took its own.
std::vector<std::string> WithoutToolkitOptions(const std::vector<std::string>& args);

// The --help text, in the language installed in the application (English without one).
std::string UsageText();

}  // namespace orvane::app
