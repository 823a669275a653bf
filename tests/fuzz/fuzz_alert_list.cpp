// Alert feed replies.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "portal/api.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto alerts = orvane::DecodeAlertList(std::string_view(reinterpret_cast<const char*>(data), size));
    // An alert takes at least one byte of the reply, so more alerts than bytes cannot be right.
    if (alerts.has_value() && alerts->size() > size) __builtin_trap();
    return 0;
}
