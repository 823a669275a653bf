#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace orvane::platform {
namespace {

// The log folder is under the user's local (not roaming) application data, whatever its letters.
TEST(UserLogFolder, UnderLocalAppData) {
    wchar_t old[MAX_PATH * 4];
    const DWORD kept = GetEnvironmentVariableW(L"LOCALAPPDATA", old, MAX_PATH * 4);
    const struct {
        const wchar_t* localAppData;
        const wchar_t* folder;
    } cases[] = {
        {L"C:\\Users\\ann\\AppData\\Local", L"C:\\Users\\ann\\AppData\\Local\\Orvane\\logs"},
        {L"D:\\Profiles\\J\u00f6rg\\Local", L"D:\\Profiles\\J\u00f6rg\\Local\\Orvane\\logs"},
    };
    for (const auto& c : cases) {
        _wputenv_s(L"LOCALAPPDATA", c.localAppData);
        EXPECT_EQ(UserLogFolder().wstring(), std::wstring(c.folder));
    }
    // Without the variable, the known folder: still ending in Orvane\logs.
    _wputenv_s(L"LOCALAPPDATA", L"");
    const std::wstring known = UserLogFolder().wstring();
    EXPECT_TRUE(known.ends_with(L"\\Orvane\\logs")) << PathText(UserLogFolder());
    if (kept > 0 && kept < MAX_PATH * 4) _wputenv_s(L"LOCALAPPDATA", old);
    EXPECT_FALSE(StandardErrorIsKept());
}

// The settings folder is APPDATA where that is an absolute path, else the roaming folder Windows
// knows: never a relative path, which would follow the current folder.
TEST(UserConfigFolder, AppDataWhenAbsoluteElseTheKnownFolder) {
    wchar_t old[MAX_PATH * 4];
    const DWORD kept = GetEnvironmentVariableW(L"APPDATA", old, MAX_PATH * 4);
    _wputenv_s(L"APPDATA", L"D:\\Profiles\\J\u00f6rg\\Roaming");
    EXPECT_EQ(UserConfigFolder().wstring(), std::wstring(L"D:\\Profiles\\J\u00f6rg\\Roaming"));
    for (const wchar_t* value : {L"", L"Roaming", L".\\Roaming", L"\\Roaming", L"C:Roaming"}) {
        _wputenv_s(L"APPDATA", value);
        const std::filesystem::path folder = UserConfigFolder();
        EXPECT_TRUE(folder.is_absolute()) << PathText(folder);
        EXPECT_NE(folder.wstring().find(L"Roaming"), std::wstring::npos) << PathText(folder);  // the known one
    }
    _wputenv_s(L"APPDATA", L"");
    if (kept > 0 && kept < MAX_PATH * 4) _wputenv_s(L"APPDATA", old);
    EXPECT_FALSE(NoUserConfigFolderText().empty());
}

}  // namespace
}  // namespace orvane::platform
