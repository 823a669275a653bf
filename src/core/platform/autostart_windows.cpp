#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/autostart.h"
#include "platform/utf16.h"

namespace orvane {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"Orvane";

// The path in Windows' own form: the toolkit gives it with forward slashes, the installer writes
// backslashes, and the Run entry has one form whoever writes it.
std::wstring nativePath(const std::string& path) {
    std::wstring native = platform::ToUtf16(path);
    std::replace(native.begin(), native.end(), L'/', L'\\');
    return native;
}

// The per-user Run entry: "C:\...\orvane.exe" --background.
class RunEntryAutostart final : public Autostart {
public:
    explicit RunEntryAutostart(const std::string& executable)
        : m_command(L"\"" + nativePath(executable) + L"\" --background") {}

    // The user's entry, or the machine's that a per-machine install writes for everyone.
    bool enabled() const override {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            if (RegGetValueW(root, kRunKey, kValueName, RRF_RT_REG_SZ, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
                return true;
            }
        }
        return false;
    }

    Result<void> setEnabled(bool on) override {
        HKEY key = nullptr;
        LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
        if (rc != ERROR_SUCCESS) return Fail(ErrorKind::Storage, "open the Run key: error " + std::to_string(rc));
        if (on) {
            rc = RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(m_command.c_str()),
                                static_cast<DWORD>((m_command.size() + 1) * sizeof(wchar_t)));
        } else {
            rc = RegDeleteValueW(key, kValueName);
            if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
        }
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS) return Fail(ErrorKind::Storage, "change the Run entry: error " + std::to_string(rc));
        return {};
    }

private:
    std::wstring m_command;
};

}  // namespace

std::unique_ptr<Autostart> MakePlatformAutostart(std::string executable) {
    return std::make_unique<RunEntryAutostart>(executable);
}

}  // namespace orvane
