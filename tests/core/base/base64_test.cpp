/*
 * Checks Base64 in both directions: bytes to one exact text, and text back to bytes or to an
 * error. Fixed pairs pin the exact output, a sweep over byte values and alphabet characters covers
 * the bit positions, and malformed texts must be refused. The encode helper feeds string data to
 * the encoder, which takes a pointer and a length.
 */
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "test_support.h"

namespace orvane {
namespace {

// The length is passed along with the pointer, so a zero byte inside the text is encoded like any
// other and does not end it.
std::string encode(std::string_view bytes) {
    return Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The sealed token's text: one text for one byte string, on every platform.
TEST(Base64, DecodingIsStrict) {
    // An expected value of {} means the text must be refused. In "QR==" the R is 17, binary
    // 010001: its low four bits belong to no byte and are not zero. "QUJ=" fails likewise, as J is
    // 9, binary 001001, with two spare bits of 01.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"QQ==", "A"}, {"QUI=", "AB"}, {"QUJD", "ABC"}, {"", ""},         {"QR==", {}}, {"QUJ=", {}}, {"QQ=", {}},
        {"QQ", {}},    {"Q Q==", {}},  {"QQ==\n", {}},  {"QQ==QQ==", {}}, {"Q=Q=", {}}, {"QU-D", {}}, {"QU_D", {}}};
    for (const auto& [text, expected] : cases) {
        auto decoded = Base64Decode(text);
        if (expected) {
            ASSERT_TRUE(decoded) << text << ": " << decoded.error().message;
            EXPECT_EQ(*decoded, *expected) << text;
        } else {
            EXPECT_FALSE(decoded) << text;
        }
    }
    const unsigned char bytes[] = {0x00, 0xFF, 0x10, 0x80, 0x7F};
    EXPECT_EQ(Base64Encode(bytes, sizeof bytes), "AP8QgH8=");
}

// The test vectors of RFC 4648, both ways.
TEST(Base64, StandardVectors) {
    // Lengths from 0 to 6 reach each remainder modulo 3 twice or more: "foob" leaves one byte over
    // and takes two padding signs, "fooba" leaves two and takes one.
    const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(encode(bytes), text) << bytes;
        auto decoded = Base64Decode(text);
        ASSERT_TRUE(decoded) << text << ": " << decoded.error().message;
        EXPECT_EQ(*decoded, bytes) << text;
    }
}

// Every byte value, at each of the three places in a group and with each length of padding; and
// every text with padding bits set, which no encoder writes, is refused.
TEST(Base64, EveryByteRoundTrips_PaddingBitsMustBeZero) {
    std::string all;
    for (int value = 0; value < 256; ++value) all += static_cast<char>(value);
    // Dropping 0, 1 or 2 leading bytes leaves 256, 255 or 254, which need two, no and one padding
    // signs, and moves each remaining value to another place in its group.
    for (std::size_t skip = 0; skip < 3; ++skip) {
        const std::string bytes = all.substr(skip);
        const std::string text = encode(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        auto decoded = Base64Decode(text);
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, bytes);
    }
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Before one "=" the last character has two spare bits, so its value must divide by 4; before
    // "==" it has four, so by 16. I, value 8, therefore passes in "QUI=" but not in "QI==".
    for (std::size_t value = 0; value < kAlphabet.size(); ++value) {
        const std::string onePadded = std::string("QU") + kAlphabet[value] + "=";
        const std::string twoPadded = std::string("Q") + kAlphabet[value] + "==";
        EXPECT_EQ(Base64Decode(onePadded).has_value(), value % 4 == 0) << onePadded;
        EXPECT_EQ(Base64Decode(twoPadded).has_value(), value % 16 == 0) << twoPadded;
    }
    auto refused = Base64Decode("QR==");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Storage);
    EXPECT_EQ(refused.error().message, "not standard Base64");
}

}  // namespace
}  // namespace orvane
