#pragma once

// The few operating-system calls of the core, behind one interface with one implementation per
// platform: platform_posix.cpp (Linux) and platform_windows.cpp. Pure or blocking file work; any
// thread.

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane::platform {

// Overwrites memory with zeros in a way the compiler cannot leave out.
void Wipe(void* data, std::size_t size);

// True when `literal` is a numeric IPv4 address in 127.0.0.0/8 or the IPv6 address ::1.
bool IsLoopbackAddress(const std::string& literal);

// The user's folder for program settings: $XDG_CONFIG_HOME or ~/.config on Linux, %APPDATA% or
// else the roaming application data folder that Windows knows on Windows; only an absolute path
// counts (HOME, XDG_CONFIG_HOME or APPDATA set to a relative one is passed over), and the folder is
// empty when there is none.
std::filesystem::path UserConfigFolder();
// Why UserConfigFolder is empty, for a message: which settings name no folder.
std::string NoUserConfigFolderText();

// The first regular file at `relative` in the system's configuration folders, as the desktop looks
// for it: $XDG_CONFIG_DIRS (by default /etc/xdg) in order, relative entries skipped. None on Windows,
// where machine-wide settings live in the registry.
std::optional<std::filesystem::path> SystemConfigFile(const std::filesystem::path& relative);
// Every regular file at `relative` in the system's configuration folders, in the same order; the
// first is SystemConfigFile's. None on Windows.
std::vector<std::filesystem::path> SystemConfigFiles(const std::filesystem::path& relative);

// The user's folder for what the client keeps between runs besides its settings:
// $XDG_STATE_HOME/orvane or ~/.local/state/orvane on Linux, %LOCALAPPDATA%\Orvane on Windows;
// only an absolute path counts, as for UserConfigFolder; empty when there is none.
std::filesystem::path UserStateFolder();

// The user's folder for the client's log files: $XDG_STATE_HOME/orvane/logs or
// ~/.local/state/orvane/logs on Linux, %LOCALAPPDATA%\Orvane\logs on Windows; empty when there
// is none.
std::filesystem::path UserLogFolder();

// True when someone keeps what the process writes to standard error: a terminal, or the systemd
// journal that started it (JOURNAL_STREAM names standard error's device and inode). Never on
// Windows, where a windowed program has no standard error to read.
bool StandardErrorIsKept();

// Replaces the file at `path` with `bytes` as one step: written next to it, flushed to the disk,
// then moved over it. The file is readable by its owner only (on Windows, as the user's profile
// allows). On failure the previous file is left as it was.
Result<void> ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes);

// Makes the folder at `path`, its missing parents too, or takes the folder already there, so that
// its owner alone may list or enter it: on Linux one made has mode 0700 from its first moment, and
// one that others may read, enter or write is set to 0700; on Windows the folder is as the user's
// profile allows. An error when something other than a folder is there or its mode cannot be set.
Result<void> MakePrivateFolder(const std::filesystem::path& path);

// Makes the file at `path` when it is missing, readable and writable by its owner alone from its
// first moment (mode 0600 on Linux, whatever the process's umask), and takes from one already
// there what others may do with it; its content is left as it is. On Windows the file is as the
// user's profile allows. An error when it cannot be made or something other than a file is there.
Result<void> MakePrivateFile(const std::filesystem::path& path);

// A path as UTF-8 text, for messages.
std::string PathText(const std::filesystem::path& path);

// Calendar fields of an instant, in UTC and in the process's time zone.
std::tm UtcFields(std::time_t instant);
std::tm LocalFields(std::time_t instant);

}  // namespace orvane::platform
