/* The firmware's printf family: conversions, padding, limits. */
#include <gtest/gtest.h>
#include <climits>
#include <string>
#include "capture.h"
#include "common.h"

TEST(Printf, Conversions)
{
    struct {
        const char *fmt;
        s32 arg;
        const char *want;
    } cases[] = {
        {"%d", 123456, "123456"},
        {"%d", -7, "-7"},
        {"%d", INT_MIN, "-2147483648"},
        {"%05d", -42, "00-42"},
        {"%5d", -42, "  -42"},
        {"%2d", 12345, "12345"},          /* width never truncates */
        {"%u", -1, "4294967295"},
        {"%08x", 31, "0000001f"},
        {"%X", 255, "FF"},
        {"%x", -1, "ffffffff"},
        {"%ld", 99, "99"},                /* "l" is ignored */
        {"%c", 'z', "z"},
        {"%3c", 'z', "  z"},
        {"a%%b%d", 5, "a%b5"},
        {"%q%d", 8, "8"},                 /* unknown: skipped, no argument used */
        {"<%d", 1, "<1"},
        {"end%", 0, "end"},              /* a lone % at the end ends the output */
        {"end%0", 0, "end"},
        {"end%5l", 0, "end"},
    };
    for (const auto &c : cases) {
        char buf[64];
        memset(buf, 'X', sizeof(buf));
        tfp_sprintf(buf, c.fmt, c.arg);
        EXPECT_STREQ(buf, c.want) << c.fmt;
    }
}

TEST(Printf, Strings)
{
    /* Formats beyond what the host printf accepts, so not literals. */
    const char *volatile zero_s = "[%6s|%s|%03s]";
    const char *volatile plain_s = "%s";
    const char *volatile huge = "%99999999999999999999d";
    char buf[64];
    tfp_sprintf(buf, zero_s, "ab", "", "x");
    EXPECT_STREQ(buf, "[    ab||00x]");
    tfp_sprintf(buf, plain_s, (const char *)nullptr);
    EXPECT_STREQ(buf, "");
    tfp_sprintf(buf, "%d %s %x", -1, "mid", 0xBEEF);
    EXPECT_STREQ(buf, "-1 mid beef");
    /* An absurd width is clamped, not overflowed. */
    tfp_snprintf(buf, 8, huge, 3);
    EXPECT_STREQ(buf, "       ");
}

TEST(Printf, SnprintfLimit)
{
    struct {
        int len;
        const char *fmt;
        s32 arg;
        const char *want;
    } cases[] = {
        {5, "%d", 123456, "1234"},
        {1, "%d", 7, ""},
        {4, "%5d", 1, "   "},     /* a padded field is cut to fit */
        {6, "ab%dcd", 12, "ab12c"},
        {7, "ab%dcd", 12, "ab12cd"},
        {100, "%d", 42, "42"},
    };
    for (const auto &c : cases) {
        char buf[64];
        memset(buf, 'X', sizeof(buf));
        tfp_snprintf(buf, c.len, c.fmt, c.arg);
        EXPECT_STREQ(buf, c.want) << c.fmt << " len " << c.len;
        EXPECT_EQ(buf[strlen(c.want) + 1], 'X') << "wrote past the terminator";
    }
    /* No room at all: the buffer is left untouched. */
    for (int len : {0, -3}) {
        char buf[4] = {'X', 'X', 'X', 'X'};
        tfp_snprintf(buf, len, "%d", 1);
        EXPECT_EQ(std::string(buf, 4), "XXXX") << len;
    }
}

TEST(Printf, FileAndConsole)
{
    FILE *fh = tmpfile();
    ASSERT_TRUE(fh);
    tfp_fprintf(fh, "%s=%04d\n", "key", 7);
    rewind(fh);
    char line[32] = {};
    ASSERT_TRUE(fgets(line, sizeof(line), fh));
    EXPECT_STREQ(line, "key=0007\n");
    fclose(fh);

    std::string out = capture_stdout([] {
        tfp_printf("Backlight: %d\n", 3);
        tfp_printf("%s", "a");
        tfp_printf("b\n");
    });
    EXPECT_EQ(out, "Backlight: 3\nab\n");
}
