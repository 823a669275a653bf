// The token stored in the session file: a sealed token opens only for its own portal and gives
// back the token exactly; any stored text opens or fails cleanly, and an unmarked one always opens.
// The first byte splits the input into a portal URL and a token.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "portal/config.h"
#include "session/sessions.h"

namespace {

// Seals nothing: Base64 only, so that the fuzzer reaches every path of the file's token.
class PlainSealer final : public orvane::TokenSealer {
public:
    orvane::Result<std::string> Seal(std::string_view bytes) override {
        return orvane::Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }
    orvane::Result<std::string> Unseal(std::string_view sealed) override { return orvane::Base64Decode(sealed); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = data[0] % (rest.size() + 1);
    const std::string_view portal = rest.substr(0, split);
    const std::string_view token = rest.substr(split);
    PlainSealer sealer;

    auto parts = orvane::ReadSealedPayload(orvane::SealedPayload(portal, token));
    if (!parts || parts->portalUrl != orvane::TrimmedBase(portal) || parts->token != token) __builtin_trap();

    auto stored = orvane::SealSessionToken(sealer, portal, token);
    if (!stored || !stored->starts_with(orvane::kSealedTokenMark)) __builtin_trap();
    auto opened = orvane::OpenSessionToken(sealer, *stored, portal);
    if (!opened || *opened != token) __builtin_trap();
    const std::string other = orvane::TrimmedBase(portal) + "x";
    auto elsewhere = orvane::OpenSessionToken(sealer, *stored, other);
    if (elsewhere || elsewhere.error().kind != orvane::ErrorKind::Storage) __builtin_trap();

    // The whole input as a stored value.
    const std::string_view any(reinterpret_cast<const char*>(data), size);
    auto read = orvane::OpenSessionToken(sealer, any, portal);
    if (!any.starts_with(orvane::kSealedTokenMark) && !read) __builtin_trap();
    if (!read && read.error().kind != orvane::ErrorKind::Storage) __builtin_trap();
    return 0;
}
