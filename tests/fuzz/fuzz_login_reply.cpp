// Sign-in and session-check replies: exactly one value (sign-in) and first value only (check).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "portal/api.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    auto strict = orvane::DecodeLoginReply(body, false);
    auto first = orvane::DecodeLoginReply(body, true);
    // Whatever reads as exactly one value also reads as a first value, with the same outcome.
    if (strict.has_value() && !first.has_value()) __builtin_trap();
    if (strict.has_value() && (strict->Token != first->Token || strict->User.ID != first->User.ID)) __builtin_trap();
    return 0;
}
