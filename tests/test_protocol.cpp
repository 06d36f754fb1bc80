/* The protocol manager: the table and its defaults, modules, the safety
 * hold and its dialog, binding state and dialog, the start-up probe and
 * the option lists. The radio is the fake CYRF6936 on the emulated bus. */
#include <gtest/gtest.h>
#include <string>
#include "fake_cyrf.h"
#include "support.h"
#include "gui/gui.h"
#include "pages/128x64x1/dialogs.h"
#include "protocol/interface.h"
#include "target/common/emu/emu.h"

// The tests drive the protocol manager in emulated time and judge it by what reaches the fake
// radio, by the text of the open dialog and by its query functions. The fixture sets up a ZURU
// model with centred sticks and low throttle; a test then changes the inputs, starts the protocol
// and calls run(), which advances the clock and lets the manager open or close dialogs. Model,
// Transmitter, gui and this fake are shared globals, so each fixture test begins with a reset. The
// last test runs the whole emulator as a separate process and reads its radio log.
FakeCyrf fake_cyrf;

namespace {

int other_timer_calls;
u16 other_timer()
{
    other_timer_calls++;
    return 10;
}

class Protocol : public ::testing::Test {
  protected:
    void SetUp() override
    {
        radio_board_reset();
        Transmitter.mode = MODE_1; /* the throttle input is the throttle stick */
        // Control positions run from 0 to 10 in steps of 2000: 5 is centre, 0 is -100 % and 10 is
        // +100 %.
        gui.aileron = gui.elevator = gui.rudder = 5;
        gui.throttle = 0;
        gui.rud_dr = 0;
        Model.protocol = PROTOCOL_ZURU;
        Model.num_channels = 8;
        Model.fixed_id = 1234;
        Model.proto_opts[0] = 1;
        other_timer_calls = 0;
    }
    void TearDown() override
    {
        // A failed assertion can leave a dialog open, and the global objDIALOG would carry it into
        // the next test.
        while (objDIALOG)
            DialogClose(objDIALOG, 0);
        PROTOCOL_DeInit();
        EMU_RadioSetReply(nullptr);
    }
    /* The main loop's share: the mixer every 5 ms, the dialogs every 100. */
    void run(int ms)
    {
        // Time advances in whole steps of 100 ms, so run(250) would take 300. A dialog that
        // depends on PROTOCOL_CheckDialogs changes only at the end of such a step.
        for (int t = 0; t < ms; t += 100) {
            HEADLESS_Step(100);
            PROTOCOL_CheckDialogs();
        }
    }
    void with_mixer()
    {
        // Throttle is routed to the third output, index 2, where ZURU's safety check looks for it.
        // The short step gives the mixer time to compute that channel before a test starts the
        // protocol.
        Model.mixers[0].src = INP_THROTTLE;
        Model.mixers[0].dest = 2;
        CLOCK_SetMsecCallback(MEDIUM_PRIORITY, 5);
        HEADLESS_Step(10);
    }
    // Writes to this register serve as the count of protocol starts; the tests expect one per
    // start.
    static size_t starts() { return fake_cyrf.writes_to(0x1D).size(); }
    static std::string dialog_text()
    {
        if (!objDIALOG)
            return "";
        guiDialog_t *d = (guiDialog_t *)objDIALOG;
        // The callback builds the text on request, so the result reflects the present state even
        // if nothing was redrawn.
        return d->string_cb(objDIALOG, d->cbData);
    }
};

TEST_F(Protocol, NoneAnswersTheDefaultsAndStopsTheTimer)
{
    Model.protocol = PROTOCOL_NONE;
    // The timer is already armed when the protocol is initialised, so a count of zero afterwards
    // shows that init stopped it.
    CLOCK_StartTimer(5, other_timer);
    PROTOCOL_Init(0);
    HEADLESS_Step(100);
    EXPECT_EQ(other_timer_calls, 0);
    EXPECT_EQ(PROTOCOL_NumChannels(), 12);
    EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 12);
    EXPECT_EQ(PROTOCOL_AutoBindEnabled(), 1);
    EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_UNSUPPORTED);
    EXPECT_EQ(PROTOCOL_GetTelemetryType(), 1);
    EXPECT_EQ(PROTOCOL_GetOptions(), nullptr);
    EXPECT_EQ(PROTOCOL_CurrentID(), 0u);
    EXPECT_EQ(PROTOCOL_HasModule(PROTOCOL_NONE), 1);
    EXPECT_EQ(PROTOCOL_WaitingForSafe(), 0);
}

TEST_F(Protocol, OnlyProtocolsWithTheirModuleAndCodeStart)
{
    Transmitter.module_enable[A7105].port = 0;
    struct {
        enum Protocols proto;
        bool cyrf_present;
        int has_module;
        bool sends;
    } cases[] = {
        {PROTOCOL_ZURU, true, 1, true},
        {PROTOCOL_ZURU, false, 0, false},   /* module not declared */
        {PROTOCOL_FLYSKY, true, 0, false},  /* A7105 not declared */
        {PROTOCOL_WK2801, true, 1, true},
        {(enum Protocols)50, true, 1, false}, /* outside the table */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "protocol " << c.proto << " cyrf " << c.cyrf_present);
        // An earlier case may have cleared the CYRF6936 port; this declares it again, which the
        // WK2801 case depends on.
        MCU_InitModules();
        if (!c.cyrf_present)
            Transmitter.module_enable[CYRF6936].port = 0;
        fake_cyrf.reset();
        Model.protocol = c.proto;
        PROTOCOL_Init(0);
        run(6000);
        EXPECT_EQ(PROTOCOL_HasModule(c.proto), c.has_module);
        EXPECT_EQ(!fake_cyrf.packets().empty(), c.sends);
        if (!c.sends) {
            /* It behaves as "None" while keeping its protocol. */
            EXPECT_EQ(Model.protocol, c.proto);
            EXPECT_EQ(PROTOCOL_DefaultNumChannels(), 12);
            EXPECT_EQ(PROTOCOL_GetOptions(), nullptr);
            EXPECT_EQ(PROTOCOL_GetTelemetryState(), PROTO_TELEM_UNSUPPORTED);
        }
        // Stopping here keeps this case's protocol from sending into the next one's packet record.
        PROTOCOL_DeInit();
    }
}

TEST_F(Protocol, SafetyHoldsPacketsUntilTheThrottleIsLow)
{
    gui.throttle = 10;
    with_mixer();
    Model.safety[0] = 1; /* throttle at minimum */
    PROTOCOL_Init(0);
    run(10000);
    EXPECT_EQ(PROTOCOL_WaitingForSafe(), 1);
    EXPECT_TRUE(fake_cyrf.packets().empty());
    ASSERT_TRUE(PAGE_DialogVisible());
    EXPECT_NE(dialog_text().find(" is 100%,\nsafe value = -100%"), std::string::npos) << dialog_text();

    gui.throttle = 0;
    // No confirmation is given: the mixer carries the lowered throttle to the channel, and the
    // next dialog check releases the hold.
    run(200);
    EXPECT_FALSE(PAGE_DialogVisible());
    EXPECT_EQ(PROTOCOL_WaitingForSafe(), 0);
    EXPECT_EQ(starts(), 1u) << "started more than once";
    run(5000);
    /* Channel 3 carries the throttle at -100 %: magnitude 1600, sign set. */
    int group0 = 0;
    for (const auto &p : fake_cyrf.packets()) {
        std::vector<u8> d = p.data;
        // Bytes 1 to 15 are XORed with the four manufacturer ID bytes in rotation, so byte 5 uses
        // mfg[0] again. Applying the same XOR restores them; byte 0 is sent plain.
        for (int k = 1; k < 16; k++)
            d[k] ^= fake_cyrf.mfg[(k - 1) % 4];
        if (d[0] != 0x8B)
            continue;
        group0++;
        // The magnitude is stored low byte first: 1600 is 0x0640, so d[5] is 0x40 and d[6] is
        // 0x06.
        EXPECT_EQ(d[5] | (d[6] << 8), 1600);
        EXPECT_EQ(d[9] & 0x20, 0x20);
    }
    // Without this count the loop would pass even if no 0x8B packet had been sent.
    EXPECT_GT(group0, 0);
}

TEST_F(Protocol, SafetyDialogTakesOneConfirmationPerControl)
{
    gui.throttle = 10;
    gui.rud_dr = 1; /* HOLD1 on */
    with_mixer();
    Model.safety[0] = 1;
    Model.safety[INP_HOLD1] = 1;
    PROTOCOL_Init(0);
    run(200);
    std::string first = dialog_text();
    ASSERT_TRUE(PAGE_DialogVisible());
    // Result 1 means OK and accepts only the control being shown. HOLD1 is still unsafe, so
    // nothing may start yet.
    DialogClose(objDIALOG, 1);
    EXPECT_EQ(starts(), 0u);
    run(200);
    ASSERT_TRUE(PAGE_DialogVisible());
    std::string second = dialog_text();
    EXPECT_NE(first, second);
    char name[32];
    // Searching backwards from position 0 makes this a prefix test: the text must begin with the
    // name of the HOLD1 source.
    EXPECT_EQ(second.rfind(INPUT_SourceName(name, INP_HOLD1), 0), 0u) << second;
    DialogClose(objDIALOG, 1);
    // The last confirmation starts the protocol inside DialogClose, before any time passes.
    EXPECT_EQ(starts(), 1u);
    // Both controls are still in their unsafe positions, so further checks must neither ask again
    // nor restart.
    run(300);
    EXPECT_EQ(starts(), 1u);
    EXPECT_FALSE(PAGE_DialogVisible());
    EXPECT_EQ(PROTOCOL_WaitingForSafe(), 0);
}

TEST_F(Protocol, SafetyCodesAndTheWatchedThrottleChannel)
{
    volatile s32 *raw = MIXER_GetInputs();
    // The array holds the inputs first, and the output channels follow from index NUM_INPUTS + 1.
    // The test writes values straight into it and checks without advancing the clock, so they
    // stand as written.
    const int ch_base = NUM_INPUTS + 1;
    // Code 1 wants the minimum, 2 the centre and 3 the maximum. The pairs pin the limits: -9900 is
    // low enough but -9800 is not, and 199 counts as centred but 200 does not. Code 4 accepts
    // 5000.
    struct {
        enum Protocols proto;
        int channel; /* where the protocol wants the throttle */
        u8 code;
        s32 value;
        bool unsafe;
    } cases[] = {
        {PROTOCOL_ZURU, 2, 1, -9900, false}, {PROTOCOL_ZURU, 2, 1, -9800, true},
        {PROTOCOL_ZURU, 2, 3, 9800, true},   {PROTOCOL_ZURU, 2, 3, 9900, false},
        {PROTOCOL_ZURU, 2, 2, -199, false},  {PROTOCOL_ZURU, 2, 2, 199, false},
        {PROTOCOL_ZURU, 2, 2, 200, true},    {PROTOCOL_ZURU, 2, 2, -200, true},
        {PROTOCOL_ZURU, 2, 4, 5000, false},  {PROTOCOL_DSM2, 0, 1, 0, true},
        {PROTOCOL_FLYSKY, 2, 1, 0, true},    {PROTOCOL_PPM, 2, 1, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "protocol " << c.proto << " code " << (int)c.code << " value "
                                        << c.value);
        // All outputs start at minimum, so a check that watched the wrong channel would find code
        // 1 satisfied and miss the unsafe cases.
        for (int i = 0; i < NUM_OUT_CHANNELS; i++)
            raw[ch_base + i] = -10000;
        Model.protocol = c.proto;
        Model.safety[0] = c.code;
        raw[ch_base + c.channel] = c.value;
        // The result is a bit mask by source. Entry 0 stands for the protocol's own throttle
        // channel and therefore reports as bit 0.
        EXPECT_EQ(PROTOCOL_CheckSafe(), c.unsafe ? 1u : 0u);
    }
    /* Other entries watch their own source: 3 is the throttle input. */
    Model.safety[0] = 0;
    Model.safety[INP_THROTTLE] = 3;
    raw[INP_THROTTLE] = 10000;
    EXPECT_EQ(PROTOCOL_CheckSafe(), 0u);
    raw[INP_THROTTLE] = 0;
    EXPECT_EQ(PROTOCOL_CheckSafe(), 1ull << INP_THROTTLE);
}

TEST_F(Protocol, BindingTimeAndItsDialog)
{
    strcpy(Model.name, "LongModelName");
    // This value means binding without a time limit: it is returned unchanged and the dialog shows
    // no countdown.
    PROTOCOL_SetBindState(0xFFFFFFFF);
    EXPECT_EQ(PROTOCOL_Binding(), 0xFFFFFFFFu);
    run(100);
    EXPECT_EQ(dialog_text(), "Binding LongModel...\nPress ENT to stop");

    PROTOCOL_SetBindState(5000);
    u32 left = PROTOCOL_Binding();
    EXPECT_GT(left, 4900u);
    EXPECT_LE(left, 5000u);
    // About 3900 ms remain after this, and the dialog drops the fraction to show 3 seconds. The
    // name is cut to nine characters before the dots.
    run(1100);
    EXPECT_EQ(dialog_text(), "Binding LongModel...\nPress ENT to stop\n3 seconds left");
    /* Past its time, binding stays reported until the protocol ends it. */
    run(5000);
    // Zero is reserved for not binding, so an expired time reads as 1.
    EXPECT_EQ(PROTOCOL_Binding(), 1u);
    PROTOCOL_SetBindState(0);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    run(100);
    EXPECT_FALSE(PAGE_DialogVisible());
}

TEST_F(Protocol, TheBindingDialogFollowsAProtocolThatBindsByItself)
{
    // With no fixed ID the protocol enters binding on its own when it starts.
    Model.fixed_id = 0;
    PROTOCOL_Init(0);
    run(300);
    EXPECT_TRUE(PAGE_DialogVisible());
    EXPECT_EQ(dialog_text().rfind("Binding ", 0), 0u);
    run(10000); /* four packets end it */
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    EXPECT_FALSE(PAGE_DialogVisible());
}

TEST_F(Protocol, PressingOkEndsBindingAndStoppingTheRadioClosesTheDialog)
{
    PROTOCOL_Init(0);
    PROTOCOL_SetBindState(0xFFFFFFFF);
    run(100);
    ASSERT_TRUE(PAGE_DialogVisible());
    DialogClose(objDIALOG, 1);
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
    run(200);
    EXPECT_FALSE(PAGE_DialogVisible());

    PROTOCOL_SetBindState(0xFFFFFFFF);
    run(100);
    ASSERT_TRUE(PAGE_DialogVisible());
    // Stopping closes the dialog directly, without waiting for a PROTOCOL_CheckDialogs round.
    PROTOCOL_DeInit();
    EXPECT_FALSE(PAGE_DialogVisible());
    EXPECT_EQ(PROTOCOL_Binding(), 0u);
}

TEST_F(Protocol, SticksMovedCountsBothSticksTogether)
{
    // Argument 1 records the present stick positions as the reference; 0 compares against it.
    PROTOCOL_SticksMoved(1);
    EXPECT_EQ(PROTOCOL_SticksMoved(0), 0);
    gui.elevator = 6; /* 2000 */
    EXPECT_EQ(PROTOCOL_SticksMoved(0), 0);
    // The distances add up without their signs: 2000 and 2000 make 4000, past the limit, where a
    // signed sum would cancel to zero.
    gui.aileron = 4; /* 2000 more, the other way */
    EXPECT_EQ(PROTOCOL_SticksMoved(0), 1);
    PROTOCOL_SticksMoved(1);
    EXPECT_EQ(PROTOCOL_SticksMoved(0), 0);
}

TEST_F(Protocol, BindStartsAStoppedProtocolFirst)
{
    // PROTOCOL_Init has not been called, so the one start counted below comes from this call.
    PROTOCOL_Bind();
    EXPECT_EQ(starts(), 1u);
    EXPECT_GT(PROTOCOL_Binding(), 0u);
    EXPECT_EQ(PROTOCOL_WaitingForSafe(), 0);
}

TEST_F(Protocol, StartupProbeStartsTheModelsProtocol)
{
    Transmitter.module_enable[A7105].port = 0xAAAAAAAA; /* a chip no protocol can check yet */
    // The probe also starts the model's protocol, and it must leave the port of a module it cannot
    // check as it was.
    PROTOCOL_InitModules();
    EXPECT_FALSE(PAGE_DialogVisible());
    EXPECT_EQ(Model.protocol, PROTOCOL_ZURU);
    EXPECT_EQ(Transmitter.module_enable[A7105].port, 0xAAAAAAAAu);
    run(5000);
    EXPECT_FALSE(fake_cyrf.packets().empty());
}

TEST_F(Protocol, MissingModuleDialogText)
{
    // Entries are indexed by module, and null means not missing. Only the first name is shown,
    // with dots standing for the rest.
    const char *three[TX_MODULE_LAST] = {nullptr, "A7105", "CC2500", "NRF24l01", nullptr};
    PAGE_ShowModuleDialog(three);
    EXPECT_EQ(dialog_text(), "Missing Modules:\n A7105 ...");
    DialogClose(objDIALOG, 1);
    // A name in the last slot takes over the whole list, so the missing CYRF6936 is not mentioned.
    const char *sw[TX_MODULE_LAST] = {"CYRF6936", nullptr, nullptr, nullptr, "MultiMod"};
    PAGE_ShowModuleDialog(sw);
    EXPECT_EQ(dialog_text(), "Missing Modules:\nMultiMod");
}

TEST_F(Protocol, OptionListsAndTheirKinds)
{
    EXPECT_EQ(PROTOCOL_OptionCount(ProtocolOptions[PROTOCOL_DSM2]), 4);
    EXPECT_EQ(PROTOCOL_OptionCount(ProtocolOptions[PROTOCOL_WK2801]), 0);
    const char **ppm = ProtocolOptions[PROTOCOL_PPM];
    // Options lie one after another, each a name and its values closed by a null, and a null name
    // ends the list. Three steps from the first PPM option reach the fourth, which is also the
    // last.
    const char **frame = PROTOCOL_NextOption(PROTOCOL_NextOption(PROTOCOL_NextOption(ppm)));
    ASSERT_STREQ(frame[0], "Frame Size");
    EXPECT_EQ(*PROTOCOL_NextOption(frame), nullptr);

    // These lists probe the edges of number detection. Two zero limits, a zero step or four values
    // make a list of choices; a maximum that is not a number reads as 0, yet the option stays
    // numeric. Without a step value both steps are 1.
    const char *zero_zero[] = {"A", "0", "0", nullptr};
    const char *text_max[] = {"A", "1", "abc", nullptr};
    const char *zero_step[] = {"A", "1", "5", "0", nullptr};
    const char *four[] = {"A", "1", "2", "3", "4", nullptr};
    struct {
        const char **opt;
        int numeric;
        s32 min, max;
        u16 step, longstep;
    } cases[] = {
        {ProtocolOptions[PROTOCOL_ZURU], 0, 0, 0, 0, 0},
        {frame, 1, 10000, 30000, 100, 500},
        {ppm, 1, 1000, 1800, 10, 50},
        {PROTOCOL_NextOption(ProtocolOptions[PROTOCOL_FRSKYX]), 1, 0, 2000, 1, 10},
        {PROTOCOL_NextOption(PROTOCOL_NextOption(ProtocolOptions[PROTOCOL_WK2601])), 1, -100, 100, 1, 1},
        {ProtocolOptions[PROTOCOL_FQ777], 0, 0, 0, 0, 0},
        {zero_zero, 0, 0, 0, 0, 0},
        {text_max, 1, 1, 0, 1, 1},
        {zero_step, 0, 0, 0, 0, 0},
        {four, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opt[0]);
        s32 lo = 0, hi = 0;
        u16 s = 0, l = 0;
        EXPECT_EQ(PROTOCOL_OptionIsNumeric(c.opt, &lo, &hi, &s, &l), c.numeric);
        // The limits and steps are compared only for numeric options; for others the test relies
        // on the return value alone.
        if (c.numeric) {
            EXPECT_EQ(lo, c.min);
            EXPECT_EQ(hi, c.max);
            EXPECT_EQ(s, c.step);
            EXPECT_EQ(l, c.longstep);
        }
    }
}

/* The emulator as a user runs it: the shipped ZURU model binds and sends;
 * with the chip not declared in the hardware file nothing goes out. */
TEST(ProtocolEmulator, ShippedModelBindsOnTheRadioTrace)
{
    std::string dir = make_workdir(true);
    EmuRun r = run_emu(dir, "wait 8000\n", {"--radio-log", "radio.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> tx;
    // Keeps the first data byte of each matching line: skipping the four characters of " A0 "
    // leaves the two hex digits, such as 8A.
    for (const auto &line : lines_with(read_file(dir + "/radio.txt"), ""))
        if (line.find(" CYRF6936 A0 ") != std::string::npos)
            tx.push_back(line.substr(line.find(" A0 ") + 4, 2));
    ASSERT_GE(tx.size(), 3u);
    EXPECT_EQ(tx[0], "8A");
    EXPECT_EQ(tx[1], "8B");
    EXPECT_EQ(tx[2], "8A");

    // Only the hardware file changes; the model and directory stay the same. The second run uses
    // the same log name, so an empty log means the first run's packets are gone and no new ones
    // came.
    write_file(dir + "/filesystem/vedi7d/hardware.ini", "[modules]\nenable-cyrf6936=None\n");
    r = run_emu(dir, "wait 8000\n", {"--radio-log", "radio.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Module is not defined!\n"), std::string::npos);
    EXPECT_EQ(read_file(dir + "/radio.txt"), "");
}

} // namespace
