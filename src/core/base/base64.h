#pragma once

// Standard Base64 (RFC 4648: the alphabet with + and /, padded with =) and its strict inverse, in
// which one text stands for one byte string. Pure; any thread.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane {

// The bytes as standard Base64 with its padding; empty for no bytes.
std::string Base64Encode(const unsigned char* data, std::size_t size);

// The bytes of a standard Base64 text. Only the exact encoding of some bytes is taken: no blank,
// line break or character outside the alphabet, padding only at the end and only as much as the
// length needs, and the bits that the padding leaves over all zero. Anything else fails (kind
// Storage: the texts read here are stored ones) with "not standard Base64".
Result<std::string> Base64Decode(std::string_view text);

}  // namespace orvane
