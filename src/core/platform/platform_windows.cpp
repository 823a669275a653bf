// Windows: Win32 file calls and Winsock's address parser.

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h:
#include <windows.h>
// After windows.h:
#include <shlobj.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/error_text.h"
#include "platform/platform.h"
#include "platform/utf16.h"

namespace orvane::platform {

// SecureZeroMemory is used because the compiler may drop a plain memset of a buffer that is not
// read again. A size of 0 makes no call, so `data` is not touched then.
void Wipe(void* data, std::size_t size) {
    if (size != 0) SecureZeroMemory(data, size);
}

// Takes address literals only: inet_pton looks up no names, so "localhost" gives false. A text
// that parses as IPv6 is decided there, where only ::1 counts.
bool IsLoopbackAddress(const std::string& literal) {
    IN6_ADDR v6{};
    if (inet_pton(AF_INET6, literal.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    IN_ADDR v4{};
    if (inet_pton(AF_INET, literal.c_str(), &v4) == 1) return v4.S_un.S_un_b.s_b1 == 127;
    return false;
}

namespace {

// An environment variable's folder where it is an absolute path: a relative one, or none, would name
// a folder under whatever folder the process was started in.
std::filesystem::path absoluteFolder(const wchar_t* variable) {
    const wchar_t* value = _wgetenv(variable);
    if (value == nullptr) return {};
    std::filesystem::path folder(value);
    // On Windows an absolute path needs both a drive or share and a root: "C:\x" passes, while
    // "\x" and "C:x" give an empty path.
    return folder.is_absolute() ? folder : std::filesystem::path();
}

}  // namespace

// The environment variable wins over the folder that the shell names. The result is empty when
// neither gives one, so callers must test for that before joining a name to it.
std::filesystem::path UserConfigFolder() {
    if (std::filesystem::path appData = absoluteFolder(L"APPDATA"); !appData.empty()) return appData;
    wchar_t* known = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &known))) folder = known;
    // The shell allocates the text, and it has to be freed whether or not the call succeeded; null
    // is accepted. `folder` has its own copy by now.
    CoTaskMemFree(known);
    return folder;
}

std::string NoUserConfigFolderText() {
    return "APPDATA is not set to an absolute path and Windows names no roaming application data folder";
}

std::optional<std::filesystem::path> SystemConfigFile(const std::filesystem::path&) {
    return std::nullopt;
}

std::vector<std::filesystem::path> SystemConfigFiles(const std::filesystem::path&) {
    return {};
}

std::filesystem::path UserStateFolder() {
    std::filesystem::path local = absoluteFolder(L"LOCALAPPDATA");
    if (local.empty()) {
        wchar_t* known = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known))) local = known;
        CoTaskMemFree(known);
    }
    // An empty folder stays empty: joining "Orvane" to it would give a relative path, under
    // whatever folder the process runs in.
    return local.empty() ? local : local / L"Orvane";
}

std::filesystem::path UserLogFolder() {
    const std::filesystem::path state = UserStateFolder();
    return state.empty() ? state : state / L"logs";
}

bool StandardErrorIsKept() {
    return false;
}

// Writes a temporary file beside the target, flushes and closes it, then renames it over the
// target. A failure before the rename leaves the old contents as they were and removes the
// temporary file. It has to be in the same folder, since this rename cannot cross volumes.
Result<void> ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = path;
        // Process id and tick count make the name, such as "a.json.4120-98765". Adding `attempt`
        // changes it even when two tries fall within the same tick.
        temp += L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64() + attempt);
        // CREATE_NEW fails on an existing name, so a file that belongs to another writer is never
        // overwritten. Only that error leads to another name; any other ends the loop.
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        return Fail(ErrorKind::Storage, "open " + PathText(temp) + ": " + ErrorText(GetLastError()));
    }
    // For failures while the handle is still open. The message is built first, because closing and
    // deleting can change the last error; the close comes before the delete, because the file was
    // opened without sharing.
    const auto failed = [&](const std::string& what) {
        const std::string message = what + " " + PathText(temp) + ": " + ErrorText(GetLastError());
        CloseHandle(file);
        DeleteFileW(temp.c_str());
        return Fail(ErrorKind::Storage, message);
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        // WriteFile counts in a DWORD, so the bytes go in pieces of at most 1 MiB: 2,500,000 bytes
        // go as 1,048,576, 1,048,576 and 402,848. Empty input skips the loop and leaves an empty
        // file.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
        DWORD n = 0;
        if (!WriteFile(file, bytes.data() + written, chunk, &n, nullptr)) return failed("write");
        written += n;
    }
    // The data must reach the disk before the rename, or a power cut could leave the target's name
    // on incomplete contents.
    if (!FlushFileBuffers(file)) return failed("sync");
    // Does not go through `failed`, which would close the same handle a second time.
    if (!CloseHandle(file)) {
        const std::string message = "close " + PathText(temp) + ": " + ErrorText(GetLastError());
        DeleteFileW(temp.c_str());
        return Fail(ErrorKind::Storage, message);
    }
    // A scanner or indexer may hold the file open for a moment: tried again for up to half a second.
    BOOL moved = FALSE;
    DWORD code = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 10; ++attempt) {
        moved = MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        // Kept at once, since Sleep and later calls may change the last error.
        code = moved ? ERROR_SUCCESS : GetLastError();
        if (moved || (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION)) break;
        Sleep(50);
    }
    if (!moved) {
        const std::string message = "rename " + PathText(temp) + ": " + ErrorText(code);
        DeleteFileW(temp.c_str());
        return Fail(ErrorKind::Storage, message);
    }
    return {};
}

Result<void> MakePrivateFolder(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // Catches a path that exists but is no folder. An error from is_directory itself is kept as it
    // is.
    if (!error && !std::filesystem::is_directory(path, error) && !error) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) return Fail(ErrorKind::Storage, "create " + PathText(path) + ": " + error.message());
    return {};
}

Result<void> MakePrivateFile(const std::filesystem::path& path) {
    // OPEN_ALWAYS creates a missing file and leaves the contents of an existing one alone. Full
    // sharing lets this handle coexist with others that read, append to or delete the file.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Fail(ErrorKind::Storage, "open " + PathText(path) + ": " + ErrorText(GetLastError()));
    }
    CloseHandle(file);
    return {};
}

std::string PathText(const std::filesystem::path& path) {
    return ToUtf8(path.wstring());
}

std::tm UtcFields(std::time_t instant) {
    std::tm fields{};
    // Microsoft's gmtime_s takes the result first, the reverse of the C standard's order. It fills
    // the caller's own struct, so threads do not share a buffer.
    gmtime_s(&fields, &instant);
    return fields;
}

std::tm LocalFields(std::time_t instant) {
    std::tm fields{};
    localtime_s(&fields, &instant);
    return fields;
}

}  // namespace orvane::platform
