#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane::utf8 {

// Length of the well-formed UTF-8 sequence starting at text[pos], or 0 when the byte there
// does not begin one (overlong forms, surrogates and values above U+10FFFF are not well formed).
std::size_t SequenceLength(std::string_view text, std::size_t pos);

// Code point of one well-formed sequence.
std::uint32_t Decode(std::string_view sequence);

}  // namespace orvane::utf8
