#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/autostart.h"

namespace orvane {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The Orvane value of the per-user Run key, or nothing.
std::optional<std::wstring> runEntry() {
    wchar_t value[1024];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Orvane", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(value);
}

TEST(RunEntryAutostart, OnWritesTheQuotedCommandWithBackground_OffRemovesIt) {
    auto autostart = MakePlatformAutostart("C:\\Program Files\\Orvane\\orvane.exe");
    ASSERT_TRUE(autostart->setEnabled(true));
    EXPECT_TRUE(autostart->enabled());
    EXPECT_EQ(runEntry(), L"\"C:\\Program Files\\Orvane\\orvane.exe\" --background");

    ASSERT_TRUE(autostart->setEnabled(false));
    EXPECT_FALSE(autostart->enabled());
    EXPECT_EQ(runEntry(), std::nullopt);
    EXPECT_TRUE(autostart->setEnabled(false));  // already off
}

}  // namespace
}  // namespace orvane
