/* Shared utilities: CRC-32, UTF-8 decoding, string copies, parsing and the
 * shift-register generator. */
#include <gtest/gtest.h>
#include <climits>
#include <string>
#include <unistd.h>
#include "common.h"

TEST(Misc, Crc)
{
    EXPECT_EQ(Crc("", 0), 0u);
    EXPECT_EQ(Crc("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc("a", 1), 0xE8B7BE43u);
    /* Only `size` bytes count. */
    EXPECT_EQ(Crc("123456789xyz", 9), 0xCBF43926u);
}

TEST(Misc, Utf8)
{
    struct {
        const char *in;
        u32 ch;
        int advance; /* -1: null returned */
    } cases[] = {
        {"A", 'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF8\x88\x80\x80\x80", 0x200000, 5},
        {"\xFC\x84\x80\x80\x80\x80", 0x4000000, 6},
        {"\xC3\xE9", 0xE9, 2},   /* continuation's top bits are ignored */
        {"\x80", 0, -1},
        {"\xBF", 0, -1},
        {"\xFE", 0, -1},
        {"\xFF", 0, -1},
    };
    for (const auto &c : cases) {
        u32 ch = 0x12345;
        const char *p = utf8_to_u32(c.in, &ch);
        if (c.advance < 0) {
            EXPECT_EQ(p, nullptr) << std::hex << (unsigned)(u8)c.in[0];
            EXPECT_EQ(ch, 0x12345u);
        } else {
            EXPECT_EQ(p, c.in + c.advance) << c.in;
            EXPECT_EQ(ch, c.ch) << c.in;
        }
    }
    /* A sequence cut short stops at the terminator and never reads past it. */
    const char cut[] = "\xE2\x82";
    u32 ch;
    EXPECT_EQ(utf8_to_u32(cut, &ch), cut + 2);
    const char lone[] = "\xC3";
    EXPECT_EQ(utf8_to_u32(lone, &ch), lone + 1);
    EXPECT_EQ(*utf8_to_u32(lone, &ch), '\0');
}

TEST(Misc, Strlcpy)
{
    char buf[10];
    memset(buf, 'X', sizeof(buf));
    EXPECT_EQ(strlcpy(buf, "abcdefghijkl", sizeof(buf)), 12u);
    EXPECT_STREQ(buf, "abcdefghi");
    EXPECT_EQ(strlcpy(buf, "ab", sizeof(buf)), 2u);
    EXPECT_STREQ(buf, "ab");
    char none[2] = {'X', 'X'};
    EXPECT_EQ(strlcpy(none, "abc", 0), 3u);
    EXPECT_EQ(none[0], 'X');
    EXPECT_EQ(strlcpy(none, "abc", 1), 3u);
    EXPECT_EQ(none[0], '\0');

    std::string big(500, 'q');
    tempstring_cpy(big.c_str());
    EXPECT_EQ(strlen(tempstring), (size_t)TEMPSTRINGLENGTH - 1);
}

TEST(Misc, ExactAtoi)
{
    struct {
        const char *in;
        int want;
    } cases[] = {
        {"12", 12}, {"-12", -12}, {"+7", 7}, {"  42", 42}, {"0", 0},
        {"12a", 0}, {"", 0}, {"-", 0}, {"12 ", 0}, {"1.5", 0},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exact_atoi(c.in), c.want) << '"' << c.in << '"';
}

TEST(Misc, ShiftRegisterGenerator)
{
    /* Reference values of the feedback rule worked out by hand from the
     * register definition. */
    u32 r = 0;
    update_lfsr(&r, 0);
    EXPECT_EQ(r, 0x24238003u);
    r = 0;
    update_lfsr(&r, 0xFF);
    EXPECT_EQ(r, 0xDB238003u);
    r = 1;
    EXPECT_EQ(rand32_r(&r, 1), 0xFE154001u);
    EXPECT_EQ(r, 0xFE154001u);

    /* The shared sequence starts from its fixed seed and continues. */
    EXPECT_EQ(rand32(), 0x9DBF054Au);
    EXPECT_EQ(rand32(), 0x8A95BF05u);
    EXPECT_EQ(rand32_r(nullptr, 0), 0x9384D5BFu);

    /* Two generators from the same state fed the same bytes agree; a
     * different byte gives a different state. */
    u32 a = 0x1234, b = 0x1234, c = 0x1234;
    for (u8 byte : {1, 2, 3, 250}) {
        EXPECT_EQ(rand32_r(&a, byte), rand32_r(&b, byte));
        rand32_r(&c, byte ^ 1);
    }
    EXPECT_NE(a, c);
}

TEST(Misc, Fexists)
{
    char path[] = "/tmp/misc_fexists_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(fexists(path), 1);
    unlink(path);
    EXPECT_EQ(fexists(path), 0);
}
