#pragma once

// The UTF-8 walk shared by the writers of escaped text. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::utf8 {

// Length of the well-formed UTF-8 sequence starting at text[pos], or 0 when the byte there
// does not begin one (overlong forms, surrogates and values above U+10FFFF are not well formed).
std::size_t SequenceLength(std::string_view text, std::size_t pos);

// Code point of one well-formed sequence.
std::uint32_t Decode(std::string_view sequence);

// The two-character escape that a JSON string and a quoted log text share for a code point
// (quote, backslash, LF, CR, tab), or null for any other.
const char* ShortEscape(std::uint32_t codePoint);

// Walks a text in order: onChar(codePoint, sequence) for each well-formed sequence, and
// onInvalid(byte) for each byte that begins none.
template <typename OnChar, typename OnInvalid>
void Walk(std::string_view text, OnChar onChar, OnInvalid onInvalid) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t width = SequenceLength(text, i);
        if (width == 0) {
            onInvalid(static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        const std::string_view sequence = text.substr(i, width);
        onChar(Decode(sequence), sequence);
        i += width;
    }
}

// Appends `text` in double quotes: ShortEscape's escapes first, then each well-formed code point as
// `escape(codePoint)` gives it (empty: as it stands), and each byte that begins no sequence as
// `invalid(byte)` gives it.
template <typename Escape, typename Invalid>
void AppendQuoted(std::string& out, std::string_view text, Escape escape, Invalid invalid) {
    out += '"';
    Walk(
        text,
        [&](std::uint32_t cp, std::string_view sequence) {
            if (const char* shortEscape = ShortEscape(cp)) {
                out += shortEscape;
                return;
            }
            const std::string escaped = escape(cp);
            if (escaped.empty()) {
                out.append(sequence);
            } else {
                out += escaped;
            }
        },
        [&](unsigned char byte) { out += invalid(byte); });
    out += '"';
}

}  // namespace orvane::utf8
