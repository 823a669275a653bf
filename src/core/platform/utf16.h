#pragma once

// Text between the core's UTF-8 and the UTF-16 of Windows' wide-character calls. Windows only
// (utf16_windows.cpp); pure, any thread.

#include <string>
#include <string_view>

namespace orvane::platform {

// UTF-8 as UTF-16. A byte that begins no well-formed sequence becomes U+FFFD.
std::wstring ToUtf16(std::string_view utf8);

// UTF-16 as UTF-8. A lone surrogate becomes U+FFFD.
std::string ToUtf8(std::wstring_view utf16);

}  // namespace orvane::platform
