/*
 * Validates UTF-8 one character at a time. rule_of maps a lead byte to the length it announces and
 * the range its second byte must fall in. utf8_character_length checks the following bytes against
 * that rule and returns 1 whenever they fail it. count_utf8_characters steps through the text by
 * those lengths, so every invalid byte counts as one character.
 */
#include "utf8.h"

namespace {

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length a lead byte announces, and the range its second byte must fall in
// so that the character is neither overlong, a surrogate, nor beyond U+10FFFF.
struct lead_rule {
    std::size_t length;
    unsigned char second_low;
    unsigned char second_high;
};

lead_rule rule_of(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {2, 0x80, 0xBF};
    }
    if (lead == 0xE0) {
        return {3, 0xA0, 0xBF};
    }
    if (lead == 0xED) {
        return {3, 0x80, 0x9F};
    }
    if (lead >= 0xE1 && lead <= 0xEF) {
        return {3, 0x80, 0xBF};
    }
    if (lead == 0xF0) {
        return {4, 0x90, 0xBF};
    }
    if (lead >= 0xF1 && lead <= 0xF3) {
        return {4, 0x80, 0xBF};
    }
    if (lead == 0xF4) {
        return {4, 0x80, 0x8F};
    }
    // ASCII, continuation bytes, C0, C1 and F5-FF all get length 1.
    return {1, 0, 0};
}

} // namespace

std::size_t utf8_character_length(const std::string& text, std::size_t position) {
    const auto lead = static_cast<unsigned char>(text[position]);
    const lead_rule rule = rule_of(lead);
    // A sequence cut short by the end of the text is 1; for example, a lone C3 at the end.
    if (rule.length == 1 || position + rule.length > text.size()) {
        return 1;
    }
    const auto second = static_cast<unsigned char>(text[position + 1]);
    // For example, E0 9F BF: 9F is below A0, so this overlong form gives 1, and each following
    // byte is then taken alone.
    if (second < rule.second_low || second > rule.second_high) {
        return 1;
    }
    for (std::size_t i = 2; i < rule.length; ++i) {
        if (!is_continuation(static_cast<unsigned char>(text[position + i]))) {
            return 1;
        }
    }
    return rule.length;
}

std::size_t count_utf8_characters(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t position = 0; position < text.size();
         position += utf8_character_length(text, position)) {
        ++count;
    }
    return count;
}
