/*
 * Converts the text to UTF-16 and shows it in a message box.
 */
#include <windows.h>

#include "platform/utf16.h"
#include "user_message.h"

namespace orvane::app {

void ShowUserMessage(MessageKind kind, const std::string& text) {
    const std::wstring wide = platform::ToUtf16(text);
    const UINT icon = kind == MessageKind::Mistake ? MB_ICONERROR : MB_ICONINFORMATION;
    // Blocks the caller until the box is closed.
    MessageBoxW(nullptr, wide.c_str(), L"Orvane", MB_OK | icon | MB_SETFOREGROUND);
}

}  // namespace orvane::app
