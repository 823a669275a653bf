#pragma once

// The words for a Windows error code. Windows only (error_text_windows.cpp); any thread.

#include <string>
#include <string_view>

namespace orvane::platform {

// The system's text for a Windows error code, without its trailing line break. `module` names a
// library whose own messages are looked up before the system's (L"winhttp.dll"); without any
// text, `unknown` and the code are said instead ("error 5").
std::string ErrorText(unsigned long code, const wchar_t* module = nullptr, std::string_view unknown = "error");

}  // namespace orvane::platform
