/*
 * Checks the zlib encoder, the CRC-32 and Adler-32 checksums, the PNG writer and Base64 against
 * results worked out apart from them. A small inflater decodes each stream the encoder writes and
 * must give back the exact input, with its Adler-32 trailer matching, so a round trip cannot pass
 * on a mistake the encoder and decoder share. PNG output is split into chunks whose CRCs are
 * checked first, and the image data inside is inflated the same way.
 */
#include "base64.h"
#include "deflate.h"
#include "png_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// Views the string's bytes as unsigned without copying; the span is valid only while the string
// lives, which holds because every caller passes a string that outlasts the call.
std::span<const std::uint8_t> span_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// An inflater of its own, written from RFC 1950 and 1951 apart from the
// encoder: stored and fixed-Huffman blocks, which is all the encoder writes.
// It throws on anything malformed.
class inflater {
  public:
    // Holds a reference, not a copy, so the stream must outlive the inflater.
    explicit inflater(const std::string& stream) : in_(stream) {}

    // Decodes the two header bytes, then blocks until one has its last-block flag set, then a
    // big-endian Adler-32 that must match the output and end on the stream's last byte, so
    // trailing bytes fail too.
    bytes zlib_data() {
        // Two header bytes and four checksum bytes are the least any stream can hold.
        if (in_.size() < 6) {
            throw std::runtime_error("short stream");
        }
        const unsigned cmf = byte_at(0);
        const unsigned flg = byte_at(1);
        // The method must be 8, the window field at most 7, the two bytes read as one big-endian
        // number a multiple of 31, and the preset-dictionary flag clear.
        if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 ||
            (flg & 0x20) != 0) {
            throw std::runtime_error("bad zlib header");
        }
        // Counts bits, not bytes: 16 skips the two header bytes.
        position_ = 16;
        bytes out;
        bool last = false;
        while (!last) {
            last = bits(1) == 1;
            const unsigned type = bits(2);
            if (type == 0) {
                stored_block(out);
            } else if (type == 1) {
                fixed_block(out);
            } else {
                throw std::runtime_error("block type not written by the encoder");
            }
        }
        // Rounds up to a byte boundary, e.g. bit 83 becomes 88, because the checksum starts on a
        // whole byte.
        position_ = (position_ + 7) / 8 * 8;
        std::uint32_t checksum = 0;
        for (int i = 0; i < 4; ++i) {
            // At a byte boundary bits(8) yields one whole byte; shifting earlier bytes up reads
            // the four as big-endian.
            checksum = checksum << 8 | bits(8);
        }
        if (checksum != adler32(out) || position_ != 8 * in_.size()) {
            throw std::runtime_error("bad checksum or trailing bytes");
        }
        return out;
    }

  private:
    unsigned byte_at(std::size_t at) const {
        // std::string::at throws past the end, so a truncated stream ends in an exception.
        return static_cast<unsigned char>(in_.at(at));
    }

    // Reads each byte from its least significant bit, and the first bit read lands at bit 0 of the
    // result, as deflate packs its plain fields.
    unsigned bits(unsigned count) {
        unsigned value = 0;
        for (unsigned i = 0; i < count; ++i, ++position_) {
            value |= (byte_at(position_ / 8) >> (position_ % 8) & 1U) << i;
        }
        return value;
    }

    // A Huffman code, read from its first bit on.
    unsigned code_bits(unsigned count, unsigned value = 0) {
        // Each new bit enters at the bottom, so the first bit read ends most significant; value
        // lets a code already read in part be continued.
        for (unsigned i = 0; i < count; ++i) {
            value = value << 1 | bits(1);
        }
        return value;
    }

    void stored_block(bytes& out) {
        position_ = (position_ + 7) / 8 * 8;
        const unsigned length = bits(16);
        // The second 16 bits must be the ones' complement of the length, e.g. 0xFFFA for length 5.
        if ((length ^ bits(16)) != 0xFFFF) {
            throw std::runtime_error("bad stored length");
        }
        for (unsigned i = 0; i < length; ++i) {
            out.push_back(static_cast<std::uint8_t>(bits(8)));
        }
    }

    unsigned fixed_symbol() {
        // Fixed codes are 7, 8 or 9 bits and no shorter code prefixes a longer one, so trying the
        // shortest first is enough; codes 0 to 0x17 are symbols 256 to 279.
        const unsigned seven = code_bits(7);
        if (seven <= 0x17) {
            return 256 + seven;
        }
        // Eight-bit codes 0x30 to 0xBF are literals 0 to 143, and 0xC0 to 0xC7 are symbols 280 to
        // 287.
        const unsigned eight = code_bits(1, seven);
        if (eight >= 0x30 && eight <= 0xBF) {
            return eight - 0x30;
        }
        if (eight >= 0xC0 && eight <= 0xC7) {
            return 280 + eight - 0xC0;
        }
        // What remains is a 9-bit code from 0x190 up, literals 144 to 255: 0x190 gives 144.
        return 144 + code_bits(1, eight) - 0x190;
    }

    void fixed_block(bytes& out) {
        // Indexed by symbol minus 257; e.g. symbol 265 has base 11 and one extra bit, giving 11 or
        // 12.
        static const unsigned length_base[] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                               15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                               67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const unsigned length_extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (;;) {
            const unsigned symbol = fixed_symbol();
            if (symbol < 256) {
                out.push_back(static_cast<std::uint8_t>(symbol));
                continue;
            }
            if (symbol == 256) {
                return;
            }
            // Symbols 286 and 287 have fixed codes but no length, so they are refused.
            if (symbol > 285) {
                throw std::runtime_error("bad length symbol");
            }
            const unsigned length = length_base[symbol - 257] + bits(length_extra[symbol - 257]);
            const unsigned code = code_bits(5);
            if (code > 29) {
                throw std::runtime_error("bad distance code");
            }
            const unsigned extra = code < 4 ? 0 : code / 2 - 1;
            // Codes 0 to 3 are distances 1 to 4; code 4 has 1 extra bit and base (2<<1)+1 = 5, and
            // code 29 has 13 extra bits and base (3<<13)+1 = 24577, reaching 32768.
            const unsigned base = code < 4 ? code + 1 : ((2U + code % 2) << extra) + 1;
            const unsigned distance = base + bits(extra);
            // A distance may not reach before the first output byte or past the 32768-byte window.
            if (distance > out.size() || distance > 32768) {
                throw std::runtime_error("distance before the start");
            }
            // One byte at a time lets a match overlap what it writes: distance 1, length 258
            // repeats the last byte 258 times.
            for (unsigned i = 0; i < length; ++i) {
                out.push_back(out[out.size() - distance]);
            }
        }
    }

    const std::string& in_;
    std::size_t position_ = 0;
};

// The fixed seed gives the same bytes every run; alphabet 4 yields only 0 to 3.
bytes random_bytes(std::size_t size, unsigned alphabet, unsigned seed) {
    std::mt19937 generator(seed);
    bytes data(size);
    for (auto& byte : data) {
        byte = static_cast<std::uint8_t>(generator() % alphabet);
    }
    return data;
}

// Three thousand copies of an 11-byte piece make 33000 bytes.
bytes repeated(const std::string& piece, std::size_t times) {
    bytes data;
    for (std::size_t i = 0; i < times; ++i) {
        data.insert(data.end(), piece.begin(), piece.end());
    }
    return data;
}

struct round_trip_case {
    const char* name;
    bytes data;
};

TEST(ZlibCompress, DecodesToTheInputWithAnIndependentInflater) {
    const std::vector<round_trip_case> cases = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"two bytes", {0x00, 0xFF}},
        {"every byte value",
         [] {
             bytes all(256);
             for (std::size_t i = 0; i < all.size(); ++i) {
                 all[i] = static_cast<std::uint8_t>(i);
             }
             return all;
         }()},
        {"one run of 100000", bytes(100000, 0x7F)},
        {"the longest match and one more", bytes(3 + 258 + 1, 0x01)},
        {"a repeated phrase", repeated("kao677.bmp ", 3000)},
        {"few symbols", random_bytes(50000, 4, 1)},
        {"noise", random_bytes(40000, 256, 2)},
        {"matches beyond the window",
         [] {
             // The 500 copied bytes lie 33000 bytes back, past the 32768-byte window, so the
             // encoder may not match them and the inflater refuses any match that does.
             bytes data = random_bytes(33000, 256, 3);
             const bytes head(data.begin(), data.begin() + 500);
             data.insert(data.end(), head.begin(), head.end());
             return data;
         }()},
    };
    for (const round_trip_case& test : cases) {
        const std::string stream = zlib_compress(test.data);
        EXPECT_EQ(inflater(stream).zlib_data(), test.data) << test.name;
    }
}

TEST(ZlibCompress, RunsAndRepeatsShrink) {
    // Inputs of 100000 and 33000 bytes must come out under 1000; the noise bound is 40000 plus an
    // eighth, 45000, with 100 bytes over.
    EXPECT_LT(zlib_compress(bytes(100000, 0x7F)).size(), 1000U);
    EXPECT_LT(zlib_compress(repeated("kao677.bmp ", 3000)).size(), 1000U);
    // Noise of 256 values costs at most an eighth more than itself.
    EXPECT_LT(zlib_compress(random_bytes(40000, 256, 2)).size(), 45100U);
}

TEST(ZlibCompress, EmptyInputIsOneFixedBlockWithItsEnd) {
    // The length is given since the bytes hold zeros; the whole stream, header and checksum
    // included, is compared byte for byte.
    const std::string expected("\x78\x01\x03\x00\x00\x00\x00\x01", 8);
    EXPECT_EQ(zlib_compress({}), expected);
}

struct checksum_case {
    std::string text;
    std::uint32_t crc;
    std::uint32_t adler;
};

TEST(Checksums, KnownValues) {
    // The empty row gives 0 and 1, the values of the two sums before any byte is added.
    const std::vector<checksum_case> cases = {
        {"", 0x00000000U, 0x00000001U},
        {"IEND", 0xAE426082U, 0x02D70121U},
        {"123456789", 0xCBF43926U, 0x091E01DEU},
        {"Wikipedia", 0xADAAC02EU, 0x11E60398U},
    };
    for (const checksum_case& test : cases) {
        EXPECT_EQ(crc32(span_of(test.text)), test.crc) << test.text;
        EXPECT_EQ(adler32(span_of(test.text)), test.adler) << test.text;
    }
}

// Sums taken over many bytes before each modulo: runs longer than one such
// stretch, of the largest bytes, and of bytes that fill the stretch unevenly.
TEST(Checksums, Adler32OfLongInputs) {
    EXPECT_EQ(adler32(bytes(100000, 0xFF)), 0x149A302CU);
    // Values 0 to 250 repeating, 70000 bytes.
    bytes counting(70000);
    for (std::size_t i = 0; i < counting.size(); ++i) {
        counting[i] = static_cast<std::uint8_t>(i % 251);
    }
    EXPECT_EQ(adler32(counting), 0x4EE37EE9U);
}

// Reads four bytes big-endian, as PNG stores lengths and CRCs; at() throws if fewer remain.
std::uint32_t be32_at(const std::string& data, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = value << 8 | static_cast<unsigned char>(data.at(at + i));
    }
    return value;
}

struct chunk {
    std::string type;
    std::string data;
};

// The chunks of a PNG, each checked against its checksum.
std::vector<chunk> chunks_of(const std::string& png) {
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    std::vector<chunk> found;
    for (std::size_t at = 8; at < png.size();) {
        const std::uint32_t length = be32_at(png, at);
        // Type and data together, since the CRC covers both but not the length.
        const std::string typed = png.substr(at + 4, 4 + length);
        EXPECT_EQ(be32_at(png, at + 8 + length), crc32(span_of(typed)));
        found.push_back({typed.substr(0, 4), typed.substr(4)});
        // Each chunk is 4 length bytes, 4 type bytes, its data and a 4-byte CRC: 12 plus its
        // length.
        at += 12 + length;
    }
    return found;
}

TEST(EncodePng, PaletteImageInChunks) {
    const bytes indices = {0, 1, 2, 3, 2, 1}; // 3 wide, 2 high
    const bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    const std::string png =
        encode_png({.width = 3, .height = 2, .indices = indices, .palette_rgb = palette});
    const std::vector<chunk> chunks = chunks_of(png);
    ASSERT_EQ(chunks.size(), 4U);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // Width 3 and height 2 as big-endian 32-bit numbers, then five one-byte header fields, 13
    // bytes in all.
    EXPECT_EQ(chunks[0].data, std::string("\0\0\0\x03\0\0\0\x02\x08\x03\0\0\0", 13));
    EXPECT_EQ(chunks[1].type, "PLTE");
    EXPECT_EQ(chunks[1].data, std::string(palette.begin(), palette.end()));
    EXPECT_EQ(chunks[2].type, "IDAT");
    // Each row behind filter type 0.
    EXPECT_EQ(inflater(chunks[2].data).zlib_data(), (bytes{0, 0, 1, 2, 0, 3, 2, 1}));
    EXPECT_EQ(chunks[3].type, "IEND");
    // IEND has no data, so its CRC covers the type alone.
    EXPECT_EQ(chunks[3].data, "");
}

struct base64_case {
    std::string bytes;
    std::string text;
};

TEST(Base64Encode, Rfc4648Vectors) {
    // The last row carries a zero byte, hence its explicit length, and high byte values.
    const std::vector<base64_case> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFF\xFE\x00", 3), "//4A"},
    };
    for (const base64_case& test : cases) {
        EXPECT_EQ(base64_encode(test.bytes), test.text) << test.text;
    }
}

} // namespace
