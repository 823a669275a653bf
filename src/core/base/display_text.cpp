#include "base/display_text.h"

#include "base/utf8.h"

namespace orvane {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isLineBreak(std::uint32_t cp) {
    return cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || cp == 0x85;
}

// C0 and C1 controls and DEL (line breaks and tab are handled on their own).
bool isControl(std::uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

}  // namespace

bool IsHiddenFormatCharacter(std::uint32_t cp) {
    return cp == 0x00AD                          // soft hyphen
           || cp == 0x061C                       // Arabic letter mark
           || cp == 0x180E                       // Mongolian vowel separator
           || cp == 0x200B                       // zero-width space
           || cp == 0x200E || cp == 0x200F       // left-to-right and right-to-left marks
           || (cp >= 0x202A && cp <= 0x202E)     // embeddings, pop, overrides
           || (cp >= 0x2060 && cp <= 0x2064)     // word joiner, invisible operators
           || (cp >= 0x2066 && cp <= 0x2069)     // isolates
           || (cp >= 0x206A && cp <= 0x206F)     // deprecated format controls
           || cp == 0xFEFF                       // zero-width no-break space, byte order mark
           || (cp >= 0xFFF9 && cp <= 0xFFFB)     // interlinear annotation
           || (cp >= 0x1D173 && cp <= 0x1D17A)   // musical format controls
           || (cp >= 0xE0000 && cp <= 0xE007F);  // tags
}

std::string DisplayText(std::string_view text, TextLines lines) {
    std::string out;
    out.reserve(text.size());
    bool afterCr = false;  // a CR LF pair is one break
    utf8::Walk(
        text,
        [&](std::uint32_t cp, std::string_view sequence) {
            const bool lf = cp == '\n';
            if (lf && afterCr) {
                afterCr = false;
                return;
            }
            afterCr = cp == '\r';
            if (cp == 0x2028 || cp == 0x2029 || cp == '\t') {
                out += ' ';
            } else if (isLineBreak(cp)) {
                out += lines == TextLines::Multiple ? '\n' : ' ';
            } else if (!isControl(cp) && !IsHiddenFormatCharacter(cp)) {
                out.append(sequence);
            }
        },
        [&](unsigned char) {
            afterCr = false;
            out.append(kReplacement);
        });
    return out;
}

}  // namespace orvane
