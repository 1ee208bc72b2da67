// The scanning and formatting layer on small files.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/textio/textio.h"

namespace {

// Writes the text to an anonymous temporary file and rewinds it, so each case reads from a real
// seekable stream, which the scans need when they seek back to a refused token.
std::FILE* file_with(const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    std::rewind(f);
    return f;
}

struct ScanCase {
    const char* text;
    textio::Radix radix;
    int asked;
    std::vector<int32_t> expected; // the items read, in order
    bool stopped_on_text;
};

TEST(TextIo, ScanIntegersCountsWhatItRead) {
    using textio::Radix;
    const ScanCase cases[] = {
        {"1 2\n3\t4", Radix::Decimal, 4, {1, 2, 3, 4}, false},
        {"0400 0900", Radix::Decimal, 2, {400, 900}, false}, // never octal
        {"-1 4294967295", Radix::Decimal, 2, {-1, -1}, false},
        {"4294967296", Radix::Decimal, 1, {}, true}, // beyond 32 bits
        {"1 2", Radix::Decimal, 3, {1, 2}, false},   // end of file
        {"1 x 3", Radix::Decimal, 3, {1}, true},
        {"1 2abc", Radix::Decimal, 2, {1}, true}, // a whole token or nothing
        {"1,2", Radix::Decimal, 2, {}, true},
        {"ff 0x1A 7", Radix::Hexadecimal, 3, {0xFF, 0x1A, 7}, false},
        {"12 zz", Radix::Hexadecimal, 2, {0x12}, true},
        {"-1", Radix::Hexadecimal, 1, {}, true},
        {"", Radix::Decimal, 1, {}, false},
        {"1 2 3", Radix::Decimal, 2, {1, 2}, false}, // stops at n
    };
    for (const auto& c : cases) {
        std::FILE* f = file_with(c.text);
        // Slots are pre-filled with 12345 and cut to n before comparing, so only the items the
        // scan reports are checked.
        std::vector<int32_t> values(c.asked, 12345);
        // on_text starts as the opposite of the expected result, so the check below fails unless
        // the scan itself writes the flag.
        bool on_text = !c.stopped_on_text;
        const int n = textio::ScanIntegers(f, c.radix, values.data(), c.asked, &on_text);
        ASSERT_EQ(n, static_cast<int>(c.expected.size())) << c.text;
        values.resize(n);
        EXPECT_EQ(values, c.expected) << c.text;
        EXPECT_EQ(on_text, c.stopped_on_text) << c.text;
        std::fclose(f);
    }
}

TEST(TextIo, WordThenIntegersAndTheStreamStaysAtABadToken) {
    // The decimal scan reads 5 and stops at six with the stream left before it; the next word scan
    // then returns six, which shows the seek back.
    std::FILE* f = file_with("  QZ4417\n5 six 7");
    std::string word;
    ASSERT_EQ(textio::ScanWord(f, &word), 1);
    EXPECT_EQ(word, "QZ4417");
    int32_t v[3] = {};
    EXPECT_EQ(textio::ScanIntegers(f, textio::Radix::Decimal, v, 3), 1);
    ASSERT_EQ(textio::ScanWord(f, &word), 1);
    EXPECT_EQ(word, "six") << "left at the token it stopped on";
    EXPECT_EQ(textio::ScanIntegers(f, textio::Radix::Decimal, v, 3), 1);
    EXPECT_EQ(v[0], 7);
    EXPECT_EQ(textio::ScanWord(f, &word), 0);
    std::fclose(f);
}

// Binary junk is not a number: a token with a NUL byte inside must not
// pass for the digits in front of it.
TEST(TextIo, ANulByteInsideATokenIsText) {
    for (auto radix : {textio::Radix::Decimal, textio::Radix::Hexadecimal}) {
        std::FILE* f = std::tmpfile();
        // strtoll stops at the NUL, so its end falls short of the token's length, and the token is
        // refused in both radixes.
        const char junk[] = {'1', '2', '\0', 'x', 'y', ' ', '3'};
        std::fwrite(junk, 1, sizeof junk, f);
        std::rewind(f);
        int32_t v[2] = {};
        bool on_text = false;
        EXPECT_EQ(textio::ScanIntegers(f, radix, v, 2, &on_text), 0);
        EXPECT_TRUE(on_text);
        std::fclose(f);
    }
}

// A file without white space, or a device that never ends, is no word
// and no number: the scan gives up after kMaxToken characters.
TEST(TextIo, ATokenBeyondTheLimitIsNeitherWordNorNumber) {
    const std::string longest(textio::kMaxToken, '7');
    // kMaxToken + 1 digits with no break: the word scan returns 0, and the integer scan reports
    // text rather than end of file.
    std::FILE* f = file_with(longest + "7 5");
    std::string word;
    EXPECT_EQ(textio::ScanWord(f, &word), 0);
    int32_t v[1] = {};
    bool on_text = false;
    EXPECT_EQ(textio::ScanIntegers(f, textio::Radix::Decimal, v, 1, &on_text), 0);
    EXPECT_TRUE(on_text);
    std::fclose(f);

    f = file_with(longest + " 5");
    EXPECT_EQ(textio::ScanWord(f, &word), 1) << "the longest word still is one";
    EXPECT_EQ(word.size(), textio::kMaxToken);
    std::fclose(f);

    // /dev/zero yields endless NUL bytes, which are not white space, so only the length limit ends
    // each scan.
    f = std::fopen("/dev/zero", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(textio::ScanWord(f, &word), 0);
    EXPECT_EQ(textio::ScanIntegers(f, textio::Radix::Hexadecimal, v, 1, &on_text), 0);
    std::fclose(f);
}

TEST(TextIo, FormatWriteReportsAFailingStream) {
    std::FILE* f = std::fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    // Unbuffered, the write to /dev/full fails inside vfprintf itself, so FormatWrite sees the
    // error at once.
    std::setvbuf(f, nullptr, _IONBF, 0);
    EXPECT_EQ(textio::FormatWrite(f, "%d\n", 5), -1);
    // The error flag set by the failed write stays on the stream, so Close also returns -1.
    EXPECT_EQ(textio::Close(f), -1);
    EXPECT_EQ(textio::FormatWrite(nullptr, "x"), -1);
    EXPECT_EQ(textio::Close(nullptr), -1);
    EXPECT_EQ(textio::OpenRead("/nonexistent/file"), nullptr);
}

} // namespace
