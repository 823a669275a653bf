/*
 * Overwrites secret bytes in place before their memory is given up or replaced; releasing or
 * clearing alone would leave the contents behind.
 */
#include "base/secret_bytes.h"

#include "platform/platform.h"

namespace orvane {

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        wipe();
        m_bytes = std::move(other.m_bytes);
    }
    return *this;
}

void SecretBytes::wipe() {
    platform::Wipe(m_bytes.data(), m_bytes.size());
}

void WipeString(std::string& text) {
    platform::Wipe(text.data(), text.size());
    text.clear();
}

}  // namespace orvane
