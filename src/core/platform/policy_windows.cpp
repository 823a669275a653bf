#include <windows.h>

#include <string>

#include "platform/policy.h"
#include "platform/utf16.h"

namespace orvane::platform {
namespace {

constexpr const wchar_t* kPolicyKey = L"SOFTWARE\\Policies\\Pellicor\\Orvane";
constexpr const char* kWhere = "HKLM\\SOFTWARE\\Policies\\Pellicor\\Orvane";

}  // namespace

Policy ReadPolicy() {
    Policy policy;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return policy;

    DWORD size = 0;
    LSTATUS rc = RegGetValueW(key, nullptr, L"PortalUrl", RRF_RT_REG_SZ, nullptr, nullptr, &size);
    if (rc == ERROR_SUCCESS && size <= 64 * 1024) {
        std::wstring url(size / sizeof(wchar_t), L'\0');
        rc = RegGetValueW(key, nullptr, L"PortalUrl", RRF_RT_REG_SZ, nullptr, url.data(), &size);
        if (rc == ERROR_SUCCESS) {
            url.resize(size / sizeof(wchar_t));
            while (!url.empty() && url.back() == L'\0') url.pop_back();
            policy.portalUrl = ToUtf8(url);
        }
    }
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        policy.problems.push_back(std::string(kWhere) + ": PortalUrl is not a text (error " + std::to_string(rc) + ")");
    }

    DWORD autostart = 0;
    size = sizeof autostart;
    rc = RegGetValueW(key, nullptr, L"Autostart", RRF_RT_REG_DWORD, nullptr, &autostart, &size);
    if (rc == ERROR_SUCCESS) {
        if (autostart <= 1) {
            policy.autostart = autostart == 1;
        } else {
            policy.problems.push_back(std::string(kWhere) + ": Autostart is 1 or 0");
        }
    } else if (rc != ERROR_FILE_NOT_FOUND) {
        policy.problems.push_back(std::string(kWhere) + ": Autostart is not a number (error " + std::to_string(rc) +
                                  ")");
    }
    RegCloseKey(key);
    return policy;
}

}  // namespace orvane::platform
