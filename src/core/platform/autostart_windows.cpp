#include <windows.h>

#include <string>

#include "platform/autostart.h"
#include "platform/utf16.h"

namespace orvane {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"Orvane";

// The per-user Run entry: "C:\...\orvane.exe" --background.
class RunEntryAutostart final : public Autostart {
public:
    explicit RunEntryAutostart(std::string executable)
        : m_command(L"\"" + platform::ToUtf16(executable) + L"\" --background") {}

    bool enabled() const override {
        return RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName, RRF_RT_REG_SZ, nullptr, nullptr, nullptr) ==
               ERROR_SUCCESS;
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
    return std::make_unique<RunEntryAutostart>(std::move(executable));
}

}  // namespace orvane
