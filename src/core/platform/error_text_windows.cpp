/*
 * Turns a Windows error code into UTF-8 text: the system writes the message into a buffer it
 * allocates itself, which is copied, freed, trimmed at its end and converted.
 */
#include <windows.h>

#include "platform/error_text.h"
#include "platform/utf16.h"

namespace orvane::platform {

std::string ErrorText(unsigned long code, const wchar_t* module, std::string_view unknown) {
    // No arguments are passed, so placeholders such as %1 must stay as they are instead of being
    // filled in.
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    if (module != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(flags, module != nullptr ? GetModuleHandleW(module) : nullptr, code, 0,
                                        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    return text.empty() ? std::string(unknown) + " " + std::to_string(code) : ToUtf8(text);
}

}  // namespace orvane::platform
