// Alert creation times.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/time_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = orvane::parseAlertTime(text);
    // An accepted time must also get through both formatters and the day calculation, whatever its
    // year; a refused one must give a message that begins with "parsing time".
    if (parsed.has_value()) {
        (void)orvane::FormatSentTime(*parsed);
        (void)orvane::FormatCardTime(*parsed);
        (void)orvane::startOfLocalDay(*parsed);
    } else if (parsed.error().message.find("parsing time") != 0) {
        __builtin_trap();
    }
    return 0;
}
