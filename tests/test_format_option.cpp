/* A model file can leave a "Format" value that no format of its protocol
 * has: options read for one protocol stay when a later "protocol" line
 * names another. Each format-option nRF24L01 protocol then runs exactly as
 * in its first format, on the headless board with the emulator's own bus. */
#include <gtest/gtest.h>
#include "nrf24_trace.h"

namespace {

TEST(FormatOption, ValueNoFormatHasRunsAsTheFirstFormat)
{
    struct Case {
        const char *protocol, *first;
    } cases[] = {
        {"CX10", "Green"}, {"MJXq", "WLH08"}, {"HonTai", "Hontai"}, {"Q303", "Q303"}, {"FQ777", "124 SSV"},
    };
    const std::vector<int> percent = {100, -50, 30, 0, 100, 100};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.protocol);
        /* "Center PW" is PPM's first option: 1500 lands where the format is kept. */
        std::string stale = nrf24_model_workdir("PPM", "Center PW=1500\n[radio]\nprotocol=" + std::string(c.protocol) + "\n",
                                                percent);
        std::string plain = nrf24_model_workdir(c.protocol, "Format=" + std::string(c.first) + "\n", percent);
        EmuRun a, b;
        auto pa = nrf24_trace_payloads(stale, 20000, &a);
        auto pb = nrf24_trace_payloads(plain, 20000, &b);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        ASSERT_GE(pb.size(), 8u);
        EXPECT_EQ(read_file(stale + "/radio.txt"), read_file(plain + "/radio.txt"));
        EXPECT_EQ(a.out, b.out);
    }
}

} // namespace
