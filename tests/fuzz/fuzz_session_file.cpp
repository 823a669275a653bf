// The session file: whatever decodes must encode to bytes that decode to the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "session/sessions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto session = orvane::DecodeSession(std::string_view(reinterpret_cast<const char*>(data), size));
    // Refusing the input is a valid outcome; only accepted records have to survive the round trip.
    if (!session.has_value()) return 0;
    const std::string encoded = orvane::EncodeSession(*session);
    auto again = orvane::DecodeSession(encoded);
    if (!again.has_value()) __builtin_trap();
    if (again->Token != session->Token || again->UserID != session->UserID || again->UserName != session->UserName ||
        again->DeviceID != session->DeviceID || again->Email != session->Email) {
        __builtin_trap();
    }
    // Encoding must settle after one round: the record read back gives the same bytes again, not
    // merely equal fields.
    if (orvane::EncodeSession(*again) != encoded) __builtin_trap();
    return 0;
}
