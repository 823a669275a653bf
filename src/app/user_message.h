#pragma once

// A text for the person who started the client, before any window: the usage, the version, a
// mistake on the command line. On Linux it goes to standard output (a mistake to standard error);
// on Windows, where a program with windows has neither, to a message box. One implementation per
// platform (user_message_posix.cpp, user_message_windows.cpp).

#include <string>

namespace orvane::app {

enum class MessageKind { Information, Mistake };

void ShowUserMessage(MessageKind kind, const std::string& text);

}  // namespace orvane::app
