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

// Marks drawn over the character before them; a pile of them spills over the lines around.
bool isCombiningMark(std::uint32_t cp) {
    return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x0483 && cp <= 0x0489) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
           (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F);
}

// Letters written right to left: Hebrew, Arabic, Syriac, Thaana, N'Ko and their neighbours, their
// presentation forms, and the right-to-left blocks beyond the basic plane.
bool isRightToLeft(std::uint32_t cp) {
    return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFE) ||
           (cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF);
}

// Combining marks kept on one character; real scripts need no more.
constexpr int kMarksPerCharacter = 3;

}  // namespace

bool IsHiddenFormatCharacter(std::uint32_t cp) {
    return cp == 0x00AD                          // soft hyphen
           || cp == 0x034F                       // combining grapheme joiner
           || cp == 0x061C                       // Arabic letter mark
           || cp == 0x115F || cp == 0x1160       // Hangul fillers
           || cp == 0x17B4 || cp == 0x17B5       // Khmer inherent vowels
           || (cp >= 0x180B && cp <= 0x180F)     // Mongolian variation selectors and vowel separator
           || cp == 0x200B                       // zero-width space
           || cp == 0x200E || cp == 0x200F       // left-to-right and right-to-left marks
           || (cp >= 0x202A && cp <= 0x202E)     // embeddings, pop, overrides
           || (cp >= 0x2060 && cp <= 0x206F)     // word joiner, invisible operators, isolates, ...
           || cp == 0x3164 || cp == 0xFFA0       // Hangul fillers
           || cp == 0xFEFF                       // zero-width no-break space, byte order mark
           || (cp >= 0xFFF9 && cp <= 0xFFFC)     // interlinear annotation, object replacement
           || (cp >= 0x1BCA0 && cp <= 0x1BCA3)   // shorthand format controls
           || (cp >= 0x1D173 && cp <= 0x1D17A)   // musical format controls
           || (cp >= 0xE0000 && cp <= 0xE0FFF);  // tags and their reserved neighbours
}

std::string DisplayText(std::string_view text, TextLines lines) {
    std::string out;
    out.reserve(text.size());
    bool afterCr = false;  // a CR LF pair is one break
    int breaks = 0;        // line breaks in a row just written
    int marks = 0;         // combining marks on the last character
    const auto put = [&](std::string_view piece, bool lineBreak, bool mark) {
        if (lineBreak && ++breaks > 2) return;  // one empty line at most
        if (!lineBreak) breaks = 0;
        if (mark && ++marks > kMarksPerCharacter) return;
        if (!mark) marks = 0;
        out.append(piece);
    };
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
                put(" ", false, false);
            } else if (isLineBreak(cp)) {
                if (lines == TextLines::Multiple) {
                    put("\n", true, false);
                } else {
                    put(" ", false, false);
                }
            } else if (!isControl(cp) && !IsHiddenFormatCharacter(cp)) {
                put(sequence, false, isCombiningMark(cp));
            }
        },
        [&](unsigned char) {
            afterCr = false;
            put(kReplacement, false, false);
        });
    return out;
}

std::string Isolated(std::string_view shownText) {
    bool rightToLeft = false;
    utf8::Walk(
        shownText, [&](std::uint32_t cp, std::string_view) { rightToLeft = rightToLeft || isRightToLeft(cp); },
        [](unsigned char) {});
    if (!rightToLeft) return std::string(shownText);
    return "\xE2\x81\xA8" + std::string(shownText) + "\xE2\x81\xA9";
}

}  // namespace orvane
