/* The outputs that need no model receiver: PPM pulse trains through the
 * board's PPM_Enable console line, USB joystick reports through HID_Write,
 * and the radio test signal on each chip; with the catalogue's answers for
 * them and the chip of every protocol. */
#include <gtest/gtest.h>
#include <map>
#include "capture.h"
#include "fake_cyrf.h"
#include "support.h"
#include "protocol/interface.h"
#include "target/common/emu/emu.h"
#include "telemetry.h"

FakeCyrf fake_cyrf;
// The flag tells whether the last USB report has been taken. The joystick test clears it by hand
// to hold the next report back.
extern volatile u8 PrevXferComplete;

namespace {

/* Frames of the other three chips, first byte first; the CYRF6936 goes to
 * the fake chip. */
std::map<int, std::vector<std::vector<u8>>> frames;
// Position 0 opens a new frame and the later bytes are added to it, so a transfer has to begin at
// 0 for back() to be valid. A negative sent value stands for a byte that is only read and is not
// recorded. The three recorded chips always answer 0.
u8 record_reply(int module, int pos, int sent)
{
    if (module == CYRF6936)
        return fake_cyrf_reply(module, pos, sent);
    if (pos == 0)
        frames[module].push_back({});
    if (sent >= 0)
        frames[module].back().push_back((u8)sent);
    return 0;
}

class Outputs : public ::testing::Test {
  protected:
    void SetUp() override
    {
        radio_board_reset();
        EMU_RadioSetReply(record_reply);
        frames.clear();
        Model.num_channels = 6;
    }
    void TearDown() override
    {
        // The protocol is stopped while the recorder is still in place, so bytes it sends on the
        // way out do not reach a hook that is gone.
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
        EMU_SetHidWriteHook(nullptr);
    }
    static std::string run(u32 ms)
    {
        // Steps are counted in the same unit as the protocols' own delays: a packet rate of 5 ms
        // shows up as 5000 steps. The return value is what was printed to the console meanwhile.
        return capture_stdout([ms] { HEADLESS_Step(ms); });
    }
};

TEST_F(Outputs, CatalogueAnswersOfTheseRows)
{
    struct {
        enum Protocols proto;
        int numchan, defchan, autobind, telemetry;
    } cases[] = {
        {PROTOCOL_PPM, 10, 6, 1, PROTO_TELEM_UNSUPPORTED}, /* options not yet set */
        {PROTOCOL_USBHID, 12, 6, 1, PROTO_TELEM_UNSUPPORTED},
        {PROTOCOL_TESTRF, 12, 6, 1, PROTO_TELEM_UNSUPPORTED},
        {PROTOCOL_DSM2, 12, 7, 0, PROTO_TELEM_OFF},
        {PROTOCOL_DSMX, 12, 7, 0, PROTO_TELEM_OFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(ProtocolNames[c.proto]);
        Model.protocol = c.proto;
        PROTOCOL_Load(1);
        EXPECT_EQ(PROTOCOL_NumChannels(), c.numchan);
        EXPECT_EQ(PROTOCOL_DefaultNumChannels(), c.defchan);
        EXPECT_EQ(PROTOCOL_AutoBindEnabled(), c.autobind);
        EXPECT_EQ(PROTOCOL_GetTelemetryState(), c.telemetry);
        EXPECT_EQ(PROTOCOL_GetOptions(), ProtocolOptions[c.proto]);
    }
    Model.protocol = PROTOCOL_DSMX;
    PROTOCOL_Load(1);
    // The telemetry state is read from the option at the time of the call. Setting it after
    // PROTOCOL_Load is enough to turn OFF into ON, with no second load.
    Model.proto_opts[0] = 1;
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_ON);
    EXPECT_EQ(PROTOCOL_GetTelemetryType(), TELEM_DSM);
}

TEST_F(Outputs, EveryProtocolNeedsTheChipOfTheCatalogue)
{
    /* One letter per protocol 1 to 43: C CYRF6936, A A7105, F CC2500,
     * N nRF24L01, - none. */
    const char chips[] = "CCCCCCCAAAAFFFFFNNNNNNNNNNNNNNNNNNNNNNNN---";
    // The terminating zero is not counted. A protocol added to the enum without a letter in the
    // string fails here, before the loop could read past the end.
    ASSERT_EQ(sizeof(chips) - 1, (size_t)PROTOCOL_COUNT - 1);
    for (int p = 1; p < PROTOCOL_COUNT; p++) {
        SCOPED_TRACE(ProtocolNames[p]);
        for (int m = CYRF6936; m <= NRF24L01; m++) {
            for (int k = CYRF6936; k <= NRF24L01; k++)
                Transmitter.module_enable[k].port = k == m ? 0xBBBBBBBB : 0;
            // The position in "CAFN" is compared with the module number, so the letters must stand
            // in the order of the module enum. F is found at 2, which is CC2500. For '-' the cast
            // turns npos into -1, and such a protocol must be available whatever chip is fitted.
            int want = (int)std::string("CAFN").find(chips[p - 1]); /* npos: none */
            EXPECT_EQ(PROTOCOL_HasModule(p), want < 0 || want == m) << "with only module " << m;
        }
    }
}

TEST_F(Outputs, PpmPulsesFollowTheChannels)
{
    Model.protocol = PROTOCOL_PPM;
    Channels[0] = 10000;
    Channels[1] = -10000;
    Channels[2] = 0;
    Channels[3] = 5000;
    Channels[4] = -2501;
    Channels[5] = 15000;
    PROTOCOL_Init(1);
    /* The defaults were applied at start. */
    EXPECT_EQ(Model.proto_opts[0], 1100);
    EXPECT_EQ(Model.proto_opts[1], 400);
    EXPECT_EQ(Model.proto_opts[2], 400);
    EXPECT_EQ(Model.proto_opts[3], 22500);
    EXPECT_EQ(PROTOCOL_NumChannels(), 11);
    std::string out = run(8000);
    auto lines = lines_with(out, "PPM: ");
    ASSERT_EQ(lines.size(), 3u) << out; /* at 1000, 4000 and 7000 after start */
    // Each width is centre + channel * delta / 10000, with 10000 as full travel. With 1100 and
    // 400, 10000 gives 1500, -10000 gives 700 and 15000 gives 1700. The odd -2501 gives -100.04,
    // cut towards zero to -100, so 1000 is printed.
    EXPECT_EQ(lines[0], "PPM: low=400 1500 0700 1100 1300 1000 1700 ");

    // The options are changed with the protocol running and no new start. The frame at 10000 must
    // already use them: -2501 * 700 / 10000 is -175, which makes 0925, and 15000 gives 1100 + 1050
    // = 2150.
    Model.proto_opts[1] = 700;
    Model.proto_opts[2] = 100;
    lines = lines_with(run(3000), "PPM: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "PPM: low=100 1800 0400 1100 1450 0925 2150 ");
}

TEST_F(Outputs, PpmChannelCountFitsTheFrame)
{
    Model.protocol = PROTOCOL_PPM;
    PROTOCOL_Load(1);
    struct {
        s16 center, delta, notch, frame;
        int channels;
    } cases[] = {
        {1100, 400, 400, 22500, 11},
        {1800, 700, 500, 30000, 9},
        {1000, 100, 100, 30000, 12}, /* capped */
        {1000, 100, 100, 50, 1},     /* from a model file: out of range */
        {100, -50, -50, 20000, 1},   /* no width per channel at all */
    };
    // The count is worked out from the options at each call, so no reload is needed between the
    // cases. It stays between 1 and 12 even when the frame is shorter than one channel or the
    // three widths add up to 0.
    for (const auto &c : cases) {
        Model.proto_opts[0] = c.center;
        Model.proto_opts[1] = c.delta;
        Model.proto_opts[2] = c.notch;
        Model.proto_opts[3] = c.frame;
        EXPECT_EQ(PROTOCOL_NumChannels(), c.channels) << c.center << " " << c.frame;
    }
}

TEST_F(Outputs, PpmStaysOffWhileTheTrainerPortReadsPpm)
{
    Model.protocol = PROTOCOL_PPM;
    // Bit 6 alone is set and the low bits, which would hold a channel count, are 0. That must be
    // enough to keep PPM off through 10000 steps, in which three frames would otherwise appear.
    Model.num_ppmin = 1 << 6;
    PROTOCOL_Init(1);
    EXPECT_EQ(lines_with(run(10000), "PPM: ").size(), 0u);
}

std::vector<std::vector<s8>> reports;
void hid_hook(const s8 *packet, u8 len) { reports.emplace_back(packet, packet + len); }

TEST_F(Outputs, UsbJoystickReportsAxesAndButtons)
{
    reports.clear();
    EMU_SetHidWriteHook(hid_hook);
    Model.protocol = PROTOCOL_USBHID;
    Model.num_channels = 10;
    // An axis is the channel divided by 100, cut towards zero and held within -127 to 127: 5050
    // gives 50, -199 gives -1, and 15000 and -12800 end at the limits.
    const s32 ch[12] = {15000, -15000, 5050, -199, 0, 12700, -12800, 100, 1, 200, 5000, 5000};
    for (int i = 0; i < 12; i++)
        Channels[i] = ch[i];
    PROTOCOL_Init(1);
    HEADLESS_Step(1000 + 50000 * 2 + 500);
    ASSERT_EQ(reports.size(), 3u); /* at 1000, 51000, 101000 */
    EXPECT_EQ(reports[0], (std::vector<s8>{127, -127, 50, -1, 0, 127, -127, 1, 0x02 | 0x04 | 0x08}));

    /* Channels beyond the model's count read as centred, buttons as off. */
    Model.num_channels = 2;
    // Starting again makes the schedule begin anew, so the first report falls at 1000 and the 1500
    // steps below catch exactly one.
    PROTOCOL_Init(1);
    reports.clear();
    HEADLESS_Step(1500);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (std::vector<s8>{127, -127, 0, 0, 0, 0, 0, 0, 0x02}));

    /* Nothing while the previous report is still in flight. */
    PrevXferComplete = 0;
    // Two report periods of 50000 pass, so a report that ignored the flag would show.
    HEADLESS_Step(100000);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(Outputs, RadioTestSendsACountingPacketOnEachChip)
{
    Transmitter.module_enable[A7105].port = 0xAAAAAAAA;
    Transmitter.module_enable[CC2500].port = 0xCCCCCCCC;
    Transmitter.module_enable[NRF24L01].port = 0xDDDDDDDD;
    Model.protocol = PROTOCOL_TESTRF;
    struct {
        int radio;
        std::vector<u8> head; /* the bytes before the packet in its frame */
        std::vector<u8> channel; /* the frame that tunes to the test channel */
    } cases[] = {
        {CYRF6936, {0xA0}, {0x80, 42}},
        {A7105, {0xE0, 0x05}, {0x0F, 42}},
        {CC2500, {0x7F}, {0x0A, 42}},
        {NRF24L01, {0xA0}, {0x25, 42}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.radio);
        frames.clear();
        fake_cyrf.log.clear();
        for (int m = CYRF6936; m <= NRF24L01; m++)
            frames[m];
        Model.proto_opts[0] = c.radio;
        Model.proto_opts[1] = TXPOWER_3mW;
        Model.proto_opts[2] = 42;
        Model.proto_opts[3] = 5;
        std::string out = capture_stdout([] { PROTOCOL_Init(1); });
        EXPECT_EQ(out, "TestRF: Proto: " + std::to_string(c.radio) + "\n");
        // The first packet goes out after 20000 steps and the next ones 5000 apart, so these steps
        // cover three packets, at 20000, 25000 and 30000. The 500 extra keep the last one clear of
        // the edge.
        HEADLESS_Step(20000 + 5000 * 2 + 500);

        std::vector<std::vector<u8>> all;
        if (c.radio != CYRF6936)
            all = frames[c.radio];
        // The fake chip logs register accesses, not raw bytes. They are put back into frame form,
        // with bit 7 of the address set for a write, so that one comparison serves all four chips:
        // a write of 42 to register 0 becomes 80 2A, and a packet written to 0x20 starts with A0.
        for (const auto &a : c.radio == CYRF6936 ? fake_cyrf.log : std::vector<CyrfAccess>{}) {
            std::vector<u8> f = {(u8)(a.reg | (a.write ? 0x80 : 0))};
            f.insert(f.end(), a.data.begin(), a.data.end());
            all.push_back(f);
        }
        std::vector<int> counters;
        bool tuned = false;
        for (const auto &f : all) {
            tuned |= f == c.channel;
            // A test packet is told from set-up traffic by its length, the head plus 16 bytes, and
            // by the head itself. The byte right after the head is the counter.
            if (f.size() == c.head.size() + 16 && std::equal(c.head.begin(), c.head.end(), f.begin()))
                counters.push_back(f[c.head.size()]);
        }
        EXPECT_TRUE(tuned);
        EXPECT_EQ(counters, (std::vector<int>{1, 2, 3}));
        if (c.radio == CYRF6936) {
            EXPECT_EQ(fake_cyrf.regs[0x03], 0x08 | TXPOWER_3mW); /* power set with the first packet */
        }
        /* Only the chosen chip sends. */
        for (int m = A7105; m <= NRF24L01; m++) {
            if (m == c.radio)
                continue;
            for (const auto &f : frames[m])
                EXPECT_LT(f.size(), 16u) << "module " << m;
        }
        PROTOCOL_DeInit();
    }
}

TEST_F(Outputs, RadioTestOnAnAbsentChipSendsNothing)
{
    Model.protocol = PROTOCOL_TESTRF;
    Model.proto_opts[0] = A7105; /* not fitted on the default handset */
    Model.proto_opts[3] = 5;
    std::string out = capture_stdout([] { PROTOCOL_Init(1); });
    EXPECT_EQ(out, "");
    // This is three times the delay before a first packet, so a test that had started in spite of
    // the missing chip would have sent by now.
    HEADLESS_Step(60000);
    EXPECT_TRUE(frames[A7105].empty());
    EXPECT_TRUE(fake_cyrf.packets().empty());
}

TEST_F(Outputs, RadioTestRestartsOnOptionChangeAndKeepsItsRateInRange)
{
    Model.protocol = PROTOCOL_TESTRF;
    Model.proto_opts[2] = 10;
    Model.proto_opts[3] = 0; /* below the range: as 5 */
    capture_stdout([] { PROTOCOL_Init(1); });
    // Packets fall at 20000, 25000, 30000 and 35000, which is the four checked below. At a rate of
    // 0 the distance between them would not be 5000.
    HEADLESS_Step(20000 + 5000 * 3 + 500);
    auto p = fake_cyrf.packets();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[3].ms - p[2].ms, 5000u);

    Model.proto_opts[2] = 77;
    Model.proto_opts[3] = 200; /* above: as 50 */
    std::string out = capture_stdout([] { PROTOCOL_SetOptions(); });
    EXPECT_EQ(out, "TestRF: Proto: 0\n");
    // The new channel must be set by the restart itself, as no step has run since
    // PROTOCOL_SetOptions.
    EXPECT_EQ(fake_cyrf.writes_to(0x00).back().data[0], 77);
    // After the restart the first packet again takes 20000 steps and the second comes 50000 later,
    // which brings the total from four to six.
    HEADLESS_Step(20000 + 50000 + 500);
    p = fake_cyrf.packets();
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[5].ms - p[4].ms, 50000u);
    EXPECT_EQ(p[4].data[0], 1); /* the counter starts again */
}

/* The emulator as a user runs it, with the model switched to each output. */
std::string workdir_with(const std::string &protocol, const std::string &opts)
{
    std::string dir = make_workdir(true);
    std::string path = dir + "/filesystem/vedi7d/models/model1.ini";
    std::string model = read_file(path);
    size_t at = model.find("protocol=ZURU");
    // Both replaced texts are 13 characters long, "Telemetry=On" with its line end. The lengths
    // are fixed here, so another protocol or telemetry line in the shipped model needs new
    // numbers. If a text is not found, replace throws.
    model.replace(at, 13, "protocol=" + protocol);
    at = model.find("Telemetry=On\n");
    model.replace(at, 13, opts);
    write_file(path, model);
    return dir;
}

TEST(OutputsEmulator, PpmFramesOnTheConsole)
{
    std::string dir = workdir_with("PPM", "Center PW=1500\nDelta PW=500\nNotch PW=300\nFrame Size=22000\n");
    EmuRun r = run_emu(dir, "wait 20000\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = lines_with(r.out, "PPM: ");
    ASSERT_GE(lines.size(), 3u) << r.out;
    /* Eight channels of four digits, each within centre +- 150 % of delta. */
    const std::string head = "PPM: low=300 ";
    for (const auto &l : lines) {
        SCOPED_TRACE(l);
        ASSERT_EQ(l.substr(0, head.size()), head);
        // A channel takes four digits and a space. This check is fatal because the loop below
        // indexes by steps of five and relies on the length.
        ASSERT_EQ(l.size(), head.size() + 8 * 5);
        for (size_t k = head.size(); k < l.size(); k += 5) {
            EXPECT_EQ(l[k + 4], ' ');
            EXPECT_EQ(l.substr(k, 4).find_first_not_of("0123456789"), std::string::npos);
            int pw = std::stoi(l.substr(k, 4));
            EXPECT_GE(pw, 750);
            EXPECT_LE(pw, 2250);
        }
    }
}

TEST(OutputsEmulator, RadioTestOnTheTrace)
{
    std::string dir = workdir_with("TESTRF", "Radio=CYRF6936\nTx Power=3\nRF Channel=42\nRate(ms)=10\n");
    EmuRun r = run_emu(dir, "wait 60000\n", {"--radio-log", "radio.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("TestRF: Proto: 0\n"), std::string::npos) << r.out;
    std::string trace = read_file(dir + "/radio.txt");
    // 80 is a write to register 0, the channel, and 2A is 42.
    EXPECT_NE(trace.find(" CYRF6936 80 2A\n"), std::string::npos);
    std::vector<std::string> counters;
    for (const auto &line : lines_with(trace, ""))
        if (line.find(" CYRF6936 A0 ") != std::string::npos)
            counters.push_back(line.substr(line.find(" A0 ") + 4));
    ASSERT_GE(counters.size(), 3u);
    EXPECT_EQ(counters[0], "01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(counters[1].substr(0, 2), "02");
}

} // namespace
