#include "base/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace orvane {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each byte as a Base64 digit, or -1 for a byte outside the alphabet.
constexpr std::array<int, 256> kDigitValues = [] {
    std::array<int, 256> values{};
    values.fill(-1);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
    return values;
}();

std::unexpected<Error> notBase64() {
    return Fail(ErrorKind::Storage, "not standard Base64");
}

}  // namespace

std::string Base64Encode(const unsigned char* data, std::size_t size) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t bytes = std::min<std::size_t>(3, size - i);
        std::uint32_t group = static_cast<std::uint32_t>(data[i]) << 16;
        if (bytes > 1) group |= static_cast<std::uint32_t>(data[i + 1]) << 8;
        if (bytes > 2) group |= data[i + 2];
        // n bytes make n + 1 digits; padding fills the group of four.
        for (std::size_t digit = 0; digit < 4; ++digit) {
            out += digit <= bytes ? kAlphabet[(group >> (18 - 6 * digit)) & 0x3F] : '=';
        }
    }
    return out;
}

Result<std::string> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return notBase64();
    std::size_t padding = 0;
    if (text.ends_with("==")) {
        padding = 2;
    } else if (text.ends_with('=')) {
        padding = 1;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t start = 0; start < text.size(); start += 4) {
        // Only the last group may be padded; an '=' anywhere else is outside the alphabet.
        const std::size_t digits = start + 4 == text.size() ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            int value = 0;
            if (i < digits) {
                value = kDigitValues[static_cast<unsigned char>(text[start + i])];
                if (value < 0) return notBase64();
            }
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        const std::size_t bytes = digits - 1;
        // The bits that padding leaves over are zero, so that one text stands for one byte string.
        if ((group & ((1U << (8 * (3 - bytes))) - 1)) != 0) return notBase64();
        for (std::size_t i = 0; i < bytes; ++i) out += static_cast<char>((group >> (16 - 8 * i)) & 0xFF);
    }
    return out;
}

}  // namespace orvane
