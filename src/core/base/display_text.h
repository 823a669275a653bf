#pragma once

// Portal text as it may be shown to a person: nothing in it can reorder, hide or forge what is
// drawn around it. Pure; any thread. What is stored and logged stays as the portal sent it.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// Whether the text is shown on one line (a title, a site or device name, a severity word) or may
// break into lines (an alert's message).
enum class TextLines { Single, Multiple };

// The text for display:
// - bidirectional controls (embeddings, overrides, isolates, the direction marks), invisible
//   format characters (zero-width space, word joiner, invisible operators, byte order mark, soft
//   hyphen, interlinear annotation marks, tag characters) and control characters other than line
//   breaks are removed; the zero-width joiner and non-joiner stay, since scripts and emoji need them;
// - the line and paragraph separators (U+2028, U+2029) become a blank, and so, on a single line,
//   does every line break (CR, LF, CR LF, NEL, vertical tab, form feed) and a tab; in a message, a
//   line break is one LF, and there is at most one empty line between two lines of text;
// - a character keeps at most three combining marks (more pile up over the lines around it);
// - a byte that begins no well-formed UTF-8 sequence becomes U+FFFD.
std::string DisplayText(std::string_view text, TextLines lines = TextLines::Single);

// True for the code points that DisplayText removes because they are invisible or reorder text.
bool IsHiddenFormatCharacter(std::uint32_t codePoint);

// A field of shown text (DisplayText's) for a line that the program joins from several ("<title> -
// <site>"): when it holds right-to-left letters, it is wrapped in a first-strong isolate (U+2068 ...
// U+2069), so that it cannot pull the program's own words or the other fields across it; other
// text is returned as it is.
std::string Isolated(std::string_view shownText);

}  // namespace orvane
