#pragma once

// TokenSealer: the platform's protection of the token at rest (Secret Service or DPAPI). Blocking,
// bounded calls: off the UI thread.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane {

// Protects the session token at rest with the user's own secret facility.
class TokenSealer {
public:
    TokenSealer() = default;
    TokenSealer(const TokenSealer&) = delete;
    TokenSealer& operator=(const TokenSealer&) = delete;
    virtual ~TokenSealer() = default;

    // The bytes' protected form as standard Base64, or an error when no protection is available
    // (kind Locked when the facility is locked, not running or not answering; Storage otherwise).
    virtual Result<std::string> Seal(std::string_view bytes) = 0;
    // The bytes back from their protected form. Errors: Locked when the key cannot be read now
    // (the facility is absent, locked or too slow; the same call may succeed later); Storage when
    // the text is not one this sealer made, or its key is gone for good.
    virtual Result<std::string> Unseal(std::string_view sealedBase64) = 0;
};

// The platform's sealer: on Linux a random key kept in the Secret Service (libsecret) and
// libsodium's secretbox; on Windows the user-scoped data protection API. Every call to the
// secret facility is bounded by `bound`.
std::unique_ptr<TokenSealer> MakePlatformSealer(std::chrono::milliseconds bound = std::chrono::seconds(5));

}  // namespace orvane
