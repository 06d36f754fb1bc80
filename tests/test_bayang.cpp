/* The Bayang protocol on the emulated board, as the nRF24L01 sees it
 * through the XN297 emulation: the bind burst carrying the IDs, hopping
 * over four channels, the stick bytes, and telemetry coming back in the
 * receive slots between packets. */
#include <gtest/gtest.h>
#include <set>
#include "fake_nrf24.h"
#include "protocol/interface.h"
#include "protocol/spi/drivers.h"
#include "telemetry.h"

FakeNrf24 fake_nrf24;

namespace {

const u32 BIND_START = 500 + 450; /* start to the first bind packet */

u8 rev(u8 b)
{
    u8 r = 0;
    for (int i = 0; i < 8; i++, b >>= 1)
        r = (u8)((r << 1) | (b & 1));
    return r;
}

class Bayang : public ::testing::Test {
  protected:
    std::vector<u8> white; /* the XN297 whitening bytes, as the driver sends them */

    void SetUp() override
    {
        /* Learn the whitening from an all-zero frame with a zero address. */
        nrf24_board_reset(PROTOCOL_BAYANG);
        static const u8 zeros[PACKET] = {0};
        NRF24L01_Initialize();
        XN297_SetTXAddr(zeros, 5);
        XN297_Configure(0);
        XN297_WritePayload(zeros, PACKET);
        white = fake_nrf24.packets().back().data;
        ASSERT_EQ(white.size(), 20u);
        reset();
    }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    void reset(int telem = 0)
    {
        nrf24_board_reset(PROTOCOL_BAYANG);
        Model.tx_power = TXPOWER_100mW;
        Model.proto_opts[0] = telem;
    }
    static const int PACKET = 15;
    std::vector<u8> address(const NrfAccess &p)
    {
        std::vector<u8> a(5);
        for (int i = 0; i < 5; i++)
            a[4 - i] = p.data[i] ^ white[i];
        return a;
    }
    std::vector<u8> payload(const NrfAccess &p)
    {
        std::vector<u8> m(PACKET);
        for (int i = 0; i < PACKET; i++)
            m[i] = rev(p.data[5 + i] ^ white[5 + i]);
        return m;
    }
    /* A telemetry packet as the chip would hold it. */
    std::vector<u8> on_air(std::vector<u8> m)
    {
        std::vector<u8> raw(PACKET);
        for (int i = 0; i < PACKET; i++)
            raw[i] = rev(m[i]) ^ white[5 + i];
        return raw;
    }
};

u8 sum14(const std::vector<u8> &p)
{
    u8 s = 0;
    for (int i = 0; i < 14; i++)
        s = (u8)(s + p[i]);
    return s;
}

TEST_F(Bayang, BindBurstCarriesTheIdsThenDataHopsFourChannels)
{
    std::set<std::vector<u8>> seen;
    for (u32 fixed : {0u, 1u, 99u, 123456u, 7777777u}) {
        SCOPED_TRACE(fixed);
        reset();
        Model.fixed_id = fixed;
        PROTOCOL_Init(1);
        EXPECT_NE(PROTOCOL_Binding(), 0u);
        auto pk = nrf24_send(3 + 9, 20000);
        ASSERT_EQ(pk.size(), 12u);
        EXPECT_EQ(PROTOCOL_Binding(), 0u);
        std::vector<u8> b = payload(pk[0]);
        seen.insert(b);
        /* The callback slot runs on from the last start, so the ten bind
         * callbacks hold two or three bind packets. */
        size_t binds = 0;
        while (binds < pk.size() && payload(pk[binds])[0] == 0xA4)
            binds++;
        EXPECT_GE(binds, 2u);
        EXPECT_LE(binds, 3u);
        for (size_t i = 0; i < binds; i++) {
            EXPECT_EQ(pk[i].channel, 0);
            EXPECT_EQ(address(pk[i]), std::vector<u8>(5, 0));
            EXPECT_EQ(payload(pk[i]), b);
        }
        EXPECT_EQ(pk[1].ms - pk[0].ms, 4 * 450u);
        EXPECT_EQ(b[1], b[2]); /* the lowest ID byte starts the address twice */
        EXPECT_EQ(std::vector<u8>(b.begin() + 10, b.begin() + 13), std::vector<u8>(b.begin() + 3, b.begin() + 6));
        EXPECT_EQ(b[6], 0);
        EXPECT_GE(b[7], 0x10);
        EXPECT_LE(b[7], 0x2F);
        EXPECT_EQ(b[7], (b[2] & 0x1F) + 0x10);
        EXPECT_EQ(b[8], b[7] + 0x20);
        EXPECT_EQ(b[9], b[8] + 0x20);
        EXPECT_EQ(b[13], 0x0A);
        EXPECT_EQ(b[14], sum14(b));
        std::vector<u8> addr(b.begin() + 1, b.begin() + 6);
        /* Data packets go round the four channels in order. */
        int at = -1;
        for (int k = 0; k < 4; k++)
            if (b[6 + k] == pk[binds].channel)
                at = k;
        ASSERT_GE(at, 0);
        for (size_t i = binds; i < pk.size(); i++) {
            EXPECT_EQ(pk[i].channel, b[6 + (at + i - binds) % 4]) << i;
            EXPECT_EQ(address(pk[i]), addr);
            auto d = payload(pk[i]);
            EXPECT_EQ(d[0], 0xA5);
            EXPECT_EQ(d[12], b[12]);
        }
        EXPECT_EQ(pk[binds + 1].ms - pk[binds].ms, 900u);
        PROTOCOL_DeInit();
    }
    EXPECT_EQ(seen.size(), 5u);
}

TEST_F(Bayang, DataPacketSticksAndSwitches)
{
    struct Case {
        s32 ch[11];
        u8 b[10]; /* bytes 2-11 */
    } cases[] = {
        {{-10000, -10000, -10000, -10000}, {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x7C, 0x00, 0xFF, 0xFF}},
        {{10000, 10000, 10000, 10000}, {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x7F, 0xFF, 0x00, 0x00}},
        {{0, 0, 0, 0}, {0x00, 0x00, 0x82, 0x00, 0x7D, 0xFF, 0x7D, 0xFF, 0x82, 0x00}},
        {{0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}, {0x3B, 0x80, 0x82, 0x00, 0x7D, 0xFF, 0x7D, 0xFF, 0x82, 0x00}},
        {{30000, 0, 0, 0, 0, 1, 0, 0, 0, 1}, {0x09, 0x00, 0x00, 0x00, 0x7D, 0xFF, 0x7D, 0xFF, 0x82, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(&c - cases);
        reset();
        Model.num_channels = 4; /* does not limit the switch bits */
        for (int i = 0; i < 11; i++)
            Channels[i] = c.ch[i];
        PROTOCOL_Init(1);
        auto pk = nrf24_send(5, 20000);
        ASSERT_EQ(pk.size(), 5u);
        auto p = payload(pk[4]);
        EXPECT_EQ(p[0], 0xA5);
        EXPECT_EQ(p[1], 0xFA);
        for (int i = 0; i < 10; i++)
            EXPECT_EQ(p[2 + i], c.b[i]) << "byte " << 2 + i;
        EXPECT_EQ(p[13], 0x0A);
        EXPECT_EQ(p[14], sum14(p));
        PROTOCOL_DeInit();
    }
}

TEST_F(Bayang, TelemetryFillsDsmItems)
{
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 1);
    reset(1);
    PROTOCOL_Init(1);
    EXPECT_EQ(PROTOCOL_NumChannels(), 11);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_ON);
    EXPECT_EQ(PROTOCOL_GetTelemetryType(), TELEM_DSM);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_VOLT1], 888);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_VOLT2], 888);
    auto pk = nrf24_send(5, 30000);
    ASSERT_EQ(pk.size(), 5u);
    EXPECT_EQ(payload(pk[0])[0], 0xA3);
    EXPECT_EQ(pk[4].ms - pk[3].ms, 2250u);
    /* Listening between packets: receive mode, chip CRC off. */
    EXPECT_EQ(fake_nrf24.regs[0x00], 0x03);

    std::vector<u8> t = {0x85, 0, 0, 0x09, 0x9A, 0x02, 0x10, 21, 0, 0, 0, 0, 0, 0, 0};
    t[14] = sum14(t);
    std::vector<u8> bad = t;
    bad[14] ^= 1;
    bad[4] = 0x11;
    fake_nrf24.rx = on_air(bad);
    HEADLESS_Step(2 * 450);
    EXPECT_TRUE(fake_nrf24.rx.empty());
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_VOLT1], 888);

    fake_nrf24.rx = on_air(t);
    HEADLESS_Step(2 * 450);
    EXPECT_TRUE(fake_nrf24.rx.empty());
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_VOLT1], 0x19A);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_VOLT2], 0x210);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_HOLDS], 42);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_FADESL], 100);
    EXPECT_TRUE(TELEMETRY_IsUpdated(TELEM_DSM_FLOG_VOLT1));

    /* At the end of the count period the frame-loss item shows the one
     * good packet; a silent period after it drops to 0. */
    HEADLESS_Step(1001 * 450);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_FRAMELOSS], 1);
    HEADLESS_Step(1001 * 450);
    EXPECT_EQ(Telemetry.value[TELEM_DSM_FLOG_FRAMELOSS], 0);
    EXPECT_TRUE(TELEMETRY_IsUpdated(TELEM_DSM_FLOG_FRAMELOSS));

    PROTOCOL_DeInit();
    reset(0);
    PROTOCOL_Init(1);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_OFF);
}

} // namespace
