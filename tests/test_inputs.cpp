/* Source names both ways, switch positions, selectors and the watcher. */
#include <gtest/gtest.h>
#include <string>
#include "mixer.h"
#include "buttons.h"
#include "config/model.h"
#include "config/tx.h"
#include "target/common/emu/emu.h"

namespace {

// Checks how input sources are named, parsed, stepped through and watched for changes. A source is
// a number, and bit 0x80 marks it as inverted. The tests work on the global Model and Transmitter,
// which are set to defaults before each test, and some then change the ignore mask to leave out
// switches. The watcher test is one long sequence in which each scan is compared with what earlier
// scans recorded, so its steps cannot be reordered.
class Sources : public ::testing::Test {
protected:
    void SetUp() override
    {
        TX_SetDefaults();
        MODEL_SetDefaults();
    }
};

// Bit n of the mask leaves out source n. 0x7E00 sets bits 9 to 14, the positions of SW A and SW B;
// 0x4800 sets bits 11 and 14, the last position of each.
enum { IGNORE_SWA_SWB = 0x7E00, IGNORE_POS2 = 0x4800 };

} // namespace

TEST_F(Sources, SourceNames)
{
    strcpy(Model.virtname[0], "Gyro");
    /* A name filling its whole field has no terminator. */
    memcpy(Model.virtname[9], "ABCDEFGHIJ", VIRT_NAME_LEN);
    // The four naming functions share this signature, so one table can test them.
    typedef const char *(*name_fn)(char *, unsigned);
    // The numbers run through the sticks (1 to 4), the switch positions (5 to 14), the channels
    // from 15, the virtual channels from 27 and PPM from 37. So 0x8F is 0x80 + 15, the inverted
    // Ch1. The "Real" functions ignore a name given in the model, and the "Abbrev" ones drop the
    // position digit of a switch.
    const struct {
        name_fn fn;
        unsigned src;
        const char *name;
    } cases[] = {
        {INPUT_SourceName, 0, "None"},           {INPUT_SourceName, 0x80, "None"},
        {INPUT_SourceName, 1, "AIL"},            {INPUT_SourceName, 0x84, "!RUD"},
        {INPUT_SourceName, 5, "HOLD0"},          {INPUT_SourceName, 0x86, "!HOLD1"},
        {INPUT_SourceName, 8, "FMODE1"},         {INPUT_SourceName, 9, "SW A0"},
        {INPUT_SourceName, 14, "SW B2"},         {INPUT_SourceName, 15, "Ch1"},
        {INPUT_SourceName, 0x8F, "!Ch1"},        {INPUT_SourceName, 26, "Ch12"},
        {INPUT_SourceName, 27, "Gyro"},          {INPUT_SourceName, 0x80 | 27, "!Gyro"},
        {INPUT_SourceNameReal, 27, "Virt1"},     {INPUT_SourceName, 28, "Virt2"},
        {INPUT_SourceName, 36, "ABCDEFGHI"},     {INPUT_SourceNameReal, 36, "Virt10"},
        {INPUT_SourceName, 37, "PPM1"},          {INPUT_SourceName, 44, "PPM8"},
        {INPUT_SourceNameAbbrevSwitch, 10, "SW A"}, {INPUT_SourceNameAbbrevSwitch, 1, "AIL"},
        {INPUT_SourceNameAbbrevSwitch, 0x87, "!FMODE"}, {INPUT_SourceNameAbbrevSwitch, 27, "Gyro"},
        {INPUT_SourceNameAbbrevSwitchReal, 27, "Virt1"}, {INPUT_SourceNameAbbrevSwitchReal, 0x8E, "!SW B"},
    };
    for (const auto &c : cases) {
        char buf[24];
        EXPECT_STREQ(c.fn(buf, c.src), c.name) << c.src;
    }
}

TEST_F(Sources, NamesParseBack)
{
    strcpy(Model.virtname[0], "Gyro");
    char buf[24];
    for (unsigned src = 0; src <= NUM_SOURCES; src++) {
        // The real name is used because a name given by the model, such as "Gyro", does not parse
        // back.
        EXPECT_EQ(INPUT_ParseSource(INPUT_SourceNameReal(buf, src)), (int)src) << buf;
        // Source 0 has no inverted form: "!None" reads as plain 0.
        if (src) {
            EXPECT_EQ(INPUT_ParseSource(INPUT_SourceNameReal(buf, src | 0x80)), (int)(src | 0x80)) << buf;
        }
    }
    // Case does not matter and an underscore stands for a space. Older style names map to the same
    // sources, so "GEAR" and "RUD DR" both give 6. A name must match to its end, which is why
    // "AILX" fails.
    const struct {
        const char *name;
        int src;
    } cases[] = {
        {"ch3", 17},     {"sw_a2", 11},   {"!thr", 0x83},  {"LEFT_V", 2},   {"!right_h", 0x81},
        {"left h", 4},   {"RUD DR", 6},   {"rud_dr1", 6},  {"ELE DR0", 5},  {"FMODE2", 8},
        {"mix0", 7},     {"GEAR", 6},     {"!None", 0},    {"Gyro", -1},    {"Ch13", -1},
        {"", -1},        {"AILX", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(INPUT_ParseSource(c.name), c.src) << c.name;

    /* Whole-switch names give the first position. */
    const struct {
        const char *name;
        int src;
    } abbrev[] = {{"FMODE", 7}, {"hold", 5}, {"sw_b", 12}, {"!SW A", 0x89}, {"Ch2", 16}, {"FMODE0", -1}};
    for (const auto &c : abbrev)
        EXPECT_EQ(INPUT_ParseAbbrevSource(c.name), c.src) << c.name;

    for (unsigned b = 0; b < BUT_LAST; b++)
        EXPECT_EQ(INPUT_ParseButton(INPUT_ButtonName(b)), (int)b);
    EXPECT_EQ(INPUT_ParseButton("trimlv+"), BUT_TRIM_LV_POS);
    EXPECT_EQ(INPUT_ParseButton("Enter"), BUT_ENTER);
    EXPECT_EQ(INPUT_ParseButton("Middle"), -1);
}

TEST_F(Sources, ButtonAndAliasNames)
{
    EXPECT_STREQ(INPUT_ButtonName(0), "None");
    EXPECT_STREQ(INPUT_ButtonName(1), "TRIMLV-");
    EXPECT_STREQ(INPUT_ButtonName(8), "TRIMRH+");
    EXPECT_STREQ(INPUT_ButtonName(14), "Exit");
    // One past the last button gives an empty string, not a null pointer.
    EXPECT_STREQ(INPUT_ButtonName(15), "");
    unsigned val = 0;
    EXPECT_STREQ(INPUT_MapSourceName(0, &val), "DR");
    EXPECT_EQ(val, 6u);
    EXPECT_STREQ(INPUT_MapSourceName(16, &val), "MIX2");
    EXPECT_EQ(val, 8u);
    EXPECT_STREQ(INPUT_MapSourceName(12, &val), "MIX0");
    EXPECT_EQ(val, 7u);
    // The alias list ends after index 16, and its end is shown by a null pointer.
    EXPECT_EQ(INPUT_MapSourceName(17, &val), nullptr);
}

TEST_F(Sources, SwitchPositions)
{
    // A source that is not a switch has position -1, no positions, and itself as the first one.
    // With the last position left out, SW A counts two positions instead of three.
    const struct {
        u32 ignore;
        unsigned src;
        int pos, num, first;
    } cases[] = {
        {0, 1, -1, 0, 1},          {0, 5, 0, 2, 5},           {0, 6, 1, 2, 5},
        {0, 8, 1, 2, 7},           {0, 9, 0, 3, 9},           {0, 11, 2, 3, 9},
        {0, 13, 1, 3, 12},         {IGNORE_POS2, 9, 0, 2, 9}, {IGNORE_POS2, 13, 1, 2, 12},
        {0, 15, -1, 0, 15},        {0, 0, -1, 0, 0},
    };
    for (const auto &c : cases) {
        Transmitter.ignore_src = c.ignore;
        EXPECT_EQ(INPUT_SwitchPos(c.src), c.pos) << c.src;
        EXPECT_EQ(INPUT_NumSwitchPos(c.src), c.num) << c.src;
        EXPECT_EQ(INPUT_GetFirstSwitch(c.src), c.first) << c.src;
    }
}

TEST_F(Sources, SelectSourceSkipsMissingInputs)
{
    // Stepping passes over sources left out by the mask: from 8 the next is 15 when 9 to 14 are
    // missing. A step of 2 that would land on 10 also goes on to 15. At either end the source
    // stays as it is, and the inversion bit is kept.
    const struct {
        u32 ignore;
        int src, dir, expect, changed;
    } cases[] = {
        {IGNORE_SWA_SWB, 8, 1, 15, 1},  {IGNORE_SWA_SWB, 15, -1, 8, 1}, {IGNORE_SWA_SWB, 8, 2, 15, 1},
        {0, 8, 1, 9, 1},                {0, 0x83, 1, 0x84, 1},          {0, 44, 1, 44, 0},
        {0, 0, -1, 0, 0},               {0, 0x80 | 44, 1, 0x80 | 44, 0}, {0, 5, 0, 5, 0},
        {IGNORE_POS2, 10, 1, 12, 1},    {IGNORE_POS2, 15, -1, 13, 1},
    };
    for (const auto &c : cases) {
        Transmitter.ignore_src = c.ignore;
        // Neither 0 nor 1, so the check also shows that the flag is written when nothing changes.
        u8 changed = 9;
        EXPECT_EQ(INPUT_SelectSource(c.src, c.dir, &changed), c.expect) << c.src << " " << c.dir;
        EXPECT_EQ(changed, c.changed) << c.src << " " << c.dir;
    }
}

TEST_F(Sources, WholeSwitchStepping)
{
    // Each walk lists the expected stops in order. A switch is entered at its first position, so
    // going down from 15 leads to 12 and not 14.
    const struct {
        u32 ignore;
        int dir;
        std::initializer_list<int> walk;
    } cases[] = {
        {0, 1, {4, 5, 7, 9, 12, 15, 16}},
        {0, -1, {16, 15, 12, 9, 7, 5, 4}},
        {IGNORE_SWA_SWB, 1, {4, 5, 7, 15}},
        {IGNORE_SWA_SWB, -1, {15, 7, 5, 4}},
        {IGNORE_POS2, 1, {7, 9, 12, 15}},
        {0, 1, {0x84, 0x85, 0x87}}, /* the inversion stays */
        {0, 1, {44, 44}},
    };
    for (const auto &c : cases) {
        Transmitter.ignore_src = c.ignore;
        const int *w = c.walk.begin();
        // Each step starts from the expected stop, not from the last result, so one wrong step
        // does not upset the ones after it.
        for (size_t i = 1; i < c.walk.size(); i++)
            EXPECT_EQ(INPUT_SelectAbbrevSource(w[i - 1], c.dir), w[i]) << "from " << w[i - 1] << " dir " << c.dir;
    }
    // Staying on the same source keeps its position: 6 does not fall back to 5, the first of its
    // switch.
    EXPECT_EQ(INPUT_GetAbbrevSource(6, 6, 1), 6);
    EXPECT_EQ(INPUT_GetAbbrevSource(1, 0, -1), 0);
}

TEST_F(Sources, SelectInputKeepsInversion)
{
    u8 changed = 0;
    // The new source number takes over the inversion of the old one: 0x80 + 5 = 0x85.
    EXPECT_EQ(INPUT_SelectInput(0x83, 5, &changed), 0x85);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(INPUT_SelectInput(0x83, 3, &changed), 0x83);
    EXPECT_EQ(changed, 0);
    // The changed flag may be left out by passing a null pointer.
    EXPECT_EQ(INPUT_SelectInput(3, 20, nullptr), 20);
}

/* The watcher reports a switch moving into a position and a stick moving
 * more than 35/128 of full scale from where it last counted as moved. */
TEST_F(Sources, ChangeWatcher)
{
    set_stick_positions(); /* mode 2: left vertical (throttle) at the bottom */
    // Puts each switch in its first position, so the later changes start from a known state.
    gui.rud_dr = gui.gear = gui.ele_dr = gui.ail_dr = 0;
    s32 value = 0;
    /* First call: sticks come first, the throttle stick is far from 0. */
    EXPECT_EQ(INPUT_ScanChanges(&value), (unsigned)INP_THROTTLE);
    EXPECT_EQ(value, -10000);
    /* The switches that were on at the first call were recorded then. */
    EXPECT_EQ(INPUT_ScanChanges(&value), 0u);
    gui.rud_dr = 1; /* HOLD0 -> HOLD1 */
    EXPECT_EQ(INPUT_ScanChanges(&value), (unsigned)INP_HOLD1);
    EXPECT_EQ(value, 10000);
    EXPECT_EQ(INPUT_ScanChanges(&value), 0u);
    // The switch has two positions, so 2 means the same as 0.
    gui.rud_dr = 2; /* back to HOLD0 */
    EXPECT_EQ(INPUT_ScanChanges(&value), (unsigned)INP_HOLD0);
    /* A slow stick: three steps of 20 % add up past the threshold. */
    char r[] = "r";
    EMU_KeyDown('r', r, 0);
    EXPECT_EQ(INPUT_ScanChanges(&value), 0u);
    EMU_KeyDown('r', r, 0);
    EXPECT_EQ(INPUT_ScanChanges(&value), 0u);
    EMU_KeyDown('r', r, 0);
    // The presses bring the stick to 2000, 4000 and 6000, and the third is the first to pass the
    // limit. It is measured from the last reported position, not from the previous scan.
    EXPECT_EQ(INPUT_ScanChanges(&value), (unsigned)INP_AILERON);
    EXPECT_EQ(value, 6000);
    // The stick now counts from 6000, so without a further move nothing is reported.
    EXPECT_EQ(INPUT_ScanChanges(&value), 0u);
    /* Physical stick 3 is the elevator in mode 2. */
    gui.throttle = 10;
    EXPECT_EQ(INPUT_ScanChanges(&value), (unsigned)INP_ELEVATOR);
    /* Two changes at once: the lower number wins; the other one counts as
     * seen. */
    gui.gear = 1;   /* FMODE1 */
    gui.ele_dr = 1; /* SW A1 */
    // FMODE1 is source 8 and SW A1 is source 10, so 8 is reported. The next scan returns 0, so the
    // SW A1 change is not reported later.
    EXPECT_EQ(INPUT_ScanChanges(&value), (unsigned)INP_FMOD1);
    EXPECT_EQ(INPUT_ScanChanges(&value), 0u);
    INPUT_CheckChanges(); /* hands nothing over, and must not fail */
}
