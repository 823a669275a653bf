// ParseUrl over WinHTTP's URL parser, the one that the WinHTTP transport sends to.

#include <windows.h>
// After windows.h:
#include <winhttp.h>

#include <algorithm>
#include <cctype>

#include "net/url.h"
#include "platform/error_text.h"
#include "platform/utf16.h"

namespace orvane {

Result<UrlParts> ParseUrl(std::string_view url) {
    const std::string text(url);
    const std::wstring wideText = platform::ToUtf16(text);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wideText.c_str(), static_cast<DWORD>(wideText.size()), 0, &parts)) {
        const DWORD code = GetLastError();
        // WinHTTP knows only http and https; another scheme is named so that it can be refused by name.
        if (const auto colon = text.find("://");
            code == ERROR_WINHTTP_UNRECOGNIZED_SCHEME && colon != std::string::npos && colon > 0 &&
            std::ranges::all_of(text.substr(0, colon),
                                [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; })) {
            return CanonicalUrlParts(text.substr(0, colon), "", "");
        }
        return Fail(ErrorKind::Invalid,
                    "parse \"" + text + "\": " + platform::ErrorText(code, L"winhttp.dll", "WinHTTP error"));
    }
    UrlParts result = CanonicalUrlParts(platform::ToUtf8(std::wstring_view(parts.lpszScheme, parts.dwSchemeLength)),
                                        platform::ToUtf8(std::wstring_view(parts.lpszHostName, parts.dwHostNameLength)),
                                        std::to_string(parts.nPort));
    if (result.host.empty()) return Fail(ErrorKind::Invalid, "parse \"" + text + "\": No host part in the URL");
    return result;
}

}  // namespace orvane
