/* Rows of the protocol table on the nRF24L01: what the manager answers for
 * them, and how they stand whatever a model file holds. */
#include <gtest/gtest.h>
#include "fake_nrf24.h"
#include "protocol/interface.h"

FakeNrf24 fake_nrf24;

namespace {

TEST(Nrf24Rows, ManagerAnswers)
{
    struct Row {
        enum Protocols proto;
        int numchan, default_numchan, autobind, options;
    } rows[] = {
        {PROTOCOL_H377, 6, 6, 0, 0},  {PROTOCOL_HM830, 5, 5, 1, 0}, {PROTOCOL_BLUEFLY, 6, 6, 0, 0},
        {PROTOCOL_FY326, 11, 11, 1, 2}, {PROTOCOL_ASSAN, 8, 8, 0, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(ProtocolNames[r.proto]);
        nrf24_board_reset(r.proto);
        Model.fixed_id = 0x12345678;
        PROTOCOL_Load(1);
        EXPECT_TRUE(PROTOCOL_HasModule(r.proto));
        EXPECT_EQ(PROTOCOL_NumChannels(), r.numchan);
        EXPECT_EQ(PROTOCOL_DefaultNumChannels(), r.default_numchan);
        EXPECT_EQ(PROTOCOL_AutoBindEnabled(), r.autobind);
        EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_UNSUPPORTED);
        EXPECT_EQ(PROTOCOL_CurrentID(), 0x12345678u);
        const char **opts = PROTOCOL_GetOptions();
        EXPECT_EQ(opts ? PROTOCOL_OptionCount(opts) : 0, r.options);
        EXPECT_EQ(opts, ProtocolOptions[r.proto]);
        /* the start-up probe finds the chip */
        PROTOCOL_InitModules();
        EXPECT_NE(Transmitter.module_enable[NRF24L01].port, 0u);
        PROTOCOL_DeInit();
        /* without the chip declared the row does not start */
        nrf24_board_reset(r.proto);
        Transmitter.module_enable[NRF24L01].port = 0;
        PROTOCOL_Init(1);
        HEADLESS_Step(60000);
        EXPECT_TRUE(fake_nrf24.packets().empty());
    }
    EMU_RadioSetReply(nullptr);
}

/* With whatever a model file can hold: channel counts beyond the table,
 * option values beyond the lists, the largest fixed ID, a power past the table
 * and channel values at the mixer's limits, each protocol keeps to its
 * packet size and the chip's channel range, on a quiet chip and on one
 * that answers everything. */

struct Case {
    enum Protocols proto;
    size_t packet_size;
    bool bind;
    bool waits_on_echo; /* still listening for a request that never comes */
};

TEST(Nrf24Rows, PacketsAndChannelsStayInRangeWhateverTheModelHolds)
{
    const Case cases[] = {
        {PROTOCOL_ASSAN, 20, false, false}, {PROTOCOL_ASSAN, 20, true, true},  {PROTOCOL_FY326, 15, false, false},
        {PROTOCOL_BLUEFLY, 12, true, false}, {PROTOCOL_H377, 10, true, false}, {PROTOCOL_HM830, 7, false, false},
    };
    const s16 opts[][4] = {{32767, -32768, 7, -1}, {1, 1, 1, 1}, {-1, 2, 0, 0}};
    for (const auto &c : cases) {
        for (const auto &o : opts) {
            for (bool echo : {false, true}) {
                SCOPED_TRACE(testing::Message() << ProtocolNames[c.proto] << " opt " << o[0] << " echo " << echo);
                nrf24_board_reset(c.proto);
                fake_nrf24.echo = echo;
                fake_nrf24.status = 0x10;
                Model.num_channels = 255;
                Model.fixed_id = 0xFFFFFFFF;
                Model.tx_power = TXPOWER_LAST;
                for (int i = 0; i < 4; i++)
                    Model.proto_opts[i] = o[i];
                for (int i = 0; i < NUM_OUT_CHANNELS; i++)
                    Channels[i] = i % 2 ? -32768 : 32767;
                PROTOCOL_Init(1);
                if (c.bind)
                    PROTOCOL_Bind();
                fake_nrf24.rx = std::vector<u8>(32, 0x13);
                HEADLESS_Step(600000);
                PROTOCOL_DeInit();
                size_t sent = 0;
                for (const auto &a : fake_nrf24.log) {
                    if (a.payload()) {
                        EXPECT_EQ(a.data.size(), c.packet_size);
                        sent++;
                    }
                    if (a.write_to(0x05) && a.data.size() == 1) {
                        EXPECT_LT(a.data[0], 128);
                    }
                }
                EXPECT_EQ(sent > 0, !(echo && c.waits_on_echo));
            }
        }
    }
    EMU_RadioSetReply(nullptr);
}

} // namespace
