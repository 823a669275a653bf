#pragma once

// An administrator's settings for every user of the computer, read once at start: the portal and
// the start at sign-in kept on. File or registry reading; any thread.

#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

struct Policy {
    std::optional<std::string> portalUrl;  // as the administrator wrote it; checked where it is used
    bool autostart = false;                // the start at sign-in is kept on
    std::optional<std::string> language;   // the windows' language ("fr", "de-CH"); checked where it is used
    std::vector<std::string> problems;     // what was left out, and why, for the log
};

// Linux: the first Orvane/policy.conf in the system's configuration folders ($XDG_CONFIG_DIRS, by
// default /etc/xdg) that only root can have written: owned by root and writable by root only, in
// folders of root's that only root can write to (or sticky ones, as /tmp); one that is not is
// passed over and named in `problems`. Lines of Key=Value (blanks around either ignored; empty lines and lines
// starting with # or ; are comments): PortalUrl=https://portal.example, Autostart=1 (or 0), Language=fr.
// Windows: HKLM\SOFTWARE\Policies\Pellicor\Orvane, PortalUrl (REG_SZ), Autostart (REG_DWORD,
// 1 = on) and Language (REG_SZ). No policy is an empty one; unknown keys and unreadable values are left out and named
// in `problems`.
Policy ReadPolicy();

}  // namespace orvane::platform
