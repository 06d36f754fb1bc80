/*
 * The receiver core, with a receiver model of the tests' own that hears
 * every packet of its chip: its first byte is a sequence number, decoded
 * into output 1. The chips are driven in process through their drivers:
 * the receiver line and its errors, binding, failsafe after silence and
 * under loss=100, lost packets in runs of burst=, the RECEIVER trace line
 * and the readout, answers through each chip with and without corrupt=,
 * the nRF24L01's acknowledgement, sensor lines and names, and the
 * telemetry CSV.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "air_support.h"
#include "audio_support.h"
#include "radio_board.h"
#include "support.h"
#include "protocol/interface.h"
#include "protocol/spi/drivers.h"
#include "telemetry.h"
#include "target/common/emu/air/air.h"
#include "target/common/emu/air/receiver.h"

namespace {

/* What the test model heard, and what it answers. */
struct {
    // First data byte of each packet heard, in order. On the CC2500 that byte is the packet's
    // length, so tests on it look into frames at heard_offset instead.
    std::vector<int> seq;
    std::vector<rx_frame> frames;
    std::vector<u8> reply; /* answered after each packet when not empty */
    // Handed to RX_Reply as it is. It decides whether the answer falls inside the 60 ms that
    // send() runs or after them, when listen() has been called.
    u32 reply_delay;
    std::vector<u8> ack;
    // Separate from ack, so the flag and not the length of the payload decides whether tm_frame
    // acknowledges.
    bool do_ack;
    // Sum of what RX_Reply returned: 1 for an answer that went out, 0 for one the nRF24L01 drops
    // as corrupted.
    int replies_sent;
} heard;

// Nothing to do: the model's only state is heard, which start() clears.
void tm_reset() {}
// Called by the core for each packet that gets through. Binds on the first one, reports two
// outputs, then sends whatever answer or acknowledgement the test has set up in heard.
void tm_frame(const struct rx_frame *f)
{
    heard.seq.push_back(f->data[0]);
    heard.frames.push_back(*f);
    // Only on the first packet since start(). After a failsafe it is RX_Decoded alone that brings
    // the receiver back to bound. Because this call comes before RX_Decoded, the first "bound"
    // trace line still shows the values 0 0.
    if (heard.seq.size() == 1)
        RX_Bound();
    // Output 1 follows the sequence number, so packet 7 reads 70; output 2 is a constant that
    // shows negative values pass through.
    const s32 v[2] = {f->data[0] * 10, -5000};
    RX_Decoded(v, 2);
    if (!heard.reply.empty())
        heard.replies_sent += RX_Reply(-1, heard.reply.data(), (int)heard.reply.size(), heard.reply_delay, 0);
    if (heard.do_ack)
        RX_Ack(heard.ack.data(), (int)heard.ack.size());
}
// Empty because the core itself watches for silence; the failsafe tests pass without help from the
// model.
void tm_tick() {}

const u16 tolerance[2] = {10, 10};
// Two outputs, and failsafe after 200 ms of silence. Not const: start() and some tests change the
// protocol and the chip while the core holds a pointer to it.
struct rx_model model = {PROTOCOL_V202, NRF24L01, 2, 200, tolerance, tm_reset, tm_frame, tm_tick};

// This table and the next are indexed by chip number, in the order CYRF6936, A7105, CC2500,
// NRF24L01. Their entries must stay in step, since start(c) takes the protocol from one and the
// tests build proto= from the other.
const char *const chip_rows[4] = {"DSM2", "AFHDS-2A", "Frsky", "V202"};
const enum Protocols chip_protocols[4] = {PROTOCOL_DSM2, PROTOCOL_AFHDS2A, PROTOCOL_FRSKY2WAY, PROTOCOL_V202};

// Each test calls start() first, and may call it again for a fresh board with another chip or
// other options. send() and listen() then play the handset's side through the real drivers, while
// tm_frame records the receiver's side.
class Receiver : public ::testing::Test {
  protected:
    // Brings up the board with one chip, clears the air and what was heard, and only then puts the
    // receiver on the air with the given options. Anything a test sets in heard must be set after
    // this call, because it is wiped here.
    void start(int chip, const std::string &options = "")
    {
        static const u16 pins[4] = {0x1000, 0x2000, 0x4000, 0x8000};
        radio_board_start(chip_protocols[chip], chip, pins[chip], nullptr);
        AIR_Enable();
        AIR_Reset();
        heard.seq.clear();
        heard.frames.clear();
        heard.reply.clear();
        heard.ack.clear();
        heard.do_ack = false;
        heard.replies_sent = 0;
        heard.reply_delay = 0;
        // The model has to name this chip and protocol before the receiver line below is given, or
        // it would not be the one that hears the packets.
        model.protocol = chip_protocols[chip];
        model.chip = (u8)chip;
        RX_SetTestModel(&model);
        // A new directory for each start, so trace_lines() returns only what this receiver did.
        log = make_workdir(false) + "/radio.log";
        ASSERT_TRUE(EMU_RadioLogOpen(log.c_str()));
        this->chip = chip;
        heard_offset = 0;
        prepare();
        air("receiver " + options);
        // One step lets the line take effect. The air's clock therefore stands at 1 ms when a test
        // begins, which the sensor test takes into account.
        run(1);
    }
    void TearDown() override
    {
        EMU_RadioLogClose();
        AIR_Reset();
        // The model is global to the process; left in place it would also stand in for the real
        // receivers in later tests.
        RX_SetTestModel(nullptr);
    }
    void air(const std::string &line) { air_put(line); }
    void run(u32 ms) { HEADLESS_Step(ms); }
    // The state, the number of outputs, their values and a newline, as in "receiver: bound 2 70
    // -5000".
    std::string readout()
    {
        char text[RX_TEXT_MAX];
        RX_Readout(text);
        return text;
    }
    /* The chip set up to send without waiting for an answer. */
    void prepare()
    {
        switch (chip) {
        case CYRF6936: CYRF_Reset(); break;
        case A7105:
            A7105_Reset();
            // The register holds the packet length less one: 3 for four bytes.
            A7105_WriteReg(A7105_03_FIFOI, 3);
            break;
        case CC2500:
            CC2500_Reset();
            break;
        default:
            NRF24L01_Initialize();
            // With auto-acknowledge on, the chip would wait for an answer and retry instead of
            // finishing the send.
            NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x00);
            // Powered up as a transmitter with a two-byte CRC; listen() writes 0x0F, which differs
            // only in the receive bit.
            NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0E);
            break;
        }
    }
    /* One packet of four bytes out, the first `seq`, and 60 ms for it. */
    void send(int seq)
    {
        u8 p[4] = {(u8)seq, 0x11, 0x22, 0x33};
        switch (chip) {
        case CYRF6936: CYRF_WriteDataPacketLen(p, 4); break;
        case A7105: A7105_WriteData(p, 4, 7); break;
        case CC2500: {
            // In the CC2500's variable length mode the first byte counts those that follow, so the
            // sequence number moves to the second place and heard_offset says so.
            u8 q[5] = {3, (u8)seq, 0x11, 0x22, 0x33};
            heard_offset = 1;
            CC2500_WriteData(q, 5);
            break;
        }
        default:
            // Back to transmitting, as listen() may have left the chip receiving.
            NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0E);
            // Writing ones clears the three interrupt flags. A MAX_RT still set would keep the
            // chip from sending, and an old payload in the FIFO would go out first.
            NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
            NRF24L01_FlushTx();
            NRF24L01_WritePayload(p, 4);
            break;
        }
        // These 60 ms count towards the model's 200 ms of silence: a send followed by run(100) is
        // still within them, another run(100) is past them.
        run(60);
    }
    void listen()
    {
        switch (chip) {
        case CYRF6936: CYRF_StartReceive(); break;
        case A7105: A7105_Strobe(A7105_RX); break;
        case CC2500: CC2500_Strobe(CC2500_SRX); break;
        default:
            // Old payloads and flags go first, so that read_reply() sees only an answer that
            // arrives from here on.
            NRF24L01_FlushRx();
            NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
            NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0F);
            break;
        }
    }
    std::vector<std::string> trace_lines()
    {
        std::vector<std::string> out;
        // Cuts off everything before the word RECEIVER, the time included, so tests can compare
        // whole lines without depending on timing.
        for (const auto &l : lines_with(read_file(log), ""))
            if (l.find(" RECEIVER ") != std::string::npos)
                out.push_back(l.substr(l.find(" RECEIVER ") + 1));
        return out;
    }
    std::string log;
    int chip = 0;
    int heard_offset = 0;
};

TEST(ReceiverLine, OptionsAndTheirErrors)
{
    RX_SetTestModel(&model);
    model.protocol = PROTOCOL_V202;
    struct air_line l;
    const char *why;
    ASSERT_EQ(AIR_ParseLine("receiver", &l, &why), 1);
    EXPECT_EQ(l.kind, AIR_RECEIVER);
    EXPECT_EQ(l.rx.protocol, PROTOCOL_NONE) << "the handset's protocol, chosen at the first packet";
    EXPECT_EQ(l.rx.burst, 1);
    EXPECT_EQ(l.rx.loss, 0);
    // Several options sit at the very end of their range; the list below tries the next value up,
    // such as channels=17, loss=101 and seed=4294967296.
    ASSERT_EQ(AIR_ParseLine("receiver proto=v202 channels=16 loss=100 burst=255 corrupt=7 rssi=0 seed=4294967295 "
                            "format=2 # a comment",
                            &l, &why),
              1)
        << why;
    EXPECT_EQ(l.rx.protocol, PROTOCOL_V202);
    EXPECT_EQ(l.rx.channels, 16);
    EXPECT_EQ(l.rx.loss, 100);
    EXPECT_EQ(l.rx.burst, 255);
    EXPECT_EQ(l.rx.corrupt, 7);
    EXPECT_EQ(l.rx.rssi, 0);
    EXPECT_EQ(l.rx.seed, 4294967295u);
    EXPECT_EQ(l.rx.format, 2);
    // An empty value or a fraction counts as out of range. A name=value pair with an unknown name
    // and a bare word without "=" get different messages.
    const struct {
        const char *line, *why;
    } bad[] = {
        {"receiver proto=Nonesuch", "unknown protocol"},
        {"receiver proto=PPM", "no receiver for this protocol"},
        {"receiver proto=TESTRF", "no receiver for this protocol"},
        {"receiver channels=0", "receiver option out of range"},
        {"receiver channels=17", "receiver option out of range"},
        {"receiver loss=101", "receiver option out of range"},
        {"receiver loss=-1", "receiver option out of range"},
        {"receiver burst=0", "receiver option out of range"},
        {"receiver corrupt=1.5", "receiver option out of range"},
        {"receiver rssi=256", "receiver option out of range"},
        {"receiver seed=4294967296", "receiver option out of range"},
        {"receiver loss=", "receiver option out of range"},
        {"receiver speed=3", "unknown receiver option"},
        {"receiver loss 5", "not a receiver option"},
    };
    for (const auto &b : bad) {
        EXPECT_EQ(AIR_ParseLine(b.line, &l, &why), 0) << b.line;
        EXPECT_STREQ(why, b.why) << b.line;
    }
    /* The tests' model stands in for a row only while it is set. */
    model.protocol = PROTOCOL_TESTRF;
    // TESTRF was refused in the list above and is accepted now only because the model carries its
    // number.
    EXPECT_EQ(AIR_ParseLine("receiver proto=TESTRF", &l, &why), 1);
    RX_SetTestModel(nullptr);
    EXPECT_EQ(AIR_ParseLine("receiver proto=TESTRF", &l, &why), 0);
}

/* Binding from the first packet, the values held, failsafe after the
 * model's silence, bound again with the next packet; each change a trace
 * line with the values at that moment. */
TEST_F(Receiver, BindsHoldsGoesToFailsafeAndBindsAgain)
{
    start(NRF24L01, "proto=V202");
    EXPECT_EQ(readout(), "receiver: binding 2 0 0\n");
    send(7);
    EXPECT_EQ(readout(), "receiver: bound 2 70 -5000\n");
    // About 160 ms after the packet, counting the 60 ms inside send(); the next run makes it 260,
    // past the model's 200.
    run(100);
    EXPECT_EQ(readout(), "receiver: bound 2 70 -5000\n") << "within the model's 200 ms";
    run(100);
    EXPECT_EQ(readout(), "receiver: failsafe 2 70 -5000\n") << "outputs hold their last values";
    send(9);
    EXPECT_EQ(readout(), "receiver: bound 2 90 -5000\n");
    struct rx_status s;
    RX_Status(&s);
    EXPECT_EQ(s.state, RX_BOUND);
    EXPECT_EQ(s.protocol, PROTOCOL_V202);
    EXPECT_EQ(s.outputs, 2);
    EXPECT_EQ(s.values[0], 90);
    // The first "bound" comes from RX_Bound, before the packet's values are stored, the second
    // from RX_Decoded with the new ones.
    EXPECT_EQ(trace_lines(), (std::vector<std::string>{"RECEIVER binding 0 0", "RECEIVER bound 0 0",
                                                        "RECEIVER failsafe 70 -5000", "RECEIVER bound 90 -5000"}));
    EXPECT_EQ(RADIO_ReceiverOnAir(), 1);
    // A different channel count makes this a new receiver, so the binding and the held values are
    // gone. Changing only loss=, as the next but one test does, keeps both.
    air("receiver proto=V202 channels=4");
    run(1);
    EXPECT_EQ(readout(), "receiver: binding 4 0 0 0 0\n") << "another receiver, not bound";
}

/* Without proto= the receiver is the one of the protocol the handset runs
 * at its first packet; nothing on another chip reaches it. */
TEST_F(Receiver, TakesTheHandsetsProtocolAtTheFirstPacket)
{
    start(NRF24L01);
    EXPECT_EQ(readout(), "receiver: none 0\n");
    send(1);
    EXPECT_EQ(readout(), "receiver: bound 2 10 -5000\n");
    // The handset goes on sending through the nRF24L01 while the model now claims the CC2500, so
    // packet 2 must not reach it.
    model.chip = CC2500;
    send(2);
    EXPECT_EQ(heard.seq, (std::vector<int>{1})) << "a model hears only its chip";
    model.chip = NRF24L01;
    // Drops the receiver together with the protocol it had settled on, so the next plain receiver
    // line has to choose afresh.
    AIR_Reset();
    // Model is the handset's configuration, model the tests' receiver. PPM has no receiver, so the
    // choice at the next packet finds none.
    Model.protocol = PROTOCOL_PPM;
    air("receiver");
    run(1);
    send(3);
    EXPECT_EQ(readout(), "receiver: none 0\n") << "no model for the protocol running";
    EXPECT_TRUE(heard.seq.size() == 1);
}

/* loss=100 after binding: the link is gone, the receiver stays the same
 * and goes to failsafe; a better link brings it back. */
TEST_F(Receiver, LossOfEverythingIsFailsafe)
{
    start(NRF24L01, "proto=V202");
    send(1);
    // Same protocol, new link: the receiver stays bound and keeps the value 10 from packet 1.
    air("receiver proto=V202 loss=100");
    // Four lost packets take 240 ms, enough silence for failsafe.
    for (int i = 2; i < 6; i++)
        send(i);
    EXPECT_EQ(readout(), "receiver: failsafe 2 10 -5000\n");
    EXPECT_EQ(heard.seq, (std::vector<int>{1}));
    // Carries the clock past the end of the first second, when its packet counts become the
    // reported rate and loss.
    run(1000);
    struct rx_status s;
    RX_Status(&s);
    EXPECT_EQ(s.rate, 1) << "the first second: one packet of five heard";
    // Four of five packets lost: 4 * 100 / 5 = 80.
    EXPECT_EQ(s.loss, 80);
    air("receiver proto=V202 loss=0");
    send(6);
    EXPECT_EQ(readout(), "receiver: bound 2 60 -5000\n");
}

/* Lost packets come in runs of burst= (runs may meet), about loss= of
 * them; the seed makes the pattern, the same seed the same one. */
TEST_F(Receiver, LossInBurstsRepeatsWithItsSeed)
{
    // Sends 400 packets to a freshly started receiver and tells for each whether it was heard.
    // Starting anew each time is what lets the same seed give the same pattern.
    auto pattern = [&](const std::string &options) {
        start(NRF24L01, "proto=V202 " + options);
        for (int i = 0; i < 400; i++)
            send(i & 0xFF);
        std::vector<bool> got(400, false);
        int base = 0, last = -1;
        // Turns the one-byte sequence numbers back into packet indexes. A number not above the
        // last one means the count has wrapped: 255 followed by 2 gives 256 + 2 = 258. This holds
        // as long as fewer than 255 packets in a row are lost.
        for (int s : heard.seq) {
            if (s <= last)
                base += 256;
            last = s;
            got[base + s] = true;
        }
        return got;
    };
    std::vector<bool> a = pattern("loss=30 burst=4 seed=11");
    int lost = 0, run_len = 0;
    // Goes one step past the end so that a run reaching the last packet is checked too.
    for (size_t i = 0; i <= a.size(); i++) {
        if (i < a.size() && !a[i]) {
            lost++, run_len++;
            continue;
        }
        // Runs may touch, so 8 or 12 is as good as 4. Between two heard packets the length is 0,
        // which passes as well.
        EXPECT_EQ(run_len % 4, 0) << "a run ending at packet " << i;
        run_len = 0;
    }
    // 30 percent of 400 is 120; anything from 81 to 159 is accepted.
    EXPECT_GT(lost, 400 * 20 / 100);
    EXPECT_LT(lost, 400 * 40 / 100);
    EXPECT_EQ(pattern("loss=30 burst=4 seed=11"), a);
    EXPECT_NE(pattern("loss=30 burst=4 seed=12"), a);
    // No burst= here, so the default of 1 applies. With independent losses of one half, about one
    // packet in eight is lost between two heard ones, some 50 of the 398 looked at; runs of four
    // would leave none.
    std::vector<bool> single = pattern("loss=50 seed=3");
    int isolated = 0;
    for (size_t i = 1; i + 1 < single.size(); i++)
        isolated += !single[i] && single[i - 1] && single[i + 1];
    EXPECT_GT(isolated, 20) << "burst=1: losses one by one";
}

/* What the chip shows of a good answer and of a corrupted one. */
struct ReplySeen {
    // Whether the chip reports a received packet at all, good or bad.
    bool arrived;
    bool flagged_bad;
    // First byte of the answer's data; on the CC2500 the one after the length byte.
    u8 first;
};

// Reads the chip as a protocol driver would, by its status registers and then its FIFO. Reading
// takes the packet out, so call it once for each answer.
ReplySeen read_reply(int chip)
{
    ReplySeen r{false, false, 0};
    switch (chip) {
    case CYRF6936: {
        u8 irq = CYRF_ReadRegister(CYRF_07_RX_IRQ_STATUS);
        u8 st = CYRF_ReadRegister(CYRF_08_RX_STATUS);
        // 0x02 is "receive complete" and 0x01 "receive error"; 0x08 in the status register narrows
        // the error down to a bad CRC.
        r.arrived = irq & 0x02;
        r.flagged_bad = (irq & 0x01) && (st & 0x08);
        CYRF_ReadDataPacketLen(&r.first, 1);
        break;
    }
    case A7105: {
        u8 mode = A7105_ReadReg(A7105_00_MODE);
        // The lowest bit stays set while the chip is still receiving and clears when a packet is
        // in; 0x20 is the CRC error flag.
        r.arrived = !(mode & 0x01);
        r.flagged_bad = mode & 0x20;
        A7105_ReadData(&r.first, 1);
        break;
    }
    case CC2500: {
        // The low seven bits are the number of bytes waiting; the top bit signals an overflow.
        u8 n = CC2500_ReadReg(CC2500_3B_RXBYTES) & 0x7F;
        r.arrived = n > 0;
        u8 buf[64] = {0};
        CC2500_ReadData(buf, n);
        r.first = buf[1];
        // The chip appends two bytes, RSSI and link quality, and the top bit of the last one is
        // set when the CRC was right. Four bytes of answer thus give n = 6, with the flag in
        // buf[5].
        r.flagged_bad = n >= 2 && !(buf[n - 1] & 0x80);
        break;
    }
    default: {
        // 0x40 is "data ready". The chip discards a packet with a wrong CRC without raising it, so
        // flagged_bad stays false here.
        r.arrived = NRF24L01_ReadReg(NRF24L01_07_STATUS) & 0x40;
        u8 buf[4] = {0};
        NRF24L01_ReadPayload(buf, 4);
        r.first = buf[0];
        break;
    }
    }
    return r;
}

/* An answer reaches a listening chip: good with corrupt=0; with
 * corrupt=100 carrying the chip's own error flag, except on the nRF24L01,
 * which drops it; none with loss=100 or when nobody listens. */
TEST_F(Receiver, AnswersArriveWithTheChipsErrorFlags)
{
    for (int c = 0; c < 4; c++) {
        SCOPED_TRACE(chip_rows[c]);
        for (int corrupt : {0, 100}) {
            start(c, std::string("proto=") + chip_rows[c] + " corrupt=" + std::to_string(corrupt) + " rssi=77");
            // The leading 3 is the CC2500's length byte for the three bytes after it, and plain
            // data on the other chips.
            heard.reply = {3, 0xA5, 0x5A, 0x01};
            // Longer than the 60 ms inside send(), so the answer comes when listen() has already
            // switched the chip over.
            heard.reply_delay = 100;
            send(1);
            ASSERT_EQ(heard.seq.size(), 1u);
            EXPECT_EQ(heard.frames[0].chip, c);
            EXPECT_EQ(heard.frames[0].data[heard_offset], 1);
            listen();
            run(200);
            ReplySeen r = read_reply(c);
            bool dropped = c == NRF24L01 && corrupt;
            EXPECT_EQ(r.arrived, !dropped) << "corrupt=" << corrupt;
            EXPECT_EQ(heard.replies_sent, dropped ? 0 : 1);
            if (!dropped) {
                EXPECT_EQ(r.flagged_bad, corrupt != 0) << "corrupt=" << corrupt;
                EXPECT_EQ(r.first, c == CC2500 ? 0xA5 : 3);
            }
            if (c == CC2500 && !corrupt) {
                /* the appended RSSI is the line's rssi= */
                listen();
                // heard.reply is still set, so the second packet is answered too. The RSSI follows
                // the length byte and three data bytes, at index 4.
                send(2);
                listen();
                run(200);
                u8 buf[8] = {0};
                CC2500_ReadData(buf, CC2500_ReadReg(CC2500_3B_RXBYTES) & 0x7F);
                EXPECT_EQ(buf[4], 77);
            }
        }
        // The packet itself is lost, so tm_frame never runs and no answer is sent.
        start(c, std::string("proto=") + chip_rows[c] + " loss=100");
        heard.reply = {3, 1, 2, 3};
        send(1);
        listen();
        run(200);
        EXPECT_FALSE(read_reply(c).arrived) << "loss=100";
        start(c, std::string("proto=") + chip_rows[c]);
        heard.reply = {3, 1, 2, 3};
        // Due while send() is still running, before the chip listens. The answer must not be kept
        // for later.
        heard.reply_delay = 10;
        send(1);
        run(300);
        listen();
        run(200);
        EXPECT_FALSE(read_reply(c).arrived) << "nobody listened when it came";
    }
}

/* The nRF24L01 asks for an acknowledgement: the receiver's comes first,
 * with its payload; a packet it does not acknowledge runs out of retries
 * unless an ack line stands in. */
TEST_F(Receiver, Nrf24l01TakesTheReceiversAcknowledgement)
{
    start(NRF24L01, "proto=V202");
    heard.do_ack = true;
    heard.ack = {0xC1, 0xC2};
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x01);
    // Three retries, 500 us apart.
    NRF24L01_WriteReg(NRF24L01_04_SETUP_RETR, 0x13);
    // A payload inside an acknowledgement needs dynamic lengths on pipe 0 and both of the feature
    // bits written next.
    NRF24L01_WriteReg(NRF24L01_1C_DYNPD, 0x01);
    NRF24L01_WriteReg(NRF24L01_1D_FEATURE, 0x06);
    const u8 addr[5] = {1, 2, 3, 4, 5};
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, addr, 5);
    NRF24L01_WriteReg(NRF24L01_06_RF_SETUP, 0x08);
    const u8 pkt[4] = {5, 0, 0, 0};
    NRF24L01_WritePayload(pkt, 4);
    run(50);
    // 0x20 is "sent and acknowledged", 0x40 "data ready"; 0x10, MAX_RT, must be clear.
    EXPECT_EQ(NRF24L01_ReadReg(NRF24L01_07_STATUS) & 0x70, 0x60) << "sent, and a payload came back";
    EXPECT_EQ(NRF24L01_GetDynamicPayloadSize(), 2);
    u8 got[2];
    NRF24L01_ReadPayload(got, 2);
    EXPECT_EQ(got[0], 0xC1);
    ASSERT_EQ(heard.frames.size(), 1u);
    const rx_frame &f = heard.frames[0];
    EXPECT_EQ(f.addr_len, 5);
    EXPECT_EQ(f.addr[4], 5);
    EXPECT_EQ(f.rate, 1) << "2 Mbit/s";
    EXPECT_EQ(f.no_ack, 0);
    EXPECT_EQ(f.crc_len, 2);
    heard.do_ack = false;
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_WritePayload(pkt, 4);
    run(400);
    EXPECT_EQ(NRF24L01_ReadReg(NRF24L01_07_STATUS) & 0x70, 0x10) << "no answer: MAX_RT";
    // One packet from the first part, then one try and three retries: 1 + 1 + 3.
    EXPECT_EQ(heard.frames.size(), 5u) << "the first try and three retries, each heard";
    air("ack NRF24L01 count=1");
    // After MAX_RT the unacknowledged payload is still in the FIFO and the flag blocks sending, so
    // both are cleared before each new attempt.
    NRF24L01_FlushTx();
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_WritePayload(pkt, 4);
    run(50);
    // Only "sent": the ack line brings no payload, unlike the receiver's own acknowledgement.
    EXPECT_EQ(NRF24L01_ReadReg(NRF24L01_07_STATUS) & 0x70, 0x20) << "the ack line answered";
    air("receiver proto=V202 corrupt=100");
    heard.do_ack = true;
    NRF24L01_FlushTx();
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_WritePayload(pkt, 4);
    run(400);
    EXPECT_EQ(NRF24L01_ReadReg(NRF24L01_07_STATUS) & 0x70, 0x10) << "a corrupted answer fails the CRC: MAX_RT";
}

TEST(ReceiverSensors, NamesAsThePagesShowThem)
{
    // Case does not matter, the "Telem" prefix may be left out, and a missing number means the
    // first: "Temp" is RX_TEMP1. Layout-specific names count as well, so "RxV" and "Volt1" are the
    // same sensor. Spaces are not forgiven.
    const struct {
        const char *name;
        int sensor;
    } names[] = {
        {"TelemV1", RX_VOLT1}, {"volt1", RX_VOLT1}, {"RxV", RX_VOLT1}, {"Bat", RX_VOLT2},
        {"TELEMT3", RX_TEMP3}, {"Temp", RX_TEMP1}, {"RPM", RX_RPM1}, {"TelemRPM2", RX_RPM2},
        {"TelemRSSI", RX_RSSI}, {"LQI", RX_LQI}, {"LRSSI", RX_LRSSI}, {"g_->_X", RX_GX},
        {"g_min_Z", RX_GZ_MIN}, {"Var.CR6", RX_CLIMB6}, {"alt.max", RX_ALT_MAX}, {"Loss", RX_LOSS},
        {"SatCount", RX_GPS_SATS}, {"Latitude", RX_GPS_LAT}, {"Heading", RX_GPS_HEADING},
        {"Volt 1", -1}, {"g->X", -1}, {"None", -1}, {"", -1},
    };
    for (const auto &n : names)
        EXPECT_EQ(RX_SensorByName(n.name), n.sensor) << n.name;
    const char *name, *short_name;
    // The same sensor is named differently in each telemetry layout, and the call returns false
    // when the layout does not have it.
    ASSERT_TRUE(RX_SensorName(RX_VOLT1, TELEM_DSM, &name, &short_name));
    EXPECT_STREQ(name, "Volt1");
    EXPECT_STREQ(short_name, "RxV");
    ASSERT_TRUE(RX_SensorName(RX_VOLT1, TELEM_FRSKY, &name, &short_name));
    EXPECT_STREQ(name, "TelemV1");
    EXPECT_FALSE(RX_SensorName(RX_VOLT3, TELEM_DSM, &name, &short_name));
    EXPECT_FALSE(RX_SensorName(RX_FADESA, TELEM_ZURU, &name, &short_name));
    ASSERT_TRUE(RX_SensorName(RX_GPS_SPEED, TELEM_ZURU, &name, &short_name));
    EXPECT_STREQ(name, "Speed");
    /* every item has a name in some layout */
    for (int s = 0; s < RX_SENSORS; s++) {
        bool any = false;
        for (int l = 0; l < 3; l++)
            any |= RX_SensorName(s, l, &name, &short_name) != 0;
        EXPECT_TRUE(any) << s;
    }
}

TEST(ReceiverSensors, LinesAndTheirErrors)
{
    struct air_line l;
    const char *why;
    ASSERT_EQ(AIR_ParseLine("sensor g_max_Y -1.25 from=10 until=20", &l, &why), 1) << why;
    EXPECT_EQ(l.kind, AIR_SENSOR);
    EXPECT_EQ(l.sensor, RX_GY_MAX);
    // -1.25 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(l.value, -1.25);
    EXPECT_EQ(l.from, 10u);
    EXPECT_EQ(l.until, 20u);
    EXPECT_TRUE(l.has_until);
    // The value must be a finite number with nothing after it: "1V" has a unit, and 1e999
    // overflows a double.
    const struct {
        const char *line, *why;
    } bad[] = {
        {"sensor", "sensor needs a name and a value"},
        {"sensor Volt1", "sensor needs a name and a value"},
        {"sensor Volt9 1", "unknown sensor"},
        {"sensor Volt1 1V", "bad sensor value"},
        {"sensor Volt1 nan", "bad sensor value"},
        {"sensor Volt1 1e999", "bad sensor value"},
        {"sensor Volt1 1 from=", "unknown sensor option"},
        {"sensor Volt1 1 at=5", "unknown sensor option"},
        {"sensor Volt1 1 2", "unknown sensor option"},
    };
    for (const auto &b : bad) {
        EXPECT_EQ(AIR_ParseLine(b.line, &l, &why), 0) << b.line;
        EXPECT_STREQ(why, b.why) << b.line;
    }
}

/* The panel's value before the lines, the last line in force before the
 * earlier ones, lines before the CSV; from= and until= in ms of the air. */
TEST_F(Receiver, SensorValuesByTimeAndSource)
{
    start(NRF24L01, "proto=V202");
    // Covers what the format tolerates: spaces around a name, an empty line, blank cells, and two
    // rows with the same time.
    const char csv[] = "time_ms, Volt1 ,Temp,RPM\n"
                       "0,1.5,,\n"
                       "\n"
                       "500,,20,\n"
                       "500,2.5,21,\n"
                       "800,3.5,,1000\n";
    ASSERT_TRUE(RX_LoadTelemetryText("t.csv", csv, (int)strlen(csv)));
    air("sensor Temp 40 from=300 until=600");
    air("sensor Temp 45 from=400 until=450");
    // NAN stands for "no value". It never equals itself, hence the isnan checks.
    auto at = [&](int sensor) {
        double v = NAN;
        return RX_Sensor(sensor, &v) ? v : NAN;
    };
    /* the air's clock counts from the start of the run (AIR_Reset) */
    EXPECT_EQ(at(RX_VOLT1), 1.5);
    EXPECT_TRUE(std::isnan(at(RX_TEMP1)));
    EXPECT_TRUE(std::isnan(at(RX_RPM1)));
    EXPECT_TRUE(std::isnan(at(RX_VOLT3))) << "not in the file";
    // start() has already run 1 ms, so this reaches 350, inside the first line's 300 to 600.
    run(350 - 1);
    EXPECT_EQ(at(RX_TEMP1), 40);
    // At 420 both lines are in force.
    run(70);
    EXPECT_EQ(at(RX_TEMP1), 45) << "the later line wins";
    // At 520 the second line has ended and the first still holds; the CSV's rows at 500 are in.
    run(100);
    EXPECT_EQ(at(RX_TEMP1), 40);
    EXPECT_EQ(at(RX_VOLT1), 2.5) << "of two rows at 500, the last";
    run(100);
    EXPECT_EQ(at(RX_TEMP1), 21) << "the lines ended: the CSV";
    // At 820 the last row has taken over Volt1 and RPM, but its Temp cell is blank.
    run(200);
    EXPECT_EQ(at(RX_VOLT1), 3.5);
    EXPECT_EQ(at(RX_TEMP1), 21) << "a blank cell holds";
    EXPECT_EQ(at(RX_RPM1), 1000);
    RX_SetSensor(RX_RPM1, 1234);
    EXPECT_EQ(at(RX_RPM1), 1234);
    // NAN takes the panel's value away again and lets the CSV show through.
    RX_SetSensor(RX_RPM1, NAN);
    EXPECT_EQ(at(RX_RPM1), 1000);
}

TEST(ReceiverSensors, CsvErrorsNameTheLine)
{
    // Volt1 and TelemV1 are one sensor under two names, hence "named twice". Lines are counted
    // from 1 with the header as the first.
    const struct {
        const char *text, *message;
    } bad[] = {
        {"", "t.csv:1: the header starts with time_ms\n"},
        {"time,Volt1\n", "t.csv:1: the header starts with time_ms\n"},
        {"time_ms\n0\n", "t.csv:1: the header names no sensor\n"},
        {"time_ms,Volt1,Volt9\n", "t.csv:1: unknown sensor\n"},
        {"time_ms,Volt1,TelemV1\n", "t.csv:1: a sensor named twice\n"},
        {"time_ms,Volt1\n0,1\n10,1,2\n", "t.csv:3: not as many cells as the header\n"},
        {"time_ms,Volt1\n-5,1\n", "t.csv:2: bad time\n"},
        {"time_ms,Volt1\n20,1\n10,1\n", "t.csv:3: time goes back\n"},
        {"time_ms,Volt1\n0,one\n", "t.csv:2: bad sensor value\n"},
        {"time_ms,Volt1\n0,inf\n", "t.csv:2: bad sensor value\n"},
    };
    for (const auto &b : bad) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(RX_LoadTelemetryText("t.csv", b.text, (int)strlen(b.text)), 0) << b.text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), b.message) << b.text;
    }
}

/* The emulator itself: the readout without a receiver, bad receiver,
 * sensor and CSV lines stop it before it runs with the line named. */
TEST(ReceiverBoard, ReadoutAndErrorsOfTheCommandLine)
{
    std::string dir = quiet_workdir();
    EmuRun r = run_emu(dir, "wait 100\nreceiver\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_with(r.out, "receiver:"), (std::vector<std::string>{"receiver: none 0"}));
    // Status 2 is a refused input, told apart from the 1 of a run that failed on the way.
    r = run_emu(dir, "air receiver burst=0\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("script.txt:1: receiver option out of range: 'air receiver burst=0'"), std::string::npos)
        << r.err;
    // Comment lines count too, so the bad line is number 3.
    write_file(dir + "/a.air", "# sensors\nsensor Volt1 4.2\nsensor Voltage 1\n");
    r = run_emu(dir, "wait 10\n", {"--air", "a.air"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("a.air:3: unknown sensor: 'sensor Voltage 1'"), std::string::npos) << r.err;
    write_file(dir + "/t.csv", "time_ms,Volt1\n0,1\n5,x\n");
    r = run_emu(dir, "wait 10\n", {"--telemetry-csv", "t.csv"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("t.csv:3: bad sensor value"), std::string::npos) << r.err;
    write_file(dir + "/t.csv", "time_ms,Volt1\n0,1\n");
    r = run_emu(dir, "wait 10\n", {"--telemetry-csv", "t.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run_emu(dir, "wait 10\n", {"--telemetry-csv", "missing.csv"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot open telemetry file 'missing.csv'"), std::string::npos) << r.err;
}

} // namespace

/* A recorded flight's sensors replayed through ZURU's receiver: the volts
 * climb past the alarm's 4.0 V 30 s in. The alarm's tune sounds from then
 * on, and only then: a flight that stays below has the same sound before
 * and none after. */
TEST(ReceiverBoard, ReplayedCsvMovesAValueAcrossItsAlarm)
{
    // The alarm's value is in tenths of a volt: 40 is 4.0 V, between the CSV's 3.6 and 4.4.
    std::string dir = protocol_workdir("ZURU", "\n[telemalarm1]\nsource=Volt1\nvalue=40\n");
    write_file(dir + "/air.txt", "receiver\n");
    write_file(dir + "/climbs.csv", "time_ms,TelemV1\n0,3.0\n20000,3.6\n30000,4.4\n");
    write_file(dir + "/stays.csv", "time_ms,TelemV1\n0,3.0\n20000,3.6\n");
    const size_t per_ms = 44; /* frames, rounded down */
    // Runs the emulator with one CSV and counts the tones that start from from_ms up to, but not
    // including, to_ms. At 44 frames a millisecond, 30000 ms is frame 1320000.
    auto tunes = [&](const char *csv, size_t from_ms, size_t to_ms) {
        EmuRun r = run_emu(dir, "wait 1000\nkey Return\nwait 60000\n",
                           {"--radio-time", "real", "--air", "air.txt", "--telemetry-csv", csv, "--audio-out", "a.wav"});
        EXPECT_EQ(r.status, 0) << r.err;
        int n = 0;
        for (const Tone &t : tones(wav_left(read_file(dir + "/a.wav"))))
            n += t.start >= from_ms * per_ms && t.start < to_ms * per_ms;
        return n;
    };
    // Compared with each other and not with zero, as the handset may make sounds of its own early
    // on. Stopping at 29000 leaves a second before the value jumps.
    EXPECT_EQ(tunes("climbs.csv", 0, 29000), tunes("stays.csv", 0, 29000));
    EXPECT_GE(tunes("climbs.csv", 30000, 61000), 3) << "the alarm repeats while the value is above";
    EXPECT_EQ(tunes("stays.csv", 30000, 61000), 0);
}

/* The script's `receiver on|off` is the window's and the page's switch:
 * on, the handset binds to the receiver it has just been given. */
TEST(ReceiverBoard, SwitchFromTheScriptBindsAndTakesItAway)
{
    std::string dir = protocol_workdir("ZURU");
    // Three readouts: before the switch, 5 s after it and after switching off. At the handset's
    // speed the 5 s are enough to bind.
    EmuRun r = run_emu(dir, "wait 1000\nkey Return\nwait 3000\nreceiver\nreceiver on\nwait 5000\nreceiver\n"
                            "receiver off\nwait 100\nreceiver\n", {"--radio-time", "real"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto readouts = lines_with(r.out, "receiver: ");
    ASSERT_EQ(readouts.size(), 3u) << r.out;
    EXPECT_EQ(readouts[0], "receiver: none 0");
    // Only the start is compared: the state and ZURU's 12 outputs, not the values that follow.
    EXPECT_EQ(readouts[1].rfind("receiver: bound 12 ", 0), 0u) << readouts[1];
    EXPECT_EQ(readouts[2], "receiver: none 0");
}
