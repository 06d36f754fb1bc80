/* Standard mixer mode: the role map, the shape test, the channel order per
 * protocol and the per-position switch rules. */
#include <gtest/gtest.h>
#include <vector>
#include "config_fixture.h"
#include "mixer.h"
#include "mixer_standard.h"

namespace {

// Loads model 3 from the configuration directory and checks what the standard mixer code derives
// from it: a channel for each role, a switch for each function, and whether the rules have the
// standard shape. The fixture reloads the model before each of its tests, which may then change
// templates, rules, role switches or the protocol in the global Model and mapped_std_channels.
// Rules are read back through rules() as copies, so an edited rule counts only after
// MIXER_SetMixers. Channel numbers start at 0 and virtual channels at 12, so 14 is Virt3 and 21 is
// Virt10.
class StdMixer : public ConfigDirTest {
protected:
    /* The shipped standard helicopter. */
    void SetUp() override
    {
        ConfigDirTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a model
        // that failed to load or is in another mode.
        ASSERT_EQ(read_model(3), "");
        ASSERT_EQ(Model.mixer_mode, MIXER_STANDARD);
    }
    static std::vector<struct Mixer> rules(unsigned dest)
    {
        // The vector keeps just the n entries filled in; a channel without rules gives an empty
        // one.
        struct Mixer m[NUM_MIXERS];
        int n = MIXER_GetMixers(dest, m, NUM_MIXERS);
        return std::vector<struct Mixer>(m, m + n);
    }
};

enum { THR_CH = 2, PITCH = 14, AILE = 12 };

} // namespace

TEST(StdMixerNames, ModeName)
{
    EXPECT_STREQ(STDMIXER_ModeName(MIXER_ADVANCED), "Advanced");
    EXPECT_STREQ(STDMIXER_ModeName(MIXER_STANDARD), "Standard");
    EXPECT_STREQ(STDMIXER_ModeName(0), "Standard");
}

TEST_F(StdMixer, RoleMapAndSwitchesFromTheRules)
{
    const MappedSimpleChannels &m = mapped_std_channels;
    EXPECT_EQ(m.throttle, THR_CH); /* ZURU: elevator, aileron, throttle */
    EXPECT_EQ(m.aile, AILE);
    EXPECT_EQ(m.elev, 13);
    EXPECT_EQ(m.pitch, PITCH);
    EXPECT_EQ(m.rudd, 3);
    EXPECT_EQ(m.gear, GYROOUTPUT_GEAR);
    EXPECT_EQ(m.aux2, GYROOUTPUT_AUX2);
    EXPECT_EQ(m.switches[SWITCHFUNC_FLYMODE], INP_SWA1);
    EXPECT_EQ(m.switches[SWITCHFUNC_HOLD], INP_HOLD1);
    EXPECT_EQ(m.switches[SWITCHFUNC_GYROSENSE], INP_SWA1);
    EXPECT_EQ(m.switches[SWITCHFUNC_DREXP_AIL], INP_SWB1);
    EXPECT_EQ(m.switches[SWITCHFUNC_DREXP_ELE], INP_SWB1);
    EXPECT_EQ(m.switches[SWITCHFUNC_DREXP_RUD], INP_SWB1);
}

TEST_F(StdMixer, Validation)
{
    EXPECT_EQ(STDMIXER_ValidateTraditionModel(), 1u);

    /* Eight dual-rate rules instead of nine. */
    std::vector<struct Mixer> ail = rules(AILE);
    ASSERT_EQ(MIXER_SetMixers(ail.data(), 2), 1);
    EXPECT_EQ(STDMIXER_ValidateTraditionModel(), 0u);
    // Writing the saved third rule back makes the model valid again, so the check looks at the
    // present rules and remembers no earlier failure.
    ASSERT_EQ(MIXER_SetMixers(ail.data(), 3), 1);
    EXPECT_EQ(STDMIXER_ValidateTraditionModel(), 1u);

    /* A rule on virtual channel 10. */
    struct Mixer v10 = ail[0];
    v10.dest = 21;
    MIXER_SetTemplate(21, MIXERTEMPLATE_SIMPLE);
    ASSERT_EQ(MIXER_SetMixers(&v10, 1), 1);
    EXPECT_EQ(STDMIXER_ValidateTraditionModel(), 0u);
    // With its template set to NONE and an empty rule write after it, the rule on channel 21 must
    // no longer count against the model.
    MIXER_SetTemplate(21, MIXERTEMPLATE_NONE);
    MIXER_SetMixers(nullptr, 0);
    EXPECT_EQ(STDMIXER_ValidateTraditionModel(), 1u);

    /* Only two cyclic channels. */
    MIXER_SetTemplate(5, MIXERTEMPLATE_NONE);
    EXPECT_EQ(STDMIXER_ValidateTraditionModel(), 0u);
}

TEST_F(StdMixer, FlightModeSwitchChangesTheNumberOfRules)
{
    ASSERT_EQ(rules(THR_CH).size(), 3u);
    std::vector<struct Mixer> pitch = rules(PITCH);
    ASSERT_EQ(pitch.size(), 4u);
    // 0x80 inverts the switch: the rule applies while HOLD0 is off, that is, while hold is on.
    EXPECT_EQ(pitch[3].sw, 0x80 | INP_HOLD0) << "the hold rule is last";
    /* A hold curve unlike every flight-mode curve. */
    pitch[3].curve.points[0] = -77;
    ASSERT_EQ(MIXER_SetMixers(pitch.data(), 4), 1);

    // The role is given as position 0 of the switch. Position 0 is served by the base rule with no
    // switch, so the rules written carry positions 1 and up: one extra for FMOD, two for SWB.
    mapped_std_channels.switches[SWITCHFUNC_FLYMODE] = INP_FMOD0;
    STDMIXER_SaveSwitches();
    std::vector<struct Mixer> thr = rules(THR_CH);
    ASSERT_EQ(thr.size(), 2u);
    EXPECT_EQ(thr[0].sw, 0);
    EXPECT_EQ(thr[1].sw, INP_FMOD1);
    std::vector<struct Mixer> p2 = rules(PITCH);
    ASSERT_EQ(p2.size(), 3u);
    EXPECT_EQ(p2[1].sw, INP_FMOD1);
    EXPECT_EQ(p2[2].sw, 0x80 | INP_HOLD0);
    // The -77 marks the hold rule, so this shows that the flight-mode rule was dropped and not the
    // hold rule.
    EXPECT_EQ(p2[2].curve.points[0], pitch[3].curve.points[0]);

    mapped_std_channels.switches[SWITCHFUNC_FLYMODE] = INP_SWB0;
    STDMIXER_SaveSwitches();
    std::vector<struct Mixer> thr3 = rules(THR_CH);
    ASSERT_EQ(thr3.size(), 3u);
    EXPECT_EQ(thr3[2].sw, INP_SWB2);
    EXPECT_EQ(memcmp(thr3[2].curve.points, thr3[1].curve.points, MAX_POINTS), 0) << "a copy of the second";
    /* The new pitch position copies the second position, not the hold rule. */
    std::vector<struct Mixer> p3 = rules(PITCH);
    ASSERT_EQ(p3.size(), 4u);
    EXPECT_EQ(p3[2].sw, INP_SWB2);
    EXPECT_EQ(memcmp(p3[2].curve.points, p3[1].curve.points, MAX_POINTS), 0);
    EXPECT_EQ(p3[3].sw, 0x80 | INP_HOLD0);
    EXPECT_EQ(memcmp(p3[3].curve.points, pitch[3].curve.points, MAX_POINTS), 0);
}

TEST_F(StdMixer, ChannelOrderFollowsTheProtocol)
{
    /* The template (written for ZURU) on a DSM2 model. */
    Model.protocol = PROTOCOL_DSM2;
    // The protocol has to be set before the load, which arranges the channels by it: the throttle
    // moves from index 2 to 0.
    ASSERT_EQ(load_template("heli_std.ini"), "");
    // A reference, so the checks further down see the map as it is after the order changes again.
    const MappedSimpleChannels &m = mapped_std_channels;
    EXPECT_EQ(m.throttle, 0);
    EXPECT_EQ(m.actual_aile, 1);
    EXPECT_EQ(m.actual_elev, 2);
    EXPECT_EQ(Model.templates[0], MIXERTEMPLATE_COMPLEX);
    EXPECT_EQ(Model.templates[1], MIXERTEMPLATE_CYC1);
    EXPECT_EQ(Model.templates[2], MIXERTEMPLATE_CYC2);
    EXPECT_EQ(Model.templates[5], MIXERTEMPLATE_CYC3);
    EXPECT_EQ(Model.limits[0].safetysw, INP_HOLD1);
    EXPECT_EQ(Model.limits[0].safetyval, -100);
    EXPECT_EQ(Model.limits[2].safetysw, 0);
    // Timer source 15 stands for channel index 0, so a throttle on index 2 gives 17.
    EXPECT_EQ(Model.timer[0].src, 15) << "the timer follows the throttle";
    EXPECT_EQ(rules(0).size(), 3u);
    EXPECT_EQ(rules(2).size(), 0u);
    EXPECT_EQ(STDMIXER_ValidateTraditionModel(), 1u);

    /* Back to an EATRG protocol. */
    Model.protocol = PROTOCOL_ZURU;
    STDMIXER_SetChannelOrderByProtocol();
    MIXER_SetMixers(nullptr, 0);
    EXPECT_EQ(m.throttle, THR_CH);
    EXPECT_EQ(Model.templates[THR_CH], MIXERTEMPLATE_COMPLEX);
    EXPECT_EQ(Model.limits[THR_CH].safetysw, INP_HOLD1);
    EXPECT_EQ(Model.timer[0].src, 15 + THR_CH);
    EXPECT_EQ(rules(THR_CH).size(), 3u);
}

TEST_F(StdMixer, OddShapesKeepTheirRules)
{
    /* Pitch with only a base and a hold rule: the hold rule's inverted
     * switch becomes the flight-mode assignment. Loading again must not
     * lose rules. */
    const char *text = "mixermode=Standard\n[channel3]\nsafetysw=HOLD1\ntemplate=complex\n"
                       "[virtchan3]\ntemplate=complex\n"
                       "[mixer]\nsrc=THR\ndest=Virt3\n"
                       "[mixer]\nsrc=THR\ndest=Virt3\nswitch=!HOLD0\nscalar=50\n";
    EXPECT_EQ(load_text(text), "");
    ASSERT_EQ(rules(PITCH).size(), 2u);
    ASSERT_EQ(CONFIG_WriteModel(21), 1);
    std::string first = read_file(path(21));
    EXPECT_EQ(read_model(21), "");
    EXPECT_EQ(rules(PITCH).size(), 2u);
    ASSERT_EQ(CONFIG_WriteModel(21), 1);
    // Equal bytes after a second load and save show that the round trip settles at once and
    // neither drops nor adds rules.
    EXPECT_EQ(read_file(path(21)), first);

    /* A role "switch" that is no switch leaves the role's rules alone. */
    read_model(3);
    mapped_std_channels.switches[SWITCHFUNC_DREXP_AIL] = INP_AILERON;
    STDMIXER_SaveSwitches();
    EXPECT_EQ(rules(AILE).size(), 3u);
}
