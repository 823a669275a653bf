// Reply text sanitising: the result is valid UTF-8, sanitising it again changes nothing, and a
// text that the JSON reader accepts as it is needs no change at all.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json_read.h"
#include "base/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto clean = orvane::json::SanitizeText(text);
    const std::string_view result = clean ? std::string_view(*clean) : text;
    bool valid = true;
    orvane::utf8::Walk(
        result, [](std::uint32_t, std::string_view) {}, [&valid](unsigned char) { valid = false; });
    if (!valid) __builtin_trap();
    if (orvane::json::SanitizeText(result).has_value()) __builtin_trap();
    // Only texts that the JSON reader itself refuses are changed (it stops reading at a NUL byte).
    if (clean && text.find('\0') == std::string_view::npos && nlohmann::json::accept(text)) __builtin_trap();
    auto first = orvane::json::ParseFirst(text);
    auto one = orvane::json::ParseOne(text);
    if (one.has_value() && (!first.has_value() || *one != *first)) __builtin_trap();
    return 0;
}
