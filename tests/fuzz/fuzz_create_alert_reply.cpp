// Create-alert replies (the status code comes from the first two bytes).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "portal/create_alert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const long status = 100 + (data[0] << 8 | data[1]) % 500;
    auto outcome =
        orvane::DecodeCreateAlertReply(status, std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
    if (!outcome.has_value() && outcome.error().message.empty()) __builtin_trap();
    return 0;
}
