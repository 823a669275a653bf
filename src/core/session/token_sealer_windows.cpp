// Windows: the token is sealed with the user-scoped data protection API, without UI.

#include <windows.h>
// After windows.h:
#include <dpapi.h>

#include "base/base64.h"
#include "session/token_sealer.h"

namespace orvane {
namespace {

// Holds no state: Windows manages the key, so a sealed text is all that Unseal needs from Seal.
class DpapiSealer final : public TokenSealer {
public:
    Result<std::string> Seal(std::string_view token) override {
        // DATA_BLOB has a non-const pointer, hence the cast; the call only reads the input, which
        // still belongs to the caller.
        DATA_BLOB in{static_cast<DWORD>(token.size()), reinterpret_cast<BYTE*>(const_cast<char*>(token.data()))};
        DATA_BLOB out{};
        // With UI forbidden the call fails where it would otherwise have to show a prompt.
        if (!CryptProtectData(&in, L"Orvane", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
            return Fail(ErrorKind::Storage, "no secure storage available: CryptProtectData failed with error " +
                                                std::to_string(GetLastError()));
        }
        // The output buffer is allocated by Windows and must be encoded before LocalFree releases
        // it.
        std::string sealed = Base64Encode(out.pbData, out.cbData);
        LocalFree(out.pbData);
        return sealed;
    }

    Result<std::string> Unseal(std::string_view sealedBase64) override {
        auto blob = Base64Decode(sealedBase64);
        if (!blob) return std::unexpected(blob.error());
        DATA_BLOB in{static_cast<DWORD>(blob->size()), reinterpret_cast<BYTE*>(blob->data())};
        DATA_BLOB out{};
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
            return Fail(ErrorKind::Storage, "CryptUnprotectData failed with error " + std::to_string(GetLastError()));
        }
        std::string token(reinterpret_cast<const char*>(out.pbData), out.cbData);
        // LocalFree does not clear memory, so the plain token is overwritten first.
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        return token;
    }
};

}  // namespace

// The bound is ignored, as neither data protection call accepts a time limit.
std::unique_ptr<TokenSealer> MakePlatformSealer(std::chrono::milliseconds) {
    return std::make_unique<DpapiSealer>();
}

}  // namespace orvane
