/*
 * Encodes bytes as standard Base64 with '=' padding, turning each group of up to three bytes into
 * four characters.
 */
#include "base64.h"

#include <algorithm>
#include <cstdint>

std::string base64_encode(const std::string& bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const std::uint32_t byte = i < count ? static_cast<unsigned char>(bytes[at + i]) : 0U;
            group = group << 8 | byte;
        }
        for (std::size_t i = 0; i < 4; ++i) {
            // Character i is real while i <= count. One leftover byte gives two characters and
            // '==', and two leftover bytes give three characters and '='.
            out.push_back(i <= count ? alphabet[group >> (18 - 6 * i) & 0x3F] : '=');
        }
    }
    return out;
}
