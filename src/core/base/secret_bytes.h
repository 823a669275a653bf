#pragma once

// Memory for secrets that is wiped when released. Values: one owner at a time.

#include <cstddef>
#include <string>
#include <vector>

namespace orvane {

// Bytes that are wiped when they are no longer needed.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : m_bytes(size) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept : m_bytes(std::move(other.m_bytes)) {}
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes() { wipe(); }

    unsigned char* data() { return m_bytes.data(); }
    const unsigned char* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }

private:
    void wipe();
    std::vector<unsigned char> m_bytes;
};

// Overwrites a string's characters before it is released.
void WipeString(std::string& text);

}  // namespace orvane
