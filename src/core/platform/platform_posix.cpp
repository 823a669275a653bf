// Linux: POSIX calls, libsodium for wiping.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sodium.h>

#include "platform/platform.h"

namespace orvane::platform {

// A size of 0 returns before the call, so `data` may be null then.
void Wipe(void* data, std::size_t size) {
    if (size != 0) sodium_memzero(data, size);
}

bool IsLoopbackAddress(const std::string& literal) {
    in6_addr v6{};
    if (inet_pton(AF_INET6, literal.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    in_addr v4{};
    if (inet_pton(AF_INET, literal.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return false;
}

namespace {

// $HOME where it is an absolute path: a relative one, or none, would name a folder under whatever
// folder the process was started in.
const char* homeFolder() {
    const char* home = std::getenv("HOME");
    return home != nullptr && home[0] == '/' ? home : nullptr;
}

}  // namespace

std::filesystem::path UserConfigFolder() {
    // An empty value fails the test for '/' as a relative one does, and HOME is tried next.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
    if (const char* home = homeFolder()) return std::filesystem::path(home) / ".config";
    return {};
}

std::string NoUserConfigFolderText() {
    return "neither XDG_CONFIG_HOME nor HOME is set to an absolute path";
}

std::vector<std::filesystem::path> SystemConfigFiles(const std::filesystem::path& relative) {
    std::vector<std::filesystem::path> found;
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    const std::string_view list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/etc/xdg";
    std::size_t start = 0;
    // With "/a:/b" (size 5) the first entry ends at 2 and the next starts at 3; no further colon
    // is found, so `end` is capped at 5 and `start` becomes 6, which ends the loop. Empty entries,
    // as after a trailing colon, make an empty path and are skipped as not absolute.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        const std::filesystem::path dir(list.substr(start, end - start));
        start = end + 1;
        if (!dir.is_absolute()) continue;
        std::error_code error;
        std::filesystem::path candidate = dir / relative;
        // The overload with an error code does not throw: a candidate that cannot be examined
        // counts as missing and the search goes on.
        if (std::filesystem::is_regular_file(candidate, error)) found.push_back(std::move(candidate));
    }
    return found;
}

std::optional<std::filesystem::path> SystemConfigFile(const std::filesystem::path& relative) {
    auto found = SystemConfigFiles(relative);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::filesystem::path UserStateFolder() {
    std::filesystem::path state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
        state = xdg;
    } else if (const char* home = homeFolder()) {
        state = std::filesystem::path(home) / ".local" / "state";
    } else {
        return {};
    }
    return state / "orvane";
}

std::filesystem::path UserLogFolder() {
    const std::filesystem::path state = UserStateFolder();
    // An empty state folder must stay empty: joined with "logs" it would become a relative path
    // under the working directory.
    return state.empty() ? state : state / "logs";
}

bool StandardErrorIsKept() {
    if (::isatty(STDERR_FILENO) == 1) return true;
    const char* journal = std::getenv("JOURNAL_STREAM");
    struct stat info {};
    if (journal == nullptr || ::fstat(STDERR_FILENO, &info) != 0) return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    char rest = 0;
    // The variable is inherited even by processes whose standard error was redirected, so its
    // numbers must match the open descriptor. The extra %c catches trailing text: "8:123" yields 2
    // fields, "8:123x" yields 3 and is refused.
    return std::sscanf(journal, "%llu:%llu%c", &device, &inode, &rest) == 2 && device == info.st_dev &&
           inode == info.st_ino;
}

// The rename replaces the directory entry, so a symbolic link at `path` is itself replaced and its
// target stays untouched.
Result<void> ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes) {
    // The temporary file shares the target's folder because a rename cannot cross file systems.
    // mkstemp overwrites the XXXXXX in place, so `temp` holds the real name afterwards.
    std::string temp = (path.parent_path() / (path.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) return Fail(ErrorKind::Storage, "open " + temp + ": " + std::strerror(errno));
    const auto failed = [&](const std::string& what) {
        // The message is built first, since close and unlink may change errno.
        const std::string message = what + " " + temp + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return Fail(ErrorKind::Storage, message);
    };
    if (::fchmod(fd, 0600) != 0) return failed("chmod");
    std::size_t written = 0;
    // A write may take fewer bytes than offered: if 4 of 10 go out, the next round offers the
    // remaining 6. A call interrupted by a signal is repeated.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed("write");
        }
        written += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, or a crash could leave the final name on a file whose data never
    // reached the disk.
    if (::fsync(fd) != 0) return failed("sync");
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        return Fail(ErrorKind::Storage, "close " + temp + ": " + std::strerror(errno));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string message = "rename " + temp + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return Fail(ErrorKind::Storage, message);
    }
    return {};
}

Result<void> MakePrivateFolder(const std::filesystem::path& path) {
    // Missing parents get the default mode; only the last folder is made private. A path of one
    // part has no parent to create.
    const std::filesystem::path parent = path.parent_path();
    std::error_code error;
    if (!parent.empty()) std::filesystem::create_directories(parent, error);
    if (error) return Fail(ErrorKind::Storage, "create " + parent.string() + ": " + error.message());
    // EEXIST passes here whatever is there; O_DIRECTORY in the open below then refuses anything
    // but a folder.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return Fail(ErrorKind::Storage, "create " + path.string() + ": " + std::strerror(errno));
    }
    // The folder opened, not its name, is looked at and changed: nothing can take its place between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail(ErrorKind::Storage, "open " + path.string() + ": " + std::strerror(errno));
    struct stat info {};
    // Failures are collected here so that one close serves every outcome and errno is read before
    // it. Mode 0755 masked with 077 leaves 055, so it is reset to 0700; 0700 leaves 0 and is not
    // touched.
    std::string failure;
    if (::fstat(fd, &info) != 0) {
        failure = "stat " + path.string() + ": " + std::strerror(errno);
    } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        failure = "chmod " + path.string() + ": " + std::strerror(errno);
    }
    ::close(fd);
    if (!failure.empty()) return Fail(ErrorKind::Storage, failure);
    return {};
}

Result<void> MakePrivateFile(const std::filesystem::path& path) {
    // Made with the owner's mode by the call that makes it; never blocks on a pipe put there.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    // A named pipe without a reader already fails here, because of O_NONBLOCK; one with a reader
    // opens and is turned down by the file type check.
    if (fd < 0) return Fail(ErrorKind::Storage, "open " + path.string() + ": " + std::strerror(errno));
    struct stat info {};
    std::string failure;
    // The type is checked before the mode, so the permissions of a device or pipe are never
    // changed.
    if (::fstat(fd, &info) != 0) {
        failure = "stat " + path.string() + ": " + std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        failure = "open " + path.string() + ": not a regular file";
    } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
        failure = "chmod " + path.string() + ": " + std::strerror(errno);
    }
    ::close(fd);
    if (!failure.empty()) return Fail(ErrorKind::Storage, failure);
    return {};
}

std::string PathText(const std::filesystem::path& path) {
    return path.string();
}

std::tm UtcFields(std::time_t instant) {
    std::tm fields{};
    // The _r form fills the caller's own structure instead of a shared static one, so threads do
    // not overwrite each other's result.
    gmtime_r(&instant, &fields);
    return fields;
}

std::tm LocalFields(std::time_t instant) {
    std::tm fields{};
    // The fields keep the conventions of std::tm: months count from 0 and years from 1900, so 2024
    // is 124.
    localtime_r(&instant, &fields);
    return fields;
}

}  // namespace orvane::platform
