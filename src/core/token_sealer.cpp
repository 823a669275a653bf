/*
 * Converts bytes to and from standard Base64 with libsodium, reporting text that does not decode
 * as an error.
 */
#include "token_sealer.h"

#include <sodium.h>

namespace orvane {

std::string Base64Encode(const unsigned char* data, std::size_t size) {
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    std::string out(sodium_base64_encoded_len(size, variant), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, variant);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

Result<std::string> Base64Decode(std::string_view text) {
    if (sodium_init() < 0) return Fail(ErrorKind::Storage, "libsodium could not be initialised");
    // An upper limit, cut to the real length below: 44 characters reserve 44 / 4 * 3 + 3 = 36
    // bytes for a 32-byte key.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium can stop at a foreign character and still succeed, so the
    // end is compared too.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return Fail(ErrorKind::Storage, "not standard Base64");
    }
    out.resize(length);
    return out;
}

}  // namespace orvane
