/* The ESky protocol on the emulated board, as the nRF24L01 sees it: the ID,
 * binding on the fixed address, the two-channel data cycle and the wait
 * for the chip to report a packet sent. */
#include <gtest/gtest.h>
#include "fake_nrf24.h"
#include "protocol/interface.h"

// Drives the ESky protocol through the PROTOCOL_ calls and judges it by what reaches the fake
// radio: register writes, payloads, channels and time stamps. Each test sets Model and Channels
// before PROTOCOL_Init, then nrf24_send runs the board until the wanted packets are out or the
// time is used up. The fake's log is shared by the whole file, so a test turns a packet into a log
// position to learn which registers held at that moment. SetUp resets the board, and TearDown
// stops the protocol even after a failed assertion.
FakeNrf24 fake_nrf24;

namespace {

class Esky : public ::testing::Test {
  protected:
    void SetUp() override { nrf24_board_reset(PROTOCOL_ESKY); }
    void TearDown() override
    {
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    // Channel values are sent high byte first: value i sits in bytes 2i and 2i + 1.
    static u16 value(const NrfAccess &p, int i) { return (u16)(p.data[2 * i] << 8 | p.data[2 * i + 1]); }
    // Matches on the time stamp and takes the first payload with it. With no match it returns 0,
    // the start of the log.
    size_t index_of(const NrfAccess &p)
    {
        for (size_t i = 0; i < fake_nrf24.log.size(); i++)
            if (fake_nrf24.log[i].ms == p.ms && fake_nrf24.log[i].payload())
                return i;
        return 0;
    }
    /* The data address (TX_ADDR with a 4-byte width) when data starts. */
    std::vector<u8> data_addr()
    {
        PROTOCOL_Init(1);
        auto pk = nrf24_send(1, 60000);
        return fake_nrf24.last_write(0x10, index_of(pk.at(0)));
    }
};

TEST_F(Esky, IdFromTheFixedIdOrTheRecordChecksums)
{
    Model.fixed_id = 0;
    // The checksum covers Model itself, so this must come after fixed_id is set to 0. The
    // remainder is at most 999998 (0x0F423E) and fits the three address bytes.
    u32 crc_id = (Crc(&Model, sizeof(Model)) + Crc(&Transmitter, sizeof(Transmitter))) % 999999;
    auto a = data_addr();
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a, (std::vector<u8>{(u8)(crc_id >> 16), (u8)(crc_id >> 8), (u8)crc_id, 0xBB}));
    EXPECT_EQ(fake_nrf24.last_write(0x03, fake_nrf24.log.size())[0], 0x02);
    PROTOCOL_DeInit();

    /* Two fixed IDs differ by exactly (f + (f << 16)) in the ID bits. */
    u32 ids[2];
    const u32 fixed[2] = {1, 654321};
    for (int k = 0; k < 2; k++) {
        // Both rounds start from the same board state, so whatever else goes into the ID is equal
        // and the XOR below cancels it.
        nrf24_board_reset(PROTOCOL_ESKY);
        Model.fixed_id = fixed[k];
        auto b = data_addr();
        ASSERT_EQ(b.size(), 4u);
        EXPECT_EQ(b[3], 0xBB);
        EXPECT_EQ(PROTOCOL_CurrentID(), fixed[k]);
        ids[k] = (u32)b[0] << 16 | b[1] << 8 | b[2];
        PROTOCOL_DeInit();
    }
    // The shift wraps in 32 bits. For 1 the mix is 0x010001, for 654321 it is 0xFBFAFBF1, so the
    // low 24 bits of the XOR are 0xFBFBF0.
    u32 mix0 = fixed[0] + (fixed[0] << 16), mix1 = fixed[1] + (fixed[1] << 16);
    EXPECT_EQ(ids[0] ^ ids[1], (mix0 ^ mix1) & 0xFFFFFF);
}

TEST_F(Esky, DataCycleSendsEachSampleThreeTimesOnEachChannel)
{
    // The outputs fit 1500 + v / 20, limited to 2000: 15000 would give 2250 and is cut, and -1
    // must round to 1500, not 1499.
    const s32 in[6] = {10000, 0, -10000, 15000, 5000, -1};
    const u16 want[6] = {2000, 1500, 1000, 2000, 1750, 1500};
    for (int i = 0; i < 6; i++)
        Channels[i] = in[i];
    PROTOCOL_Init(1);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(PROTOCOL_NumChannels(), 6);
    auto first = nrf24_send(3, 60000);
    ASSERT_EQ(first.size(), 3u);
    Channels[0] = -10000; /* sampled only at the start of a cycle */
    auto rest = nrf24_send(9, 60000);
    ASSERT_EQ(rest.size(), 9u);
    std::vector<NrfAccess> pk(first);
    pk.insert(pk.end(), rest.begin(), rest.end());

    u8 ch1 = pk[0].channel, ch2 = pk[3].channel;
    EXPECT_NE(ch1, ch2);
    // The last byte runs through 6, 2 * ch1, 2 * ch2 and starts again after three packets, so it
    // repeats twice within a six-packet cycle.
    const u8 ends[6] = {6, (u8)(2 * ch1), (u8)(2 * ch2), 6, (u8)(2 * ch1), (u8)(2 * ch2)};
    for (int k = 0; k < 12; k++) {
        SCOPED_TRACE(k);
        ASSERT_EQ(pk[k].data.size(), 13u);
        EXPECT_EQ(pk[k].channel, k % 6 < 3 ? ch1 : ch2);
        EXPECT_EQ(pk[k].data[12], ends[k % 6]);
        EXPECT_EQ(value(pk[k], 0), k < 6 ? 2000 : 1000);
        for (int i = 1; i < 6; i++)
            EXPECT_EQ(value(pk[k], i), want[i]);
        if (k) {
            // Despite its name, ms counts in microseconds here: 1000 bind packets at this spacing
            // are the 3333 that PROTOCOL_Binding reports at most.
            EXPECT_EQ(pk[k].ms - pk[k - 1].ms, 3333u);
        }
    }
    /* Both channels come from one code a: ch1 = (5a+37) mod 74 + 10, ch2 = 5a mod 74 + 10. */
    int found = 0;
    // 5 and 74 share no factor, so ch1 alone fixes a, and ch2 has to agree with it. For a = 0 the
    // pair is 47 and 10.
    for (int a = 0; a < 74; a++)
        found += ((5 * a + 37) % 74 + 10 == ch1) && (5 * a % 74 + 10 == ch2);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(fake_nrf24.last_write(0x06, fake_nrf24.log.size())[0] & 0x28, 0x00); /* 1 Mbit/s */
}

TEST_F(Esky, BindSendsTheCodeAndIdThenSwitchesToTheDataAddress)
{
    Model.fixed_id = 4242;
    PROTOCOL_Init(1);
    PROTOCOL_Bind();
    u32 left = PROTOCOL_Binding();
    EXPECT_GT(left, 3000u);
    EXPECT_LE(left, 3333u);
    // 1000 bind packets and the first data packet, with 60000 to spare.
    auto pk = nrf24_send(1001, 1001 * 3333 + 60000);
    ASSERT_EQ(pk.size(), 1001u);
    const NrfAccess &b = pk[0];
    size_t bi = index_of(b);
    EXPECT_EQ(b.channel, 50);
    EXPECT_EQ(fake_nrf24.last_write(0x03, bi)[0], 0x01);
    EXPECT_EQ(fake_nrf24.last_write(0x10, bi), (std::vector<u8>{0, 0, 0}));
    EXPECT_EQ(fake_nrf24.last_write(0x0A, bi), (std::vector<u8>{0, 0, 0}));
    u8 code = b.data[3];
    EXPECT_GE(code, 10);
    EXPECT_LE(code, 83);
    EXPECT_EQ(b.data[4], 0x18);
    EXPECT_EQ(b.data[5], 0x29);
    for (int i = 6; i < 13; i++)
        EXPECT_EQ(b.data[i], 0);
    EXPECT_EQ(pk[999].data, b.data);

    /* Data: the ID bytes in the bind packet are the data address reversed. */
    const NrfAccess &d = pk[1000];
    size_t di = index_of(d);
    auto addr = fake_nrf24.last_write(0x10, di);
    ASSERT_EQ(addr.size(), 4u);
    EXPECT_EQ(addr[0], b.data[2]);
    EXPECT_EQ(addr[1], b.data[1]);
    EXPECT_EQ(addr[2], b.data[0]);
    EXPECT_EQ(fake_nrf24.last_write(0x03, di)[0], 0x02);
    // The code in the bind packet is a + 10, hence its range of 10 to 83.
    u8 a = code - 10;
    EXPECT_EQ(d.channel, (5 * a + 37) % 74 + 10);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
}

TEST_F(Esky, UnsentPacketDelaysTheNextAndDeinitLeavesTheChip)
{
    PROTOCOL_Init(1);
    auto pk = nrf24_send(1, 60000);
    ASSERT_EQ(pk.size(), 1u);
    fake_nrf24.status = 0x00; /* neither flag: still pending */
    // 10000 is about three packet periods, so silence here means that the protocol is waiting for
    // the flag.
    EXPECT_EQ(nrf24_send(1, 10000).size(), 0u);
    fake_nrf24.status = 0x20;
    // Once the sent flag is up, the packet must follow within 200, far less than a full period of
    // 3333.
    pk = nrf24_send(1, 200);
    ASSERT_EQ(pk.size(), 1u);
    size_t before = fake_nrf24.log.size();
    EXPECT_EQ(PROTO_VALUE(ESKY_Cmds(PROTOCMD_DEINIT)), 0);
    EXPECT_EQ(PROTO_VALUE(ESKY_Cmds(PROTOCMD_RESET)), 0);
    EXPECT_EQ(fake_nrf24.log.size(), before);
}

} // namespace
