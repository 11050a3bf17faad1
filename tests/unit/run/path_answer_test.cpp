/*
 * Tests for turning answers read from standard input into paths. read_answer_line splits bytes fed
 * through an answer_input callback into lines, complete_answer adds a default name, and
 * path_from_answer takes quotes off as each platform's quoting says. Input comes from a shared
 * fed_bytes whose reads are capped at a piece size, so the same cases run one byte at a time and
 * in large pieces. Its taken counter lets a test check how far the reader got. Callbacks over a
 * set of names stand in for the file system when a test asks whether an entry exists.
 */
#include "path_answer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Standard input as the tests give it: the bytes, handed over in pieces of at
// most piece_size bytes however many are asked for, as a pipe may.
struct fed_bytes {
    std::string bytes;
    std::size_t piece_size;
    // How many bytes the reader has taken so far.
    std::size_t taken = 0;
};

// The lambda holds its own copy of the shared_ptr, so the bytes outlive the caller's handle and
// the test can still read taken afterwards. Each call hands over the smallest of the request, the
// piece size and what is left. For example, 10 bytes in pieces of 3 with 4096 asked give 3, 3, 3,
// 1 and then 0. That 0 is how the end of the input reaches the reader.
answer_input input_of(const std::shared_ptr<fed_bytes>& fed) {
    return answer_input{[fed](char* bytes, std::size_t count) {
        const std::size_t given =
            std::min({count, fed->piece_size, fed->bytes.size() - fed->taken});
        std::memcpy(bytes, fed->bytes.data() + fed->taken, given);
        fed->taken += given;
        return given;
    }};
}

// The default piece of 4096 bytes lets any short input arrive in one read.
std::shared_ptr<fed_bytes> feed(const std::string& bytes, std::size_t piece_size = 4096) {
    return std::make_shared<fed_bytes>(fed_bytes{bytes, piece_size});
}

// Reads until the reader gives no line. Every input given here is under the limit, so none may set
// line_too_long.
std::vector<std::string> all_lines(const std::string& bytes, std::size_t piece_size) {
    answer_input input = input_of(feed(bytes, piece_size));
    std::vector<std::string> lines;
    while (const auto line = read_answer_line(input)) {
        lines.push_back(*line);
    }
    EXPECT_FALSE(input.line_too_long);
    return lines;
}

struct line_case {
    const char* what;
    std::string input;
    std::vector<std::string> lines;
};

// A CR is dropped wherever it stands, yet a line of nothing but CRs still counts. In
// "a\rb\r\r\n\r" the first line is "ab", and the lone CR after the last line feed gives a second,
// empty answer. An empty input gives no answer at all. No byte after 0x1A is ever returned, not
// even from later lines.
TEST(ReadAnswerLine, SplitsInputIntoAnswers) {
    const std::vector<line_case> cases = {
        {"line feed ends a line", "abc\ndef\n", {"abc", "def"}},
        {"CR LF is the same as LF", "abc\r\ndef\r\n", {"abc", "def"}},
        {"a CR anywhere is dropped", "a\rb\r\r\n\r", {"ab", ""}},
        {"last line without a line feed counts", "abc\ndef", {"abc", "def"}},
        {"empty line is an answer", "\nx\n", {"", "x"}},
        {"no input at all", "", {}},
        {"0x1A ends the input for good",
         "ab\x1a"
         "cd\nef\n",
         {"ab"}},
        {"0x1A first gives no answer",
         "\x1a"
         "abc\n",
         {}},
        {"0x1A after a line feed",
         "abc\n\x1a"
         "def\n",
         {"abc"}},
        {"blanks are kept", "  a b  \n", {"  a b  "}},
        {"bytes above 0x7F are kept", "\x83\x5c\x95\x5c\n", {"\x83\x5c\x95\x5c"}},
    };
    // However the input arrives: a byte at a time, or all at once.
    for (const std::size_t piece_size : {std::size_t{1}, std::size_t{3}, std::size_t{100000}}) {
        for (const line_case& c : cases) {
            // Every case runs at every piece size, so a CR LF pair or a 0x1A may fall across two
            // reads.
            EXPECT_EQ(all_lines(c.input, piece_size), c.lines)
                << c.what << ", pieces of " << piece_size;
        }
    }
}

// Once 0x1A is seen, ended stays set and each further call gives no line, so "later" is never
// returned. This end is not counted as a line that was too long.
TEST(ReadAnswerLine, StaysEndedAfterCtrlZ) {
    const auto fed = feed("x\x1a"
                          "later\n");
    answer_input input = input_of(fed);
    EXPECT_EQ(read_answer_line(input), std::optional<std::string>("x"));
    EXPECT_EQ(read_answer_line(input), std::nullopt);
    EXPECT_EQ(read_answer_line(input), std::nullopt);
    EXPECT_TRUE(input.ended);
    EXPECT_FALSE(input.line_too_long);
}

// Every answer line here has this many bytes kept (carriage returns are not
// kept), around the limit.
std::string kept_bytes(std::size_t count) {
    // All 'a', so the kept count is simply the length.
    return std::string(count, 'a');
}

// The same bytes with a carriage return after every hundredth.
std::string with_carriage_returns(const std::string& line) {
    // A CR goes after every byte whose index ends in 99. For example, 32768 bytes get CRs after
    // indices 99, 199 … 32699, which is 327 of them. The kept count stays the same while the raw
    // count grows.
    std::string bytes;
    for (std::size_t i = 0; i < line.size(); ++i) {
        bytes.push_back(line[i]);
        if (i % 100 == 99) {
            bytes.push_back('\r');
        }
    }
    return bytes;
}

struct limit_case {
    const char* what;
    std::string input;
    // The lines given before the one that is too long, or all of them.
    std::vector<std::string> lines;
    bool too_long;
};

// Exactly 32768 kept bytes make a line, however it ends. A 32769th kept byte sets line_too_long,
// and that line is given neither whole nor cut short. In "32768 bytes, a CR, then one more", the
// CR is not counted but the 'b' is the 32769th. In the last case "first" comes out, then the
// 40000-byte line stops everything, so "last" is never returned.
TEST(ReadAnswerLine, KeepsLinesOfUpTo32768Bytes) {
    ASSERT_EQ(answer_line_limit, 32768u);
    const std::string longest = kept_bytes(32768);
    const std::vector<limit_case> cases = {
        {"32768 bytes and a line feed", longest + "\n", {longest}, false},
        {"32768 bytes and CR LF", longest + "\r\n", {longest}, false},
        {"32768 bytes at the end of the input", longest, {longest}, false},
        {"32768 bytes, a CR, then the end of the input", longest + "\r", {longest}, false},
        {"32768 bytes, then 0x1A", longest + "\x1a" + "more", {longest}, false},
        {"carriage returns are not counted",
         with_carriage_returns(longest) + "\r\n",
         {longest},
         false},
        {"the limit holds for each line",
         longest + "\n" + longest + "\n",
         {longest, longest},
         false},
        {"32769 bytes and a line feed", kept_bytes(32769) + "\n", {}, true},
        {"32769 bytes at the end of the input", kept_bytes(32769), {}, true},
        {"32769 bytes among carriage returns",
         with_carriage_returns(kept_bytes(32769)) + "\n",
         {},
         true},
        {"32768 bytes, a CR, then one more", longest + "\rb\n", {}, true},
        {"a short line first", "first\n" + kept_bytes(40000) + "\nlast\n", {"first"}, true},
    };
    // With pieces of 1, 4096 and 100000 bytes, the limit falls inside a read, near a read's edge,
    // or within a single read that holds the whole input.
    for (const std::size_t piece_size : {std::size_t{1}, std::size_t{4096}, std::size_t{100000}}) {
        for (const limit_case& c : cases) {
            answer_input input = input_of(feed(c.input, piece_size));
            std::vector<std::string> lines;
            while (const auto line = read_answer_line(input)) {
                lines.push_back(*line);
            }
            EXPECT_EQ(lines, c.lines) << c.what << ", pieces of " << piece_size;
            EXPECT_EQ(input.line_too_long, c.too_long) << c.what << ", pieces of " << piece_size;
            // Once too long, the input gives no further line.
            EXPECT_EQ(read_answer_line(input), std::nullopt) << c.what;
        }
    }
}

// With one byte per read, taken is exact. The 32769th 'a' is at index 32768, and the CRs before it
// follow indices 99 through 32699, which is 327. That gives 33096 bytes. ended stays false because
// bytes remain, and the second call takes none.
TEST(ReadAnswerLine, StopsReadingAtThe32769thKeptByte) {
    // An input with no end that hands over one byte at a time: the reader
    // takes no byte after the one that made the line too long.
    const auto fed = feed(with_carriage_returns(kept_bytes(100000)), 1);
    answer_input input = input_of(fed);
    EXPECT_EQ(read_answer_line(input), std::nullopt);
    EXPECT_TRUE(input.line_too_long);
    EXPECT_FALSE(input.ended);
    // 32769 kept bytes and the 327 carriage returns among them.
    EXPECT_EQ(fed->taken, 32769u + 327u);
    EXPECT_EQ(read_answer_line(input), std::nullopt);
    EXPECT_EQ(fed->taken, 32769u + 327u);
}

// The feed would hand over all 4 MiB to any large enough request. Taken staying within 32769 +
// 4096 therefore holds only if the reader asks for at most 4096 bytes at a time and stops once the
// line is too long.
TEST(ReadAnswerLine, EndlessInputReadsInBoundedPieces) {
    // Bytes without a line feed, far more than any line may hold: the reader
    // takes at most one read's worth past the limit.
    const auto fed = feed(std::string(1 << 22, 'z'), 1 << 22);
    answer_input input = input_of(fed);
    EXPECT_EQ(read_answer_line(input), std::nullopt);
    EXPECT_TRUE(input.line_too_long);
    EXPECT_LE(fed->taken, 32769u + 4096u);
    EXPECT_LE(input.pending.capacity(), std::size_t{64 * 1024});
}

struct completion_case {
    std::string typed;
    std::string path;
};

// The default is added only to an empty answer, after a backslash as the last byte, or after a
// drive colon with a backslash put between. In every other case the answer stands, with its blanks
// and forward slashes, and "%s" is left as it is. Only the last byte is looked at, so a
// double-byte character ending in 0x5C counts as a backslash.
TEST(CompleteAnswer, AppliesTheDefaultRules) {
    const std::vector<completion_case> cases = {
        {"", "KAO_BMP"},
        {"D:", "D:\\KAO_BMP"},
        {"C:\\work\\", "C:\\work\\KAO_BMP"},
        {"\\", "\\KAO_BMP"},
        {"KAO_BMP\\", "KAO_BMP\\KAO_BMP"},
        {"C:\\work", "C:\\work"},
        {" C:\\work ", " C:\\work "},
        {"C:/work/", "C:/work/"},
        {"a%sb", "a%sb"},
        // The last byte decides: ソ (83 5C) and 表 (95 5C) end in a backslash byte.
        {"\x83\x5c", "\x83\x5c"
                     "KAO_BMP"},
        {"dir\\\x95\x5c", "dir\\\x95\x5c"
                          "KAO_BMP"},
    };
    for (const completion_case& c : cases) {
        EXPECT_EQ(complete_answer(c.typed, "KAO_BMP"), c.path) << "typed: " << c.typed;
    }
}

// An answer line and the path it gives on each platform, with the entries
// that exist; the question's default is kaodata.s7.
struct quoted_case {
    const char* what;
    std::string typed;
    std::set<std::string> existing;
    std::string on_windows;
    std::string on_posix;
};

// With double_quotes, one pair of double quotes around the whole answer comes off. The other
// quoting also takes single quotes, blanks and tabs after the closing quote, and each '\'' inside
// single quotes as one apostrophe. What is left then gets the default, as "\"D:\"" becomes
// "D:\kaodata.s7". An answer that exists as typed stays untouched. Whether the name inside exists
// makes no difference. An unmatched, mixed or preceded quote, or two quoted paths, leaves the
// answer as typed.
TEST(PathFromAnswer, TakesDroppedAndCopiedPathsWithoutTheirQuotes) {
    const std::string program_files = "C:\\Program Files (x86)\\Koei\\SAN7\\kaodata.s7";
    const std::vector<quoted_case> cases = {
        {"copied as path", "\"" + program_files + "\"", {}, program_files, program_files},
        {"blanks inside are kept",
         "\"my faces\\a b.s7\"",
         {},
         "my faces\\a b.s7",
         "my faces\\a b.s7"},
        {"a folder with a backslash gets the default",
         "\"D:\\games\\SAN7\\\"",
         {},
         "D:\\games\\SAN7\\kaodata.s7",
         "D:\\games\\SAN7\\kaodata.s7"},
        {"a drive gets a backslash and the default",
         "\"D:\"",
         {},
         "D:\\kaodata.s7",
         "D:\\kaodata.s7"},
        {"nothing inside is the default", "\"\"", {}, "kaodata.s7", "kaodata.s7"},
        {"a double-byte character ending in 0x5C inside",
         "\"\x83\x5c\"",
         {},
         "\x83\x5ckaodata.s7",
         "\x83\x5ckaodata.s7"},
        {"dropped into a Linux terminal",
         "'/home/p/SAN7/kaodata.s7' ",
         {},
         "'/home/p/SAN7/kaodata.s7' ",
         "/home/p/SAN7/kaodata.s7"},
        {"single quotes without a blank",
         "'/home/p/SAN7/kaodata.s7'",
         {},
         "'/home/p/SAN7/kaodata.s7'",
         "/home/p/SAN7/kaodata.s7"},
        {"blanks and a tab after double quotes",
         "\"SAN7\\kaodata.s7\"  \t",
         {},
         "\"SAN7\\kaodata.s7\"  \t",
         "SAN7\\kaodata.s7"},
        {"nothing inside single quotes", "''", {}, "''", "kaodata.s7"},
        {"an apostrophe in a path dropped into a Linux terminal",
         "'/home/p/it'\\''s/SAN7/kaodata.s7' ",
         {},
         "'/home/p/it'\\''s/SAN7/kaodata.s7' ",
         "/home/p/it's/SAN7/kaodata.s7"},
        {"apostrophes first, last and side by side",
         "''\\''kao'\\'''\\''s.s7'",
         {},
         "''\\''kao'\\'''\\''s.s7'",
         "'kao''s.s7"},
        {"an apostrophe inside the quotes, not as a shell writes it",
         "'it's.s7'",
         {},
         "'it's.s7'",
         "'it's.s7'"},
        {"an escaped apostrophe without closing the quotes",
         "'it\\'s.s7'",
         {},
         "'it\\'s.s7'",
         "'it\\'s.s7'"},
        {"'\\'' inside double quotes stays", "\"it'\\''s.s7\"", {}, "it'\\''s.s7", "it'\\''s.s7"},
        {"a name that really is written with '\\''",
         "'it'\\''s.s7'",
         {"'it'\\''s.s7'"},
         "'it'\\''s.s7'",
         "'it'\\''s.s7'"},
        {"one pair is taken off, not two",
         "'\"SAN7\\kaodata.s7\"'",
         {},
         "'\"SAN7\\kaodata.s7\"'",
         "\"SAN7\\kaodata.s7\""},
        {"a blank before the opening quote",
         " \"SAN7\\kaodata.s7\"",
         {},
         " \"SAN7\\kaodata.s7\"",
         " \"SAN7\\kaodata.s7\""},
        {"no closing quote", "\"SAN7\\kaodata.s7", {}, "\"SAN7\\kaodata.s7", "\"SAN7\\kaodata.s7"},
        {"no opening quote", "SAN7\\kaodata.s7\"", {}, "SAN7\\kaodata.s7\"", "SAN7\\kaodata.s7\""},
        {"quotes of two kinds",
         "\"SAN7\\kaodata.s7'",
         {},
         "\"SAN7\\kaodata.s7'",
         "\"SAN7\\kaodata.s7'"},
        {"one quote alone", "\"", {}, "\"", "\""},
        {"two paths copied at once",
         "\"a.s7\" \"b.s7\"",
         {},
         "\"a.s7\" \"b.s7\"",
         "\"a.s7\" \"b.s7\""},
        {"a name that really holds double quotes",
         "\"kaodata.s7\"",
         {"\"kaodata.s7\""},
         "\"kaodata.s7\"",
         "\"kaodata.s7\""},
        {"a name that really holds single quotes",
         "'kaodata.s7'",
         {"'kaodata.s7'"},
         "'kaodata.s7'",
         "'kaodata.s7'"},
        {"a quoted name that exists is kept with its blanks",
         "'kaodata.s7' ",
         {"'kaodata.s7' "},
         "'kaodata.s7' ",
         "'kaodata.s7' "},
        {"the file inside existing does not matter",
         "\"kaodata.s7\"",
         {"kaodata.s7"},
         "kaodata.s7",
         "kaodata.s7"},
        {"an answer without quotes stands", "SAN7\\", {}, "SAN7\\kaodata.s7", "SAN7\\kaodata.s7"},
    };
    for (const quoted_case& c : cases) {
        // Only names listed exactly in the case exist.
        const auto exists = [&](const std::string& path) { return c.existing.contains(path); };
        EXPECT_EQ(
            path_from_answer(c.typed, "kaodata.s7", platform::path_quoting::double_quotes, exists),
            c.on_windows)
            << c.what << ", Windows";
        EXPECT_EQ(path_from_answer(c.typed, "kaodata.s7",
                                   platform::path_quoting::single_or_double_quotes_then_blanks,
                                   exists),
                  c.on_posix)
            << c.what << ", POSIX";
    }
}

// exists is called with the typed answer, and only when quotes could come off. Neither the
// unquoted answer nor the completed path is ever passed to it. Answers without quotes, including
// an empty one, never call it.
TEST(PathFromAnswer, AsksOnlyAboutTheAnswerAsTyped) {
    std::vector<std::string> asked;
    const auto exists = [&](const std::string& path) {
        asked.push_back(path);
        return false;
    };
    const auto quoting = platform::path_quoting::single_or_double_quotes_then_blanks;
    EXPECT_EQ(path_from_answer("\"SAN7\\\"", "kaodata.s7", quoting, exists), "SAN7\\kaodata.s7");
    EXPECT_EQ(path_from_answer("SAN7\\", "kaodata.s7", quoting, exists), "SAN7\\kaodata.s7");
    EXPECT_EQ(path_from_answer("", "kaodata.s7", quoting, exists), "kaodata.s7");
    // Only the quoted answer needs the question; the others stand whatever exists.
    EXPECT_EQ(asked, std::vector<std::string>{"\"SAN7\\\""});
}

} // namespace
