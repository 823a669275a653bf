/*
 * Zeroes secrets with sodium_memzero, which the compiler does not optimise away.
 */
#include "secret_bytes.h"

#include <sodium.h>

namespace orvane {

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // Zeroed first, because the move may free the old buffer.
        wipe();
        m_bytes = std::move(other.m_bytes);
    }
    return *this;
}

void SecretBytes::wipe() {
    if (!m_bytes.empty()) sodium_memzero(m_bytes.data(), m_bytes.size());
}

void WipeString(std::string& text) {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
    text.clear();
}

}  // namespace orvane
