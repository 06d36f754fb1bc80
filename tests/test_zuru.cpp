/* The ZURU protocol on the emulated board, as the CYRF6936 sees it: the
 * packets on the bus while binding and bound, hopping, fail-safe beacons,
 * manual binding and telemetry coming back through the receive window. */
#include <gtest/gtest.h>
#include "fake_cyrf.h"
#include "protocol/interface.h"
#include "telemetry.h"

// Defined outside the anonymous namespace, so it has external linkage. The helpers below read its
// log and factory-ID bytes and fill its receive queue.
FakeCyrf fake_cyrf;

namespace {

typedef std::array<u8, 16> Packet;

class Zuru : public ::testing::Test {
  protected:
    // Cases adjust Model and Channels between this and start(), so the protocol initialises with
    // their settings.
    void SetUp() override
    {
        radio_board_reset();
        Model.protocol = PROTOCOL_ZURU;
        Model.num_channels = 8;
        Model.proto_opts[0] = 1; /* telemetry off unless a case wants it */
    }
    void TearDown() override
    {
        // ChannelCountRoundsUpToWholeGroups has already shut the protocol down when it gets here,
        // so PROTOCOL_DeInit must tolerate a second call in a row.
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }

    void start()
    {
        PROTOCOL_Init(1);
        // Taken after PROTOCOL_Init, so channel writes made during initialisation do not show up
        // in tuned().
        started_at = fake_cyrf.log.size();
    }
    /* Run the clock until `n` more packets went out; their bytes, with the
     * factory-ID scrambling undone where `unscramble` says so. */
    std::vector<Packet> send(size_t n, bool unscramble = true)
    {
        size_t before = fake_cyrf.packets().size();
        // The budget is 3000 steps per requested packet. If it runs out, the result is shorter
        // than n, and some cases check the size for that reason before they index.
        for (int ms = 0; ms < 3000 * (int)n && fake_cyrf.packets().size() < before + n; ms++)
            HEADLESS_Step(1);
        std::vector<Packet> out;
        auto all = fake_cyrf.packets();
        for (size_t i = before; i < all.size(); i++) {
            Packet p{};
            // Shorter packets stay zero-padded and longer ones are cut at 16 bytes.
            for (size_t k = 0; k < 16 && k < all[i].data.size(); k++)
                p[k] = all[i].data[k];
            // Byte 0 travels plain, so the header can be tested before anything is undone. The
            // three headers listed mark bind packets, whose body is not scrambled. XOR is its own
            // inverse, and the four ID bytes repeat from byte 1: bytes 1, 5, 9 and 13 use mfg[0].
            if (unscramble && p[0] != 0x8A && p[0] != 0xCA && p[0] != 0x4A)
                for (int k = 1; k < 16; k++)
                    p[k] ^= fake_cyrf.mfg[(k - 1) % 4];
            out.push_back(p);
        }
        return out;
    }
    /* RF channels tuned since start, in order. */
    std::vector<u8> tuned()
    {
        std::vector<u8> out;
        for (size_t i = started_at; i < fake_cyrf.log.size(); i++)
            if (fake_cyrf.log[i].write && fake_cyrf.log[i].reg == 0x00)
                out.push_back(fake_cyrf.log[i].data[0]);
        return out;
    }
    // The ID is 24 bits, low byte first: 123456 is 0x01E240 and travels as 0x40, 0xE2, 0x01.
    static u32 id_of(const Packet &p) { return p[13] | (p[14] << 8) | ((u32)p[15] << 16); }
    // Channel words are magnitudes; the sign travels separately in byte 9.
    static u16 word(const Packet &p, int at) { return p[at] | (p[at + 1] << 8); }

    size_t started_at = 0;
};

TEST_F(Zuru, UnboundStartBindsThenSendsScrambledDataOnTheBoundCode)
{
    // Full throw of 10000 becomes 1600, a factor of 0.16. So -10000 gives 1600 plus a sign flag, 5
    // gives 0.8 and is cut to 0, and 5000 gives 800.
    Channels[0] = -10000;
    Channels[1] = 5;
    Channels[2] = 5000;
    Channels[3] = 10000;
    start();
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 1);
    u32 left = PROTOCOL_Binding();
    EXPECT_GT(left, 11000u);
    EXPECT_LE(left, 12000u);
    u32 id = PROTOCOL_CurrentID();
    EXPECT_LT(id, 1000000u);

    // Left scrambled on purpose, so that the plain bind packets and the scrambled data packet can
    // be told apart on the bus.
    auto raw = send(4, false);
    ASSERT_EQ(raw.size(), 4u);
    /* Bind packets go out plain; the factory ID rides in them. */
    const Packet &b = raw[0];
    EXPECT_EQ(b[0], 0x8A);
    // Bytes 1-2 count down the binding. Data packets in between count too, so the next bind
    // packet, two packets later, reads 1.
    EXPECT_EQ(word(b, 1), 3);
    EXPECT_EQ(b[3], 10);
    EXPECT_EQ(b[4], 30);
    EXPECT_EQ(b[5], 50);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(b[6 + i], fake_cyrf.mfg[i]);
    EXPECT_EQ(b[10], 0x03); /* no bind flags, packet 0 of the dwell */
    EXPECT_EQ(b[11], 30);
    EXPECT_EQ(b[12], 50);
    // Although the bind packet goes out plain, its ID bytes are still mixed with the factory ID,
    // at the same positions as in a data packet.
    EXPECT_EQ(b[13] ^ fake_cyrf.mfg[0], id & 0xFF);
    EXPECT_EQ(b[14] ^ fake_cyrf.mfg[1], (id >> 8) & 0xFF);
    EXPECT_EQ(b[15] ^ fake_cyrf.mfg[2], id >> 16);
    EXPECT_EQ(raw[2][0], 0x8A);
    EXPECT_EQ(word(raw[2], 1), 1);

    /* The data packet between them is scrambled. */
    Packet d = raw[1];
    EXPECT_NE(id_of(d), id);
    for (int k = 1; k < 16; k++)
        d[k] ^= fake_cyrf.mfg[(k - 1) % 4];
    EXPECT_EQ(d[0], 0x8B);
    EXPECT_EQ(word(d, 1), 1600);
    EXPECT_EQ(word(d, 3), 0);
    EXPECT_EQ(word(d, 5), 800);
    EXPECT_EQ(word(d, 7), 1600);
    // Bit 7 is the sign of the first channel in the group, here the -10000 of channel 1.
    EXPECT_EQ(d[9], 0x0B | 0x80);
    EXPECT_EQ(d[10], 0x02);
    EXPECT_EQ(id_of(d), id);

    /* Four packets counted out the binding. */
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    auto more = send(3);
    EXPECT_EQ(more[0][0], 0x8B); /* groups rotate on */
    EXPECT_EQ(more[1][0], 0x8C);
    for (const auto &p : more)
        EXPECT_EQ(id_of(p), id);
    /* After the first bound packet the link moved to its own code and seed. */
    auto sop = fake_cyrf.writes_to(0x22);
    ASSERT_GE(sop.size(), 2u);
    /* (0x13 * 4 + 0x34 + 0x56) % 10 = 4; seed 0x13 + (0x34 >> 6) + 0x56 */
    static const u8 code4[8] = {0x5C, 0xE1, 0xF6, 0x44, 0xAD, 0x16, 0xF6, 0x44};
    EXPECT_EQ(sop.back().data, std::vector<u8>(code4, code4 + 8));
    auto seed_lo = fake_cyrf.writes_to(0x15);
    auto seed_hi = fake_cyrf.writes_to(0x16);
    ASSERT_FALSE(seed_lo.empty());
    EXPECT_EQ(seed_lo.back().data[0], 0x69);
    EXPECT_EQ(seed_hi.back().data[0], 0x69);
}

TEST_F(Zuru, HopsOverTheThreeChannelsEveryFourPackets)
{
    start();
    size_t before = tuned().size();
    // At four packets per dwell, thirteen packets are three full dwells and one more, enough to
    // see the third hop wrap round to channel 10.
    send(13);
    auto ch = tuned();
    std::vector<u8> hops(ch.begin() + before, ch.end());
    EXPECT_EQ(hops, (std::vector<u8>{30, 50, 10}));
}

TEST_F(Zuru, WithoutTransmitCompletionTheChannelIsKept)
{
    // The radio reports no finished transmission. Eight packets would otherwise span two dwells,
    // yet no channel write may appear.
    fake_cyrf.tx_irq_status = 0x00;
    start();
    size_t before = tuned().size();
    send(8);
    EXPECT_EQ(tuned().size(), before);
}

TEST_F(Zuru, FixedIdNeedsNoBindingAndCyclesNineDataPacketsAndABeacon)
{
    Model.fixed_id = 123456;
    Model.num_channels = 12;
    Model.limits[0].flags |= CH_FAILSAFE_EN;
    Model.limits[0].failsafe = -50;
    Model.limits[9].flags |= CH_FAILSAFE_EN;
    Model.limits[9].failsafe = 25;
    Channels[8] = -2000;
    start();
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 0);
    EXPECT_EQ(PROTOCOL_CurrentID(), 123456u);

    // Twenty packets cover two cycles of ten, since the lower and upper beacons take turns at the
    // end of a cycle.
    auto p = send(20);
    ASSERT_EQ(p.size(), 20u);
    // The low digit names the group (B, C, D) or the beacon (7, 8); the high digit follows the
    // channel count: 4 for four channels, 8 for eight, C for twelve.
    static const u8 headers[10] = {0xCB, 0xCC, 0xCD, 0xCB, 0xCC, 0xCD, 0xCB, 0xCC, 0xCD, 0xC7};
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(p[i][0], headers[i]) << "packet " << i;
    for (const auto &pk : p) {
        EXPECT_EQ(id_of(pk), 123456u);
        EXPECT_EQ(pk[10] & 0xC0, 0x80);
    }
    /* Group 2 carries channel 9 with its sign. */
    EXPECT_EQ(word(p[2], 1), 320);
    EXPECT_EQ(p[2][9], 0x0B | 0x80);
    /* Lower beacon: channels 1-8; the upper one follows ten packets later. */
    EXPECT_EQ((s8)p[9][1], -50);
    // Byte 9 marks which channels have a fail-safe, first channel in the top bit. Channel 1 gives
    // 0x80 here; channel 10, second in the upper beacon, gives 0x40.
    EXPECT_EQ(p[9][9], 0x80);
    EXPECT_EQ(p[19][0], 0xC8);
    EXPECT_EQ(p[19][2], 25);
    EXPECT_EQ(p[19][9], 0x40);
}

TEST_F(Zuru, ChannelCountRoundsUpToWholeGroups)
{
    struct {
        u8 model;
        std::vector<u8> headers;
    } cases[] = {
        {5, {0x8B, 0x8C, 0x8B, 0x8C}},
        {1, {0x4B, 0x4B, 0x4B, 0x4B}},
        {30, {0xCB, 0xCC, 0xCD, 0xCB}}, /* beyond twelve: twelve */
    };
    for (const auto &c : cases) {
        // A fixed ID avoids binding, whose bind packets would otherwise alternate with the data
        // headers compared here.
        Model.fixed_id = 777;
        Model.num_channels = c.model;
        start();
        auto p = send(4);
        std::vector<u8> h;
        for (const auto &pk : p)
            h.push_back(pk[0]);
        EXPECT_EQ(h, c.headers) << "num_channels " << (int)c.model;
        PROTOCOL_DeInit();
    }
}

TEST_F(Zuru, ManualBindFlagsTheNextFourPackets)
{
    Model.fixed_id = 4242;
    start();
    send(2);
    PROTOCOL_Bind();
    EXPECT_GT(PROTOCOL_Binding(), 0u);
    auto p = send(6);
    // The top two bits of byte 10 go from 0x80 to 0xC0 for exactly four packets and then back,
    // while the ID stays the same.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(p[i][10] & 0xC0, 0xC0) << "packet " << i;
    EXPECT_EQ(p[4][10] & 0xC0, 0x80);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    for (const auto &pk : p)
        EXPECT_EQ(id_of(pk), 4242u);
}

/* A telemetry packet as the receiver would send it for `id`: 13 bytes of
 * body (a text is zero-padded), then the ID, scrambled. */
Packet telem(std::vector<u8> body, u32 id)
{
    Packet p{};
    for (size_t i = 0; i < 13 && i < body.size(); i++)
        p[i] = body[i];
    p[13] = id & 0xFF;
    p[14] = (id >> 8) & 0xFF;
    p[15] = (id >> 16) & 0xFF;
    for (int k = 1; k < 16; k++)
        p[k] ^= fake_cyrf.mfg[(k - 1) % 4];
    return p;
}

// The terminating zero is not copied; the padding supplies it. A 13-character text fills the body
// and has none.
Packet telem(const char *text, u32 id) { return telem(std::vector<u8>(text, text + strlen(text)), id); }

class ZuruTelemetry : public Zuru {
  protected:
    void SetUp() override
    {
        // Must run first: the base SetUp resets the board and switches telemetry off, which the
        // next lines override.
        Zuru::SetUp();
        Model.proto_opts[0] = 0;
        Model.fixed_id = 31337;
    }
    /* Queue one packet and run until a receive window has taken it. */
    void receive(const Packet &p)
    {
        fake_cyrf.rx_queue.push_back(p);
        for (int ms = 0; ms < 20000 && !fake_cyrf.rx_queue.empty(); ms++)
            HEADLESS_Step(1);
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_TRUE(fake_cyrf.rx_queue.empty());
    }
};

TEST_F(ZuruTelemetry, ReceiveWindowsFollowPacketsOneToThreeOfEachDwell)
{
    start();
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_ON);
    EXPECT_EQ(PROTOCOL_GetTelemetryType(), TELEM_ZURU);
    size_t from = fake_cyrf.log.size();
    send(8);
    int windows = 0;
    for (size_t i = from; i < fake_cyrf.log.size(); i++) {
        const auto &a = fake_cyrf.log[i];
        if (a.write && a.reg == 0x05 && a.data[0] == 0x80)
            windows++;
    }
    // Eight packets are two dwells of four, with three windows in each.
    EXPECT_EQ(windows, 6);
}

TEST_F(ZuruTelemetry, VoltagesAndRpmFromTheAir)
{
    start();
    // Byte 0 is the character that selects the record. Byte 1 is the first voltage, byte 3 the
    // second, and byte 9 the second speed in steps of 120, so 7 reads as 840.
    receive(telem({'0', 42, 0, 50, 0, 0, 0, 0, 0, 7}, 31337));
    EXPECT_EQ(Telemetry.value[TELEM_ZURU_VOLT1], 42);
    EXPECT_EQ(Telemetry.value[TELEM_ZURU_VOLT2], 50);
    EXPECT_EQ(Telemetry.value[TELEM_ZURU_RPM2], 7 * 120);
    EXPECT_EQ(Telemetry.value[TELEM_ZURU_RPM1], 0);
}

TEST_F(ZuruTelemetry, TemperaturesTakeTheRawBytes)
{
    start();
    // 0xFF must come out as 255, not as -1.
    receive(telem({'1', 45, 0xFF, 0, 0}, 31337));
    EXPECT_EQ(Telemetry.value[TELEM_ZURU_TEMP1], 45);
    EXPECT_EQ(Telemetry.value[TELEM_ZURU_TEMP2], 255);
}

TEST_F(ZuruTelemetry, GpsTextsBecomeRecordValues)
{
    start();
    // After the type digit come three digits of degrees, then minutes: 012 degrees, 34.6789
    // minutes. The unit is a thousandth of an arc second, so one ten-thousandth of a minute is 6.
    // West makes the value negative.
    receive(telem("201234.6789W", 31337));
    EXPECT_EQ(Telemetry.gps.longitude, -(12 * 3600000 + 34 * 60000 + 6789 * 6));
    receive(telem("34512.3456N", 31337));
    EXPECT_EQ(Telemetry.gps.latitude, 45 * 3600000 + 12 * 60000 + 3456 * 6);
    receive(telem("4123.45", 31337));
    EXPECT_EQ(Telemetry.gps.altitude, 123450);
    // The speed is read from the seventh character after the type digit; the filler before it must
    // not matter. 7.5 is stored in thousandths.
    receive(telem("5xxxxxx7.5", 31337));
    EXPECT_EQ(Telemetry.gps.velocity, 7500u);
    receive(telem("6123456010299", 31337));
    u32 t = Telemetry.gps.time;
    // The year has only six bits at the top of the word, so 99 is kept as 35. The text order is
    // hours, minutes, seconds, day, month, year.
    EXPECT_EQ(t >> 26, 99u & 0x3F);
    EXPECT_EQ((t >> 22) & 0x0F, 2u);
    EXPECT_EQ((t >> 17) & 0x1F, 1u);
    EXPECT_EQ((t >> 12) & 0x1F, 12u);
    EXPECT_EQ((t >> 6) & 0x3F, 34u);
    EXPECT_EQ(t & 0x3F, 56u);
}

TEST_F(ZuruTelemetry, PacketsForAnotherTransmitterOrOfTheWrongSizeAreIgnored)
{
    start();
    std::vector<u8> body = {'0', 99};
    receive(telem(body, 31338));
    EXPECT_EQ(Telemetry.value[TELEM_ZURU_VOLT1], 0);

    /* A count from the air beyond the buffer reads only the buffer. */
    fake_cyrf.rx_count = 200;
    receive(telem(body, 31337));
    EXPECT_EQ(Telemetry.value[TELEM_ZURU_VOLT1], 99);

    /* Too short to carry the ID: not read, so not judged on the bytes we
     * sent ourselves. */
    fake_cyrf.rx_count = 8;
    // Queued directly because receive() insists that the queue drains, which is not expected of a
    // packet that goes unread.
    fake_cyrf.rx_queue.push_back(telem(body, 31337));
    size_t from = fake_cyrf.log.size();
    send(8);
    for (size_t i = from; i < fake_cyrf.log.size(); i++)
        EXPECT_FALSE(!fake_cyrf.log[i].write && fake_cyrf.log[i].reg == 0x21) << "receive buffer read";
}

TEST_F(Zuru, TelemetryOffOpensNoReceiveWindow)
{
    start();
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_OFF);
    size_t from = fake_cyrf.log.size();
    send(8);
    for (size_t i = from; i < fake_cyrf.log.size(); i++) {
        const auto &a = fake_cyrf.log[i];
        EXPECT_FALSE(a.write && a.reg == 0x05) << "receive started";
        EXPECT_FALSE(a.write && a.reg == 0x0F && a.data[0] == 0x2C) << "receive mode";
    }
}

TEST_F(Zuru, ChangingTheTelemetryOptionRestartsTheProtocol)
{
    Model.fixed_id = 99;
    start();
    // Writes to this register stand in for a count of initialisations: PROTOCOL_SetOptions must
    // add exactly one.
    size_t inits = fake_cyrf.writes_to(0x1D).size();
    Model.proto_opts[0] = 0;
    PROTOCOL_SetOptions();
    EXPECT_EQ(fake_cyrf.writes_to(0x1D).size(), inits + 1);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_ON);
    const char **opts = PROTOCOL_GetOptions();
    ASSERT_NE(opts, nullptr);
    EXPECT_STREQ(opts[0], "Telemetry");
    EXPECT_EQ(PROTOCOL_NumChannels(), 12);
    EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 8);
}

} // namespace
