/*
 * Writes the text unchanged, so the caller supplies any final newline.
 */
#include <cstdio>

#include "user_message.h"

namespace orvane::app {

void ShowUserMessage(MessageKind kind, const std::string& text) {
    std::fputs(text.c_str(), kind == MessageKind::Mistake ? stderr : stdout);
}

}  // namespace orvane::app
