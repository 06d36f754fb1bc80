/* Moving channels 1-5 to the order of another protocol. */
#include <gtest/gtest.h>
#include "config/model.h"
#include "mixer.h"
#include "mixer_standard.h"
#include "remap_channels.h"

namespace {

class Remap : public ::testing::Test {
protected:
    // Gives channels 1 to 5 distinct marks, so that a move shows: source n drives channel n, and
    // the upper limits are 100 to 104. Safety entries start at source 15, which is Ch1, and run 1,
    // 2, 3, 1, 2.
    void SetUp() override
    {
        MODEL_SetDefaults();
        for (int ch = 0; ch < 5; ch++) {
            add_rule(ch + 1, ch);
            MIXER_SetTemplate(ch, MIXERTEMPLATE_SIMPLE);
            Model.limits[ch].max = 100 + ch;
            Model.safety[15 + ch] = 1 + ch % 3;
        }
        MIXER_SetMixers(nullptr, 0);
    }
    static void add_rule(u8 src, u8 dest)
    {
        for (int i = 0; i < NUM_MIXERS; i++) {
            // A source of 0 marks a free slot. With a full table the rule is dropped silently.
            if (!Model.mixers[i].src) {
                Model.mixers[i].src = src;
                Model.mixers[i].dest = dest;
                return;
            }
        }
    }
    /* The channel whose rule reads `src`. */
    static int dest_of(u8 src)
    {
        // Stops at the first free slot, so rules must be stored without gaps. Returns -1 if no
        // rule reads the source.
        for (int i = 0; i < NUM_MIXERS && Model.mixers[i].src; i++)
            if (Model.mixers[i].src == src)
                return Model.mixers[i].dest;
        return -1;
    }
};

} // namespace

TEST_F(Remap, TemplateOrderToAetrg)
{
    // Element types number channels from different bases: Ch1 is 1 for a bar, 33 for a small box
    // and 15 for a toggle. The trim element also holds 1 but must keep it, so the remap has to
    // look at the type.
    ELEM_SET(&Model.pagecfg2.elem[0], 10, 10, ELEM_BAR);
    Model.pagecfg2.elem[0].src = 1; /* Ch1 */
    ELEM_SET(&Model.pagecfg2.elem[1], 20, 10, ELEM_SMALLBOX);
    Model.pagecfg2.elem[1].src = 33 + 1; /* Ch2 */
    ELEM_SET(&Model.pagecfg2.elem[2], 30, 10, ELEM_TOGGLE);
    Model.pagecfg2.elem[2].src = 15; /* Ch1 */
    ELEM_SET(&Model.pagecfg2.elem[3], 40, 10, ELEM_VTRIM);
    Model.pagecfg2.elem[3].src = 1; /* trim 1, not a channel */
    Model.protocol = PROTOCOL_FLYSKY;
    // The argument is the order the model has now; the target order comes from Model.protocol,
    // which must be set first.
    RemapChannelsForProtocol(EATRG);
    /* EATRG channel 1 (elevator) is channel 2 in AETRG, and back. */
    EXPECT_EQ(dest_of(1), 1);
    EXPECT_EQ(dest_of(2), 0);
    EXPECT_EQ(dest_of(3), 2);
    EXPECT_EQ(Model.limits[1].max, 100);
    EXPECT_EQ(Model.limits[0].max, 101);
    EXPECT_EQ(Model.safety[16], 1);
    EXPECT_EQ(Model.safety[15], 2);
    EXPECT_EQ(Model.pagecfg2.elem[0].src, 2);
    EXPECT_EQ(Model.pagecfg2.elem[1].src, 33);
    EXPECT_EQ(Model.pagecfg2.elem[2].src, 16);
    EXPECT_EQ(Model.pagecfg2.elem[3].src, 1);
    /* The table is re-ordered by destination. */
    EXPECT_EQ(Model.mixers[0].dest, 0);
    EXPECT_EQ(Model.mixers[1].dest, 1);
}

TEST_F(Remap, TaergToAetrgMovesEverythingOfAChannel)
{
    Model.trims[0].src = 15;        /* Ch1 (throttle) */
    Model.trims[1].src = 0x80 | 15; /* inverted Ch1: left alone */
    Model.timer[0].src = 15;
    Model.timer[0].resetsrc = 17;
    Model.protocol = PROTOCOL_FRSKYX;
    // Three channels move in a cycle here, 1 to 3, 2 to 1 and 3 to 2, which a plain swap of two
    // channels would not get right.
    RemapChannelsForProtocol(TAERG);
    EXPECT_EQ(dest_of(1), 2) << "channel 1 (throttle) moves to 3";
    EXPECT_EQ(dest_of(2), 0) << "channel 2 (aileron) moves to 1";
    EXPECT_EQ(dest_of(3), 1) << "channel 3 (elevator) moves to 2";
    EXPECT_EQ(dest_of(4), 3);
    EXPECT_EQ(Model.limits[2].max, 100);
    EXPECT_EQ(Model.trims[0].src, 17);
    EXPECT_EQ(Model.trims[1].src, 0x80 | 15);
    EXPECT_EQ(Model.timer[0].src, 17);
    // Source 17 is Ch3, which moves to Ch2, source 16.
    EXPECT_EQ(Model.timer[0].resetsrc, 16);
}

TEST_F(Remap, SameOrderOrNoOrderChangesNothing)
{
    struct Model before = Model;
    Model.protocol = PROTOCOL_DSM2;
    RemapChannelsForProtocol(ProtocolChannelMap[PROTOCOL_KN]);
    Model.protocol = PROTOCOL_PPM;
    RemapChannelsForProtocol(EATRG);
    RemapChannelsForProtocol(nullptr);
    // The protocol is the one field this test changes itself, so the copy is brought in line
    // before the whole struct is compared.
    before.protocol = PROTOCOL_PPM;
    EXPECT_EQ(memcmp(&before, &Model, sizeof(Model)), 0);
}
