/*
 * Turns an alert's severity text into a level: DisplayText cleans it, trimmed cuts the blanks off
 * both ends, and equalsFolded compares the rest with two known words.
 */
#include "portal/severity.h"

#include <string>

#include "base/display_text.h"

namespace orvane {
namespace {

// Only `word` is folded, so `upper` must already be in capitals; "High" matches "HIGH" but would
// not match "high".
bool equalsFolded(std::string_view word, std::string_view upper) {
    if (word.size() != upper.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

bool isAsciiBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Without the blanks around it: ASCII white space and the no-break space.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
    // Blanks can be mixed, so each pass removes one from the front until neither kind is left; the
    // second loop does the same at the back.
    for (;;) {
        if (text.starts_with(kNoBreakSpace)) {
            text.remove_prefix(kNoBreakSpace.size());
        } else if (!text.empty() && isAsciiBlank(text.front())) {
            text.remove_prefix(1);
        } else {
            break;
        }
    }
    for (;;) {
        if (text.ends_with(kNoBreakSpace)) {
            text.remove_suffix(kNoBreakSpace.size());
        } else if (!text.empty() && isAsciiBlank(text.back())) {
            text.remove_suffix(1);
        } else {
            break;
        }
    }
    return text;
}

}  // namespace

SeverityLevel SeverityLevelOf(std::string_view severity) {
    const std::string shown = DisplayText(severity);
    // A view into `shown`, which must outlive it.
    const std::string_view word = trimmed(shown);
    if (equalsFolded(word, "CRITICAL")) return SeverityLevel::Critical;
    if (equalsFolded(word, "HIGH")) return SeverityLevel::High;
    return SeverityLevel::Neutral;
}

}  // namespace orvane
