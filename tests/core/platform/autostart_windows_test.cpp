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

// The toolkit names the program with forward slashes; the entry has the installer's form whoever
// writes it: backslashes, quoted, any letters kept.
TEST(RunEntryAutostart, WritesTheNativePathWhateverTheSlashes) {
    const struct {
        const char* given;
        const wchar_t* written;
    } cases[] = {
        {"C:/Users/ann/AppData/Local/Programs/Orvane/orvane.exe",
         L"\"C:\\Users\\ann\\AppData\\Local\\Programs\\Orvane\\orvane.exe\" --background"},
        {"C:\\Users\\ann/AppData\\Local/Programs/Orvane\\orvane.exe",
         L"\"C:\\Users\\ann\\AppData\\Local\\Programs\\Orvane\\orvane.exe\" --background"},
        {"D:/Sch\xc3\xb6n Dir/orvane.exe", L"\"D:\\Sch\u00f6n Dir\\orvane.exe\" --background"},
    };
    for (const auto& c : cases) {
        auto autostart = MakePlatformAutostart(c.given);
        ASSERT_TRUE(autostart->setEnabled(true)) << c.given;
        EXPECT_EQ(runEntry(), std::wstring(c.written)) << c.given;
    }
    ASSERT_TRUE(MakePlatformAutostart("C:/x/orvane.exe")->setEnabled(false));
}

// A per-machine install writes the machine's Run entry for everyone: the client starts whatever
// the user's own entry says.
TEST(RunEntryAutostart, TheMachinesRunEntryStartsItToo) {
    auto autostart = MakePlatformAutostart("C:/Program Files/Orvane/orvane.exe");
    ASSERT_TRUE(autostart->setEnabled(false));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring command = L"\"C:\\Program Files\\Orvane\\orvane.exe\" --background";
    ASSERT_EQ(RegSetValueExW(key, L"Orvane", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                             static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_TRUE(autostart->enabled());
    RegDeleteValueW(key, L"Orvane");
    RegCloseKey(key);
    EXPECT_FALSE(autostart->enabled());
}

}  // namespace
}  // namespace orvane
