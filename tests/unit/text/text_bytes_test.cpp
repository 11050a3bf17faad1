/*
 * Checks that program texts written in UTF-8 are CP932 bytes at run time when GCC builds them.
 * format_text must keep those bytes and every byte of its arguments. A PROGRAM_TEXT holds both
 * encodings, and the choice passed to choose_console_encoding decides which one console_form and
 * format_text write. That choice lasts until the next call, so the order of calls in the console
 * test matters.
 */
#include "text_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct text_case {
    std::string text;
    std::string bytes;
};

// The program texts are written in UTF-8 and reach the programs as CP932.
TEST(ProgramText, LiteralsBecomeCp932Bytes) {
#if defined(__clang__) || !defined(__GNUC__)
    // Clang also defines __GNUC__, so it has to be ruled out by name. Any other compiler would
    // leave the literals in UTF-8, and every byte comparison below would fail.
    GTEST_SKIP() << "only GCC turns the literals into CP932 (-fexec-charset)";
#endif
    const std::vector<text_case> cases = {
        {"～", "\x81\x60"},
        {"：", "\x81\x46"},
        {"三国志７", "\x8e\x4f\x8d\x91\x8e\x75\x82\x56"},
        {"ソ", "\x83\x5c"},
        {"表", "\x95\x5c"},
        {"[PK版]", "[PK\x94\xc5]"},
        {"プログラムを終了します。何かキーを押してください...",
         "\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7"
         "\x81\x42\x89\xbd\x82\xa9\x83\x4c\x81\x5b\x82\xf0\x89\x9f\x82\xb5\x82\xc4\x82\xad\x82\xbe"
         "\x82\xb3\x82\xa2..."},
    };
    for (const text_case& c : cases) {
        // A plain string comparison, so it passes only if the literal itself was compiled to
        // CP932.
        EXPECT_EQ(c.text, c.bytes);
    }
}

TEST(ProgramText, FormatKeepsTheCp932Bytes) {
#if defined(__clang__) || !defined(__GNUC__)
    GTEST_SKIP() << "only GCC turns the literals into CP932 (-fexec-charset)";
#endif
    // The result is compared byte for byte, so the numbers must be filled in without changing the
    // CP932 bytes of the text around them.
    EXPECT_EQ(format_text("BMPファイル数 = %d (顔グラNo = 0 ～ %d)\n", 678, 677),
              "BMP\x83\x74\x83\x40\x83\x43\x83\x8b\x90\x94 = 678 "
              "(\x8a\xe7\x83\x4f\x83\x89No = 0 \x81\x60 677)\n");
}

// Each program text is there in both encodings; the console's choice decides
// which one is written, and the arguments go in unchanged either way.
TEST(ProgramText, ConsoleFormFollowsTheChosenEncoding) {
#if defined(__clang__) || !defined(__GNUC__)
    GTEST_SKIP() << "only GCC turns the literals into CP932 (-fexec-charset)";
#endif
    const program_text missing = PROGRAM_TEXT("Error:%s ファイルがありません\n");
    const std::string cp932_path = "\x83\x5c\\kaodata.s7";
    const std::string utf8_path = "\xe9\xa1\x94\\kaodata.s7";

    // Each form and message is taken right after its choice, because console_form and format_text
    // follow the encoding chosen at the time of the call.
    choose_console_encoding(true);
    const std::string utf8_form = console_form(missing);
    const std::string utf8_message = format_text(missing, utf8_path.c_str());
    const std::string utf8_message_of_cp932_path = format_text(missing, cp932_path.c_str());
    choose_console_encoding(false);
    const std::string cp932_form = console_form(missing);
    const std::string cp932_message = format_text(missing, cp932_path.c_str());

    const std::string utf8_text =
        "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x81\x8c\xe3\x81\x82"
        "\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93\n";
    const std::string cp932_text =
        "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";
    EXPECT_EQ(utf8_form, "Error:%s " + utf8_text);
    EXPECT_EQ(cp932_form, "Error:%s " + cp932_text);
    EXPECT_EQ(utf8_message, "Error:" + utf8_path + " " + utf8_text);
    // A path is never converted, whatever its bytes.
    EXPECT_EQ(utf8_message_of_cp932_path, "Error:" + cp932_path + " " + utf8_text);
    EXPECT_EQ(cp932_message, "Error:" + cp932_path + " " + cp932_text);
}

struct format_case {
    const char* what;
    std::string result;
    std::string expected;
};

TEST(FormatText, KeepsEveryByteOfItsArguments) {
    // A 3000-byte path checks that the result is not cut at a small fixed size. The percent signs
    // in an argument are copied, not read as directives.
    const std::string long_path = "C:\\" + std::string(3000, 'x') + "\\kaodata.s7";
    const std::vector<format_case> cases = {
        {"long result", format_text("Error:%s!", long_path.c_str()), "Error:" + long_path + "!"},
        {"long result with numbers", format_text("%s%d", std::string(1500, 'y').c_str(), 677),
         std::string(1500, 'y') + "677"},
        {"percent signs in a path", format_text("path = %s\n", "C:\\100%\\%s%d%%"),
         "path = C:\\100%\\%s%d%%\n"},
        {"double-byte character ending in 0x5C", format_text("%s\\%s", "\x83\x5c", "kao001.bmp"),
         "\x83\x5c\\kao001.bmp"},
        {"empty result", format_text("%s", ""), ""},
        {"numbers", format_text("(%d:PK=%d,%d)", -1, 678, 648), "(-1:PK=678,648)"},
    };
    for (const format_case& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.what;
    }
}

} // namespace
