/*
 * Reads the administrator's settings from one registry key of the local machine into a Policy.
 * ReadPolicy opens the key, has readText fetch the two texts, reads the autostart number itself
 * and closes the key. A key that cannot be opened gives an empty policy, and a missing value keeps
 * its default. Values of the wrong type are described in the policy's `problems` and do not stop
 * the others from being read.
 */
#include <windows.h>

#include <optional>
#include <string>

#include "platform/policy.h"
#include "platform/utf16.h"

namespace orvane::platform {
namespace {

constexpr const wchar_t* kPolicyKey = L"SOFTWARE\\Policies\\Pellicor\\Orvane";
constexpr const char* kWhere = "HKLM\\SOFTWARE\\Policies\\Pellicor\\Orvane";

// A text value of the key: nothing when it is not there, a problem when it is no text.
std::optional<std::string> readText(HKEY key, const wchar_t* name, const char* shown, Policy& policy) {
    DWORD size = 0;
    // Without a buffer the call only reports the size, in bytes and with the terminator: "fr"
    // needs 6 bytes, so `value` gets 3 characters.
    LSTATUS rc = RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size);
    std::optional<std::string> text;
    if (rc == ERROR_SUCCESS && size <= 64 * 1024) {
        std::wstring value(size / sizeof(wchar_t), L'\0');
        rc = RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, value.data(), &size);
        if (rc == ERROR_SUCCESS) {
            // The second call sets `size` to what it really wrote. Terminators are then cut off,
            // as they would otherwise become part of the UTF-8 text.
            value.resize(size / sizeof(wchar_t));
            while (!value.empty() && value.back() == L'\0') value.pop_back();
            text = ToUtf8(value);
        }
    }
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        policy.problems.push_back(std::string(kWhere) + ": " + shown + " is not a text (error " + std::to_string(rc) +
                                  ")");
    }
    return text;
}

}  // namespace

Policy ReadPolicy() {
    Policy policy;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return policy;

    policy.portalUrl = readText(key, L"PortalUrl", "PortalUrl", policy);
    policy.language = readText(key, L"Language", "Language", policy);

    DWORD autostart = 0;
    DWORD size = sizeof autostart;
    LSTATUS rc = RegGetValueW(key, nullptr, L"Autostart", RRF_RT_REG_DWORD, nullptr, &autostart, &size);
    if (rc == ERROR_SUCCESS) {
        // The number is unsigned, so this admits just 0 and 1; a 2 is reported and autostart stays
        // off.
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
