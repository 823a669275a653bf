// Windows: Win32 file calls and Winsock's address parser.

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h:
#include <windows.h>
// After windows.h:
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace orvane {
namespace {

std::string utf8Of(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// The system's text for an error code, without the trailing line break.
std::string errorText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : utf8Of(text);
}

}  // namespace

namespace platform {

void Wipe(void* data, std::size_t size) {
    if (size != 0) SecureZeroMemory(data, size);
}

bool IsLoopbackAddress(const std::string& literal) {
    IN6_ADDR v6{};
    if (inet_pton(AF_INET6, literal.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    IN_ADDR v4{};
    if (inet_pton(AF_INET, literal.c_str(), &v4) == 1) return v4.S_un.S_un_b.s_b1 == 127;
    return false;
}

std::filesystem::path UserConfigFolder() {
    if (const wchar_t* appData = _wgetenv(L"APPDATA"); appData != nullptr && appData[0] != L'\0') return appData;
    wchar_t* known = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &known))) folder = known;
    CoTaskMemFree(known);
    return folder;
}

Result<void> ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = path;
        temp += L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64() + attempt);
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        return Fail(ErrorKind::Storage, "open " + PathText(temp) + ": " + errorText(GetLastError()));
    }
    const auto failed = [&](const std::string& what) {
        const std::string message = what + " " + PathText(temp) + ": " + errorText(GetLastError());
        CloseHandle(file);
        DeleteFileW(temp.c_str());
        return Fail(ErrorKind::Storage, message);
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 20));
        DWORD n = 0;
        if (!WriteFile(file, bytes.data() + written, chunk, &n, nullptr)) return failed("write");
        written += n;
    }
    if (!FlushFileBuffers(file)) return failed("sync");
    if (!CloseHandle(file)) {
        const std::string message = "close " + PathText(temp) + ": " + errorText(GetLastError());
        DeleteFileW(temp.c_str());
        return Fail(ErrorKind::Storage, message);
    }
    // A scanner or indexer may hold the file open for a moment: tried again for up to half a second.
    BOOL moved = FALSE;
    DWORD code = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 10; ++attempt) {
        moved = MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        code = moved ? ERROR_SUCCESS : GetLastError();
        if (moved || (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION)) break;
        Sleep(50);
    }
    if (!moved) {
        const std::string message = "rename " + PathText(temp) + ": " + errorText(code);
        DeleteFileW(temp.c_str());
        return Fail(ErrorKind::Storage, message);
    }
    return {};
}

std::string PathText(const std::filesystem::path& path) {
    return utf8Of(path.wstring());
}

std::tm UtcFields(std::time_t instant) {
    std::tm fields{};
    gmtime_s(&fields, &instant);
    return fields;
}

std::tm LocalFields(std::time_t instant) {
    std::tm fields{};
    localtime_s(&fields, &instant);
    return fields;
}

}  // namespace platform

}  // namespace orvane
