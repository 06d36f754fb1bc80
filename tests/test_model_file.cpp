/* The model file: shipped files, the reader's handling of good and bad
 * lines, the writer's output, templates, layouts and saving. */
#include <gtest/gtest.h>
#include <algorithm>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <unistd.h>
#include <vector>
#include "config/model.h"
#include "config/tx.h"
#include "mixer.h"
#include "config_fixture.h"

namespace {

class ModelFile : public ConfigDirTest {
protected:
    // Slot 21 differs from the slot 20 that load_text reads, so writing does not replace the text
    // under test. EXPECT_EQ is used because ASSERT_EQ cannot stand in a function that returns a
    // value.
    static std::string write_model(unsigned n = 21)
    {
        EXPECT_EQ(CONFIG_WriteModel(n), 1);
        return read_file(path(n));
    }
};

// Names come in the order readdir gives them, so a caller that needs positions must sort them. A
// directory that cannot be opened gives an empty list, which the callers catch by their minimum
// counts or by not finding a name.
std::vector<std::string> ini_files(const char *d)
{
    std::vector<std::string> names;
    DIR *dh = opendir(d);
    // The test of dh keeps readdir from being called on a null handle; the loop then ends at once.
    while (struct dirent *e = dh ? readdir(dh) : nullptr) {
        std::string n = e->d_name;
        // The length test keeps size() - 4 from wrapping below zero and leaves out a file called
        // just ".ini". For "plane.ini" the last four characters start at 5.
        if (n.size() > 4 && n.substr(n.size() - 4) == ".ini")
            names.push_back(n);
    }
    if (dh)
        closedir(dh);
    return names;
}

/* Offset of the first differing byte of two models, -1 when equal. */
long first_difference(const struct Model &a, const struct Model &b)
{
    // Comparing bytes instead of fields covers a field added to the model later without a change
    // here, and the offset tells which field went wrong.
    const unsigned char *pa = (const unsigned char *)&a, *pb = (const unsigned char *)&b;
    for (size_t i = 0; i < sizeof(struct Model); i++)
        if (pa[i] != pb[i])
            return (long)i;
    return -1;
}

/* Write the current model, read it back: the same record; a second write
 * gives the same bytes. */
void expect_round_trip(const std::string &what)
{
    // The word struct is needed because the global variable Model hides the type of the same name.
    // The copy is taken before the write, so it would also show a writer that alters the model.
    struct Model before = Model;
    ASSERT_EQ(CONFIG_WriteModel(90), 1) << what;
    std::string first = read_file("models/model90.ini");
    // The reader must stay silent on the writer's own output; a message here means the two
    // disagree about a key or a value.
    EXPECT_EQ(capture_stdout([] { CONFIG_ReadModel(90); }), "") << what;
    EXPECT_EQ(first_difference(before, Model), -1) << what << "\n" << first;
    // Written from the record just read, into another slot, so the two texts come from a save
    // before and a save after loading.
    ASSERT_EQ(CONFIG_WriteModel(91), 1);
    EXPECT_EQ(read_file("models/model91.ini"), first) << what;
}

} // namespace

TEST_F(ModelFile, ShippedFilesLoadQuietlyAndRoundTrip)
{
    // The shipped models are numbered 0 to 10, and each one has to load without a message.
    for (unsigned n = 0; n <= 10; n++) {
        EXPECT_EQ(read_model(n), "") << "model " << n;
        EXPECT_FALSE(CONFIG_IsModelChanged()) << "model " << n;
        // A first rule with a source shows that the file really filled the mixer table; an empty
        // model would pass the quiet checks too.
        EXPECT_NE(MIXER_SRC(Model.mixers[0].src), 0) << "model " << n;
        expect_round_trip("model " + std::to_string(n));
    }
    std::vector<std::string> templates = ini_files("template");
    // Without a minimum count, an empty or missing directory would skip the loop and pass.
    EXPECT_GE(templates.size(), 4u);
    for (const std::string &t : templates) {
        // Gives every template the same model to start from, so nothing left by the previous one
        // can hide a gap in this one.
        read_model(0);
        int ok = 0;
        EXPECT_EQ(capture_stdout([&] { ok = CONFIG_ReadTemplate(t.c_str()); }), "") << t;
        EXPECT_EQ(ok, 1) << t;
        EXPECT_NE(MIXER_SRC(Model.mixers[0].src), 0) << t;
        expect_round_trip("template " + t);
    }
    std::vector<std::string> layouts = ini_files("layout");
    EXPECT_GE(layouts.size(), 2u);
    for (const std::string &l : layouts) {
        int ok = 0;
        // CONFIG_ReadLayout takes a path with its directory, while CONFIG_ReadTemplate above takes
        // the bare file name.
        std::string file = "layout/" + l;
        EXPECT_EQ(capture_stdout([&] { ok = CONFIG_ReadLayout(file.c_str()); }), "") << l;
        EXPECT_EQ(ok, 1) << l;
        EXPECT_TRUE(ELEM_USED(&Model.pagecfg2.elem[0])) << l;
    }
}

TEST_F(ModelFile, StandardHeliTemplateIsAValidStandardModel)
{
    // The model under test is shipped model 3, not a file from the template directory.
    read_model(3);
    EXPECT_EQ(Model.mixer_mode, MIXER_STANDARD);
    EXPECT_EQ(Model.swash_type, SWASH_TYPE_120);
    /* Loading (which rewrites the switch rules) left the record as read. */
    EXPECT_FALSE(CONFIG_IsModelChanged());
}

TEST_F(ModelFile, MinimalFile)
{
    // load_text returns what the reader printed, so the empty string means that no line was
    // complained about.
    EXPECT_EQ(load_text("name=Test\n[radio]\nprotocol=ZURU\n"), "");
    EXPECT_STREQ(Model.name, "Test");
    EXPECT_EQ(Model.protocol, PROTOCOL_ZURU);
    EXPECT_EQ(Model.mixers[0].src, 0);
    // Both limits are kept as positive amounts: a minimum of -150 in a file is 150 in the record.
    EXPECT_EQ(Model.limits[0].max, 150);
    EXPECT_EQ(Model.limits[0].min, 150);
    std::string text = write_model();
    // The text stops after "tx_power=" because the power that follows is a default this test does
    // not pin down.
    const std::string head = "name=Test\nmixermode=Advanced\n[radio]\nprotocol=ZURU\ntx_power=";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // The [safety] heading is written even with nothing below it, and the layout shows up although
    // the file had none, since the default one was filled in.
    EXPECT_NE(text.find("\n[safety]\n[gui-128x64]\nV-trim=2,12,1\n"), std::string::npos) << text;
    // Settings still at their defaults are left out, so a model without rules or channel changes
    // has neither kind of section.
    EXPECT_EQ(text.find("[mixer]"), std::string::npos);
    EXPECT_EQ(text.find("[channel"), std::string::npos);

    /* A missing file: defaults, named after the model number. */
    EXPECT_EQ(read_model(33), "Failed to parse Model file: models/model33.ini\n");
    // The number in the name is the one asked for, although no such file exists.
    EXPECT_STREQ(Model.name, "Model33");
    EXPECT_TRUE(ELEM_USED(&Model.pagecfg2.elem[0]));
}

/* Each case: a file, what the record must hold, and lines the writer must
 * (or must not) produce. */
TEST_F(ModelFile, ValuesReadAndWritten)
{
    // One file text with its checks. The check has no parameters or captures, so it looks at the
    // global Model; a null written or not_written means that this side is not tested.
    struct Case {
        const char *text;
        bool (*check)();
        const char *written;
        const char *not_written;
    };
    // A written text must appear in one piece, so the blank line that ends many of them proves
    // that the section holds nothing more. In the first case min=-120 becomes 120 in the record
    // and goes out as -120 again, while in the second the default of 150 is not written at all.
    const Case cases[] = {
        {"[channel1]\nmin=-120\n", [] { return Model.limits[0].min == 120; }, "[channel1]\nmin=-120\n\n", nullptr},
        {"[channel1]\nmin=-150\nmax=150\n", [] { return Model.limits[0].min == 150; }, nullptr, "[channel1]"},
        {"[channel2]\nfailsafe=-100\n",
         [] { return Model.limits[1].failsafe == -100 && (Model.limits[1].flags & CH_FAILSAFE_EN); },
         "[channel2]\nfailsafe=-100\n", nullptr},
        {"[channel2]\nfailsafe=-100\nfailsafe=Off\n", [] { return !(Model.limits[1].flags & CH_FAILSAFE_EN); },
         nullptr, "failsafe"},
        {"[channel3]\nreverse=1\nscalar-=50\nsubtrim=-25\nspeed=20\nsafetysw=!HOLD1\nsafetyval=-100\n",
         [] {
             // HOLD1 is source 6, and the leading ! adds 0x80, which gives 0x86. flags is compared
             // as a whole, so reverse must not bring the failsafe flag with it. The keys go in and
             // out in different orders: the writer has its own.
             const struct Limit &l = Model.limits[2];
             return l.flags == CH_REVERSE && l.servoscale_neg == 50 && l.subtrim == -25 && l.speed == 20 &&
                    l.safetysw == 0x86 && l.safetyval == -100;
         },
         "[channel3]\nreverse=1\nsafetysw=!HOLD1\nsafetyval=-100\nspeed=20\nscalar-=50\nsubtrim=-25\n\n", nullptr},
        /* Rules for a channel without a template are dropped. */
        {"[channel1]\nmax=100\n[mixer]\nsrc=AIL\ndest=Ch1\n", [] { return Model.mixers[0].src == 0; }, nullptr,
         "[mixer]"},
        {"[channel1]\ntemplate=complex\n[mixer]\nsrc=!THR\ndest=Ch1\npoints=10, 20\n",
         [] {
             // THR is source 3, so !THR is 0x83. Of "10, 20" just the 10 arrives and the second
             // point stays 0, while the list without spaces in the next case is read whole. The
             // points are not written back, as the rule has no curve type.
             const struct Mixer &m = Model.mixers[0];
             return m.src == 0x83 && m.dest == 0 && m.curve.points[0] == 10 && m.curve.points[1] == 0;
         },
         "[mixer]\nsrc=!THR\ndest=Ch1\n\n", nullptr},
        {"[channel1]\ntemplate=complex\n[mixer]\nsrc=AIL\ndest=Ch1\ncurvetype=3point\npoints=200,-200,5\n"
         "smooth=1\nswitch=SW A2\nscalar=-50\noffset=10\nusetrim=0\nmuxtype=add\n",
         [] {
             // Points are held within +-127, so 200 and -200 become 127 and -127, not -128.
             // smooth=1 adds 0x80 to the curve type, and usetrim=0 removes the trim flag, which
             // leaves MUX_ADD alone in flags.
             const struct Mixer &m = Model.mixers[0];
             return m.curve.points[0] == 127 && m.curve.points[1] == -127 && m.curve.type == (CURVE_3POINT | 0x80) &&
                    m.sw == 11 && m.scalar == -50 && m.offset == 10 && m.flags == MUX_ADD;
         },
         "[mixer]\nsrc=AIL\ndest=Ch1\nswitch=SW A2\nscalar=-50\noffset=10\nusetrim=0\nmuxtype=add\n"
         "curvetype=3point\npoints=127,-127,5\nsmooth=1\n\n",
         nullptr},
        /* A [mixer] section that starts with dest changes the rule before. */
        {"[channel2]\ntemplate=simple\n[channel3]\ntemplate=simple\n[mixer]\nsrc=AIL\ndest=Ch2\n[mixer]\n"
         "dest=Ch3\n",
         [] { return Model.mixers[0].dest == 2 && Model.mixers[1].src == 0; }, nullptr, nullptr},
        {"[virtchan2]\nname=Flaps\ntemplate=simple\n[mixer]\nsrc=Virt2\ndest=Virt2\n",
         [] { return !strcmp(Model.virtname[1], "Flaps") && Model.mixers[0].src == 28 && Model.mixers[0].dest == 13; },
         "[virtchan2]\nname=Flaps\ntemplate=simple\n[mixer]\nsrc=Virt2\ndest=Virt2\n\n", nullptr},
        {"[ppm-in]\nmode=channel\nnum_channels=4\nswitch=HOLD1\nmap1=Ch3\nmap2=AIL\ncenterpw=1500\n",
         [] {
             // Channel mode takes channels as targets: Ch3 is stored as 2, counted from zero, and
             // AIL is refused and leaves -1, so map2 is not written. 0x44 is the mode bit 0x40
             // plus four channels. In the stick case that follows, AIL is accepted as source 1.
             return Model.ppm_map[0] == 2 && Model.ppm_map[1] == -1 && Model.num_ppmin == 0x44 && Model.train_sw == 6;
         },
         "[ppm-in]\nmode=channel\nnum_channels=4\nswitch=HOLD1\ncenterpw=1500\ndeltapw=400\nmap1=Ch3\n\n", "map2"},
        {"[ppm-in]\nmode=stick\nmap1=AIL\nmap9=ELE\n", [] { return Model.ppm_map[0] == 1 && Model.num_ppmin == 0x80; },
         "mode=stick\nnum_channels=0\nswitch=None\ncenterpw=1500\ndeltapw=400\nmap1=AIL\n", nullptr},
        {"name=ABCDEFGHIJKLMNOPQRSTUVWXYZ1234\n", [] { return !strcmp(Model.name, "ABCDEFGHIJKLMNOPQRSTUV"); },
         "name=ABCDEFGHIJKLMNOPQRSTUV\n", nullptr},
        {"icon=heli2.bmp\ntype=multi\n", [] { return !strcmp(Model.icon, "modelico/heli2.bmp") && Model.type == 2; },
         "icon=heli2.bmp\ntype=multi\n", nullptr},
        {"[trim2]\nsrc=LEFT_V\npos=TRIMLV+\nneg=TRIMLV-\nstep=193\nswitch=FMODE\nvalue=5,-5\n",
         [] {
             // Two values are given for three places; the third stays 0 and is written out, as
             // "5,-5,0".
             const struct Trim &t = Model.trims[1];
             return t.src == 2 && t.pos == 2 && t.neg == 1 && t.step == 193 && t.sw == 7 && t.value[0] == 5 &&
                    t.value[1] == -5;
         },
         "[trim2]\nsrc=LEFT_V\npos=TRIMLV+\nneg=TRIMLV-\nstep=193\nswitch=FMODE\nvalue=5,-5,0\n", nullptr},
        {"[trim1]\nsrc=Ch3\n", [] { return Model.trims[0].src == 17; }, "[trim1]\nsrc=Ch3\n[", nullptr},
        {"[swash]\ntype=120X\nail_inv=1\ncol_inv=1\nele_inv=0\nele_mix=50\n",
         [] { return Model.swash_type == SWASH_TYPE_120X && Model.swash_invert == 6 && Model.swashmix[1] == 50; },
         "[swash]\ntype=120X\nail_inv=1\ncol_inv=1\nele_mix=50\n", nullptr},
        {"[timer2]\ntype=countdown\ntime=90\nsrc=Ch3\nresetsrc=!FMODE0\nval=5\n",
         [] {
             // Channel outputs follow the inputs in the source numbers: Ch1 is 15, so Ch3 is 17.
             // FMODE0 is 7, the same number as FMODE in the trim case above, and ! makes it 0x87.
             // A countdown timer reads val but does not write it; the permanent timer in the next
             // case does.
             const struct Timer &t = Model.timer[1];
             return t.type == TIMER_COUNTDOWN && t.timer == 90 && t.src == 17 && t.resetsrc == 0x87 && t.val == 5;
         },
         "[timer2]\ntype=countdown\nsrc=Ch3\nresetsrc=!FMODE0\ntime=90\n", "val="},
        {"[timer4]\ntype=permanent\nval=4000000000\n", [] { return Model.timer[3].val == 4000000000u; },
         "[timer4]\ntype=permanent\nval=", nullptr},
        {"permanent_timer=77\n[radio]\nfixed_id=123456\nnum_channels=6\n",
         [] { return Model.permanent_timer == 77 && Model.fixed_id == 123456 && Model.num_channels == 6; },
         "permanent_timer=77\n", nullptr},
        {"[safety]\nAuto=min\nCh3=max\nTHR=zero\n",
         [] { return Model.safety[0] == 1 && Model.safety[17] == 3 && Model.safety[3] == 2; },
         "[safety]\nAuto=min\nTHR=zero\nCh3=max\n[gui-128x64]\n", nullptr},
        {"[radio]\nprotocol=zuru\n[protocol_opts]\ntelemetry=off\n", [] { return Model.proto_opts[0] == 1; },
         "[radio]\nprotocol=ZURU\ntx_power=100uW\n\n[protocol_opts]\nTelemetry=Off\n\n", nullptr},
        {"automap=0\nmixermode=standard\n", [] { return Model.mixer_mode == MIXER_STANDARD; }, "mixermode=Standard\n",
         nullptr},
    };
    for (const Case &c : cases) {
        // The table holds valid files, including ones whose rules are dropped, and none of them
        // may print anything.
        EXPECT_EQ(load_text(c.text), "") << c.text;
        EXPECT_TRUE(c.check()) << c.text;
        // Writes the model just loaded; the text is printed on failure so the wrong line can be
        // seen.
        std::string text = write_model();
        if (c.written) {
            EXPECT_NE(text.find(c.written), std::string::npos) << c.text << "\n---\n" << text;
        }
        if (c.not_written) {
            EXPECT_EQ(text.find(c.not_written), std::string::npos) << c.text << "\n---\n" << text;
        }
    }
}

TEST_F(ModelFile, BadLinesGiveMessagesAndDefaults)
{
    // One file with mistakes in nearly every section, mixed with valid lines. It shows that the
    // reader carries on after a bad line, and that a wrong value leaves the setting as it was
    // instead of storing something half parsed.
    std::string out = load_text("name=ABC\ncolour=red\ntype=boat\nmixermode=Simple\n"
                                "[mixer]\ndest=Ch2\n"
                                "[radio]\nprotocol=Martian\ntx_power=1W\nrange=far\n"
                                "[channel1]\ntemplate=complex\ntemplate=fancy\ncolour=blue\nsafetysw=NOPE\n"
                                "[mixer]\nsrc=WHAT\n"
                                "[mixer]\nsrc=AIL\ndest=Ch1\nmuxtype=sideways\ncurvetype=wiggle\n"
                                "points=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\nswitch=NOPE2\nvolume=11\n"
                                "[mixer]\nsrc=ELE\ndest=AIL\nscalar=5\n"
                                "[channel0]\nmax=1\n[channel13]\nmax=1\n[channelx]\nmax=1\n"
                                "[virtchan0]\nname=x\n[virtchan11]\nname=x\n[virtchan1]\nname=VeryLongVirtualName\n"
                                "[trim0]\nsrc=AIL\n[trim7]\nsrc=AIL\n"
                                "[trim1]\nsrc=LEFT_V\nneg=Shift\nvalue=500,-500,7,8\ncolour=1\nswitch=NOSW\n"
                                "[swash]\ntype=180\ntilt=5\n"
                                "[timer0]\ntype=countdown\n[timer5]\ntype=countdown\n[timer1]\ntype=egg\ncolour=1\n"
                                "[telemalarm0]\nvalue=1\n[telemalarm7]\nvalue=1\n[telemalarm1]\nsource=VOLT9\ncolour=1\n"
                                "[safety]\n!THR=max\nTHR=maybe\nNOSRC=min\n"
                                "[ppm-in]\ncolour=1\nmode=sideways\n"
                                "[weird]\na=1\n");
    // The whole output is compared, so a missing, extra or reordered message fails. "Unknown
    // Section" also stands for an unknown key inside a known section: tilt=5 gives 'swash', and
    // colour=red, before any heading, gives ''. Some lines are passed over silently, such as
    // mixermode=Simple and the rule whose destination is AIL. The last message sums up that lines
    // were rejected.
    EXPECT_EQ(out, "Unknown Section: ''\n"
                   "Unknown model type: boat\n"
                   "Unknown protocol: Martian\n"
                   "Unknown Tx power: 1W\n"
                   "Unknown Radio Key: range\n"
                   "channel1: Unknown template: fancy\n"
                   "channel1: Unknown key: colour\n"
                   "channel1: Could not parse Source NOPE\n"
                   "mixer: Could not parse Source WHAT\n"
                   "mixer: Unknown Mux type: sideways\n"
                   "mixer: Unknown Curve type: wiggle\n"
                   "mixer: Could not parse Source NOPE2\n"
                   "mixer: Couldn't parse key: volume\n"
                   "Unknown Channel: channel0\n"
                   "channel13: Only 12 channels are supported\n"
                   "Unknown Channel: channelx\n"
                   "Unknown Virtual Channel: virtchan0\n"
                   "virtchan11: Only 10 virtual channels are supported\n"
                   "Unknown Trim: trim0\n"
                   "trim7: Only 6 trims are supported\n"
                   "trim1: Could not parse Button Shift\n"
                   "trim1: Unknown trim setting: colour\n"
                   "trim1: Could not parse Source NOSW\n"
                   "swash: Unknown swash_type: 180\n"
                   "Unknown Section: 'swash'\n"
                   "Unknown Timer: timer0\n"
                   "timer5: Only 4 timers are supported\n"
                   "timer1: Unknown timer type: egg\n"
                   "Unknown Section: 'timer1'\n"
                   "Unknown Telem-alarm: telemalarm0\n"
                   "telemalarm7: Only 6 telemetry alarms are supported\n"
                   "telemalarm1: Unknown telemetry src: VOLT9\n"
                   "Unknown Section: 'telemalarm1'\n"
                   "Unknown Section: 'safety'\n"
                   "Unknown Section: 'safety'\n"
                   "Unknown Section: 'safety'\n"
                   "Unknown Section: 'ppm-in'\n"
                   "Unknown Section: 'weird'\n"
                   "Failed to parse Model file: models/model20.ini\n");
    // The final message does not undo the load: what was read correctly stays in the record.
    EXPECT_STREQ(Model.name, "ABC");
    EXPECT_EQ(Model.type, MODELTYPE_HELI);
    EXPECT_EQ(Model.mixer_mode, MIXER_ADVANCED);
    EXPECT_EQ(Model.protocol, PROTOCOL_NONE);
    // The valid template came first, and the unknown one after it did not replace it.
    EXPECT_EQ(Model.templates[0], MIXERTEMPLATE_COMPLEX);
    EXPECT_EQ(Model.limits[0].safetysw, 0);
    /* One rule survives: the one with a channel to go to. */
    const struct Mixer &m = Model.mixers[0];
    // The other rules go: one comes before any source was given, one has a source that cannot be
    // parsed, and one names an input as its destination.
    EXPECT_EQ(m.src, INP_AILERON);
    EXPECT_EQ(m.dest, 0);
    // An unknown mux type leaves the flags a new rule starts with, the trim flag alone.
    EXPECT_EQ(m.flags, MIXER_USE_TRIM);
    EXPECT_EQ(m.curve.type, CURVE_NONE);
    // Fifteen points were given and thirteen fit, so the last place holds 13, and 14 and 15 are
    // dropped.
    EXPECT_EQ(m.curve.points[12], 13);
    EXPECT_EQ(m.sw, 0);
    EXPECT_EQ(Model.mixers[1].src, 0);
    // A virtual channel's name is cut to nine characters.
    EXPECT_STREQ(Model.virtname[0], "VeryLongV");
    EXPECT_EQ(Model.trims[0].src, 2);
    EXPECT_EQ(Model.trims[0].neg, 0);
    // Trim values are held within +-127 like curve points: 500 becomes 127 and -500 becomes -127.
    // The fourth number has no place and is ignored.
    EXPECT_EQ(Model.trims[0].value[0], 127);
    EXPECT_EQ(Model.trims[0].value[1], -127);
    EXPECT_EQ(Model.trims[0].value[2], 7);
    EXPECT_EQ(Model.swash_type, SWASH_TYPE_NONE);
    // The unknown type "egg" leaves the timer a stopwatch.
    EXPECT_EQ(Model.timer[0].type, TIMER_STOPWATCH);
    EXPECT_EQ(Model.safety[3], 0);
    EXPECT_EQ(Model.num_ppmin, 0);
    /* Nothing read made the default layout unnecessary. */
    EXPECT_TRUE(ELEM_USED(&Model.pagecfg2.elem[0]));
}

TEST_F(ModelFile, ProtocolOptions)
{
    // A wrong value for a known option prints its own message without the "Failed to parse" line
    // that an unknown key brings.
    EXPECT_EQ(load_text("[radio]\nprotocol=ZURU\n[protocol_opts]\nTelemetry=Off\nTelemetry=Maybe\n"),
              "Unknown protocol option 'Maybe' for 'Telemetry'\n");
    // Off is stored as 1, and the later "Maybe" has not changed it.
    EXPECT_EQ(Model.proto_opts[0], 1);
    /* A key that names no option is a rejected line. */
    EXPECT_EQ(load_text("[radio]\nprotocol=ZURU\n[protocol_opts]\nRange=far\n"),
              "Failed to parse Model file: models/model20.ini\n");
    /* Without options the section is passed over. */
    EXPECT_EQ(load_text("[protocol_opts]\nRange=far\n"), "");
}

TEST_F(ModelFile, TooManyMixers)
{
    /* 88 rules fill the table; the keys of a 89th must not change rule 88. */
    std::string text;
    // Rules for a channel without a template are dropped, so all 22 destinations need one before
    // the table can fill up.
    for (int ch = 1; ch <= 12; ch++)
        text += "[channel" + std::to_string(ch) + "]\ntemplate=complex\n";
    for (int v = 1; v <= 10; v++)
        text += "[virtchan" + std::to_string(v) + "]\ntemplate=complex\n";
    for (int i = 0; i < 90; i++) {
        // Four rules go to each destination: 0 to 47 fill Ch1 to Ch12 and 48 to 87 fill Virt1 to
        // Virt10. Rule 87, for example, gives (87 - 48) / 4 + 1 = 10.
        std::string dest = i < 48 ? "Ch" + std::to_string(i / 4 + 1) : "Virt" + std::to_string((i - 48) / 4 + 1);
        // The two surplus rules name a valid channel, so the full table is the one reason to
        // refuse them.
        if (i >= 88)
            dest = "Ch1";
        // The scalar carries the rule's number, which lets the check below tell each rule from its
        // neighbours.
        text += "[mixer]\nsrc=AIL\ndest=" + dest + "\nscalar=" + std::to_string(i) + "\n";
    }
    // One message for each surplus rule, not one for each of its keys, and no "Failed to parse"
    // line.
    EXPECT_EQ(load_text(text), "mixer: Only 88 mixers are supported\nmixer: Only 88 mixers are supported\n");
    // Rule 87 must keep scalar 87; the keys of a refused rule landing on it would make it 88 or
    // 89.
    for (int i = 0; i < NUM_MIXERS; i++) {
        EXPECT_EQ(Model.mixers[i].src, INP_AILERON) << i;
        EXPECT_EQ(Model.mixers[i].scalar, i) << i;
    }
    expect_round_trip("88 rules");
}

TEST_F(ModelFile, Layout)
{
    // Key names are matched without regard to case, as "big-box" and "h-TRIM" show. Good elements
    // are mixed with incomplete and unknown ones to show which of them take up a place in the
    // table.
    std::string out = load_text("[gui-128x64]\n"
                                "Small-box=1,2,Timer2\n"
                                "big-box=3,4,Ch2\n"
                                "Small-box=5,6,AIL\n"
                                "Toggle=7,8,1,2,3,SW A\n"
                                "Toggle=9,10,4,5,6,HOLD\n"
                                "Bargraph=11,12,Ch4\n"
                                "Bargraph=13,14,THR\n"
                                "V-trim=15,16,3\n"
                                "h-TRIM=17,18,4\n"
                                "Model=19,20\n"
                                "Battery=21,22,9\n"
                                "Toggle=23,24,1,2\n"
                                "Gauge=1,1\n"
                                "TxPower=5\n"
                                "quickpage1=Nowhere\n"
                                "quickpage7=Main\n");
    // The bar on THR, the toggle without a source and the unknown Gauge get no message that names
    // them.
    EXPECT_EQ(out, "Could not parse coordinates from TxPower=5\n"
                   "gui-128x64: Unknown page 'Nowhere' for quickpage1\n"
                   "gui-128x64: Only 4 quickpages are supported\n"
                   "Failed to parse Model file: models/model20.ini\n");
    // Points into the global Model, so it still shows the current layout after the later loads in
    // this test.
    const struct elem *e = Model.pagecfg2.elem;
    // The source numbers depend on the element: Ch2 in a box is 34, while Ch4 in a bar is 4. A box
    // with a source it cannot show keeps its place with source 0, but a bar with one is left out,
    // so the V-trim comes straight after the first bar.
    const struct {
        unsigned x, y, type, src;
    } want[] = {
        {1, 2, ELEM_SMALLBOX, 2},   {3, 4, ELEM_BIGBOX, 34},  {5, 6, ELEM_SMALLBOX, 0}, {7, 8, ELEM_TOGGLE, 9},
        {9, 10, ELEM_TOGGLE, 5},    {11, 12, ELEM_BAR, 4},    {15, 16, ELEM_VTRIM, 3},  {17, 18, ELEM_HTRIM, 4},
        {19, 20, ELEM_MODELICO, 0}, {21, 22, ELEM_BATTERY, 9},
    };
    for (unsigned i = 0; i < sizeof(want) / sizeof(want[0]); i++) {
        EXPECT_EQ(ELEM_X(&e[i]), want[i].x) << i;
        EXPECT_EQ(ELEM_Y(&e[i]), want[i].y) << i;
        EXPECT_EQ(ELEM_TYPE(&e[i]), want[i].type) << i;
        EXPECT_EQ(e[i].src, want[i].src) << i;
    }
    // The last of the three numbers before the toggle's switch name.
    EXPECT_EQ(e[3].extra[2], 3);
    // Ten elements were accepted, so the eleventh place must be free.
    EXPECT_FALSE(ELEM_USED(&e[10]));
    std::string text = write_model();
    // Names are written in one fixed spelling whatever the file used. The unusable box source
    // becomes None, the third number of the HOLD toggle is written as 0, and the battery's extra 9
    // is not written.
    EXPECT_NE(text.find("[gui-128x64]\nSmall-box=1,2,Timer2\nBig-box=3,4,Ch2\nSmall-box=5,6,None\n"
                        "Toggle=7,8,1,2,3,SW A\nToggle=9,10,4,5,0,HOLD\nBargraph=11,12,Ch4\nV-trim=15,16,3\n"
                        "H-trim=17,18,4\nModel=19,20\nBattery=21,22\n"),
              std::string::npos)
        << text;

    /* An unassigned bar survives a save: it is written as "None" and the
     * elements after it keep their places. */
    EXPECT_EQ(load_text("[gui-128x64]\nBargraph=25,26,None\nModel=1,1\n"), "");
    EXPECT_EQ(ELEM_TYPE(&e[0]), (unsigned)ELEM_BAR);
    EXPECT_EQ(e[0].src, 0);
    EXPECT_EQ(ELEM_TYPE(&e[1]), (unsigned)ELEM_MODELICO);
    text = write_model();
    EXPECT_NE(text.find("[gui-128x64]\nBargraph=25,26,None\nModel=1,1\n"), std::string::npos) << text;
    expect_round_trip("unassigned bar");

    /* 27 elements at most. */
    std::string many = "[gui-128x64]\n";
    // The x coordinate numbers the elements, so the last place shows which one it holds.
    for (int i = 1; i <= 28; i++)
        many += "Model=" + std::to_string(i) + ",1\n";
    EXPECT_EQ(load_text(many), "No free element available (max = 27)\nFailed to parse Model file: models/model20.ini\n");
    // The 28th element is refused and does not overwrite the 27th.
    EXPECT_EQ(ELEM_X(&Model.pagecfg2.elem[26]), 27u);

    /* A layout file replaces the whole layout. */
    int ok = 0;
    EXPECT_EQ(capture_stdout([&] { ok = CONFIG_ReadLayout("layout/bars.ini"); }), "");
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(ELEM_TYPE(&Model.pagecfg2.elem[0]), (unsigned)ELEM_VTRIM);
    // A layout file that cannot be read returns 0, but the old layout is gone by then: the check
    // below finds its first place free.
    EXPECT_EQ(capture_stdout([&] { ok = CONFIG_ReadLayout("layout/none.ini"); }),
              "Failed to parse Layout file: layout/none.ini\n");
    EXPECT_EQ(ok, 0);
    EXPECT_FALSE(ELEM_USED(&Model.pagecfg2.elem[0]));
}

TEST_F(ModelFile, TemplatesKeepTheModelAndFollowItsProtocol)
{
    // Sets up what a template must keep, the name and protocol, and something it must replace, a
    // rule on Ch7.
    load_text("name=Mine\n[radio]\nprotocol=DSMX\n[channel7]\ntemplate=simple\n[mixer]\nsrc=HOLD1\ndest=Ch7\n");
    unsigned index = 0;
    std::vector<std::string> names = ini_files("template");
    // Template numbers are positions in the sorted list, counted from 1, so the names are sorted
    // and the number is i + 1. That leaves 0 to mean that plane.ini was not found.
    std::sort(names.begin(), names.end());
    for (unsigned i = 0; i < names.size(); i++)
        if (names[i] == "plane.ini")
            index = i + 1;
    ASSERT_NE(index, 0u);
    int ok = 0;
    EXPECT_EQ(capture_stdout([&] { ok = CONFIG_ReadTemplateByIndex(index); }), "");
    EXPECT_EQ(ok, 1);
    // The name and the protocol belong to the model and stay; the type comes from the template.
    EXPECT_STREQ(Model.name, "Mine");
    EXPECT_EQ(Model.protocol, PROTOCOL_DSMX);
    EXPECT_EQ(Model.type, MODELTYPE_PLANE);
    /* DSMX wants throttle, aileron, elevator: the template's elevator
     * channel 1 moves to 3, throttle from 3 to 1 with its safety switch and
     * the timer that follows it. */
    for (int i = 0; i < NUM_MIXERS && Model.mixers[i].src; i++) {
        const struct Mixer &m = Model.mixers[i];
        if (m.src == INP_ELEVATOR) {
            EXPECT_EQ(m.dest, 2);
        }
        if (m.src == INP_THROTTLE) {
            EXPECT_EQ(m.dest, 0);
        }
        EXPECT_NE(m.dest, 6) << "the old rules are replaced";
    }
    EXPECT_EQ(Model.limits[0].safetysw, INP_HOLD1);
    // The safety switch has moved with the throttle and was not copied: the channel it came from
    // no longer has one.
    EXPECT_EQ(Model.limits[2].safetysw, 0);
    EXPECT_EQ(Model.templates[2], MIXERTEMPLATE_EXPO_DR);
    // Source 15 is Ch1, where the throttle now is; on Ch3 it would be 17.
    EXPECT_EQ(Model.timer[0].src, 15);

    // A number past the end of the list is reported and changes nothing that is checked here but
    // the result.
    EXPECT_EQ(capture_stdout([&] { ok = CONFIG_ReadTemplateByIndex(99); }), "Failed to find template #99\n");
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(capture_stdout([&] { ok = CONFIG_ReadTemplate("none.ini"); }),
              "Failed to parse Model file: template/none.ini\n");
    EXPECT_EQ(ok, 0);
}

TEST_F(ModelFile, ResetAndIcons)
{
    read_model(4);
    // Resetting keeps the model's number, and the default name is made from it.
    CONFIG_ResetModel();
    EXPECT_EQ(CONFIG_GetCurrentModel(), 4);
    EXPECT_STREQ(Model.name, "Model4");
    EXPECT_EQ(Model.type, MODELTYPE_PLANE);
    // With no icon of its own, the model shows the one for its type.
    EXPECT_STREQ(CONFIG_GetCurrentIcon(), "modelico/plane.bmp");
    strcpy(Model.icon, "modelico/glider.bmp");
    EXPECT_STREQ(CONFIG_GetCurrentIcon(), "modelico/glider.bmp");
    // A name is set but the file does not exist, so the general "no icon" picture takes its place,
    // not the one for the type.
    strcpy(Model.icon, "modelico/gone.bmp");
    EXPECT_STREQ(CONFIG_GetCurrentIcon(), "media/noicon.bmp");
    EXPECT_STREQ(CONFIG_GetIcon(MODELTYPE_HELI), "modelico/heli.bmp");
    EXPECT_STREQ(CONFIG_GetIcon(MODELTYPE_MULTI), "modelico/multi.bmp");
}

TEST_F(ModelFile, SavedOnlyWhenChangedAndNeverHalfWritten)
{
    read_model(1);
    std::string old = read_file(path(1));
    struct stat before;
    ASSERT_EQ(stat(path(1).c_str(), &before), 0);
    // Nothing has changed since loading, so this must not touch the file.
    CONFIG_SaveModelIfNeeded();
    struct stat after;
    ASSERT_EQ(stat(path(1).c_str(), &after), 0);
    // A save builds a new file beside the old one and puts it in its place, which gives a new
    // inode. That shows a rewrite even when the contents are the same.
    EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged model is not rewritten";
    EXPECT_EQ(read_file(path(1)), old);

    Model.trims[0].value[0] = 12;
    ASSERT_TRUE(CONFIG_IsModelChanged());

    /* The disk fills up in the middle of the file: the old one stays. */
    std::string out = with_full_disk(200, [] { CONFIG_SaveModelIfNeeded(); });
    EXPECT_EQ(out, "Couldn't write file: models/model1.ini\n");
    EXPECT_EQ(read_file(path(1)), old);
    // The unfinished temporary file must be removed as well.
    EXPECT_NE(access("models/model1.ini.tmp", F_OK), 0);

    /* The file cannot be created at all. */
    ASSERT_EQ(mkdir("models/model1.ini.tmp", 0755), 0);
    int ok = 1;
    EXPECT_EQ(capture_stdout([&] { ok = CONFIG_WriteModel(1); }), "Couldn't open file: models/model1.ini\n");
    EXPECT_EQ(ok, 0);
    // Must go before the last save, which needs the name for its temporary file.
    ASSERT_EQ(rmdir("models/model1.ini.tmp"), 0);
    EXPECT_EQ(read_file(path(1)), old);

    // The failed saves have not marked the model as saved, so it still counts as changed and is
    // written now that nothing stands in the way.
    EXPECT_EQ(capture_stdout([] { CONFIG_SaveModelIfNeeded(); }), "");
    EXPECT_NE(read_file(path(1)).find("[trim1]\nsrc=LEFT_V\npos=TRIMLV+\nneg=TRIMLV-\nstep=2\nvalue=12,0,0\n"),
              std::string::npos);
    read_model(1);
    EXPECT_EQ(Model.trims[0].value[0], 12);
}

TEST_F(ModelFile, ReadOnlyFileIsAFailedSaveAndAReplacedOneKeepsItsMode)
{
    read_model(1);
    std::string old = read_file(path(1));
    Model.trims[0].value[0] = 12;
    // Replacing a file needs write permission on the directory, not on the file, so without a
    // check of its own the writer would replace a read-only model.
    ASSERT_EQ(chmod(path(1).c_str(), 0444), 0);
    {
        // Root may write to read-only files, which would make this test meaningless, so that right
        // is given up for this block.
        NoPermissionOverride user;
        ASSERT_TRUE(user.ok);
        int ok = 1;
        EXPECT_EQ(capture_stdout([&] { ok = CONFIG_WriteModel(1); }), "Couldn't open file: models/model1.ini\n");
        EXPECT_EQ(ok, 0);
    }
    EXPECT_EQ(read_file(path(1)), old);
    struct stat st;
    ASSERT_EQ(stat(path(1).c_str(), &st), 0);
    // 07777 keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0444u);

    ASSERT_EQ(chmod(path(1).c_str(), 0600), 0);
    EXPECT_EQ(CONFIG_WriteModel(1), 1);
    ASSERT_EQ(stat(path(1).c_str(), &st), 0);
    // The replacement is a new file, so its mode has to be carried over from the old one; 0600
    // would otherwise become whatever new files get by default.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(read_file(path(1)), old);
}

/* The whole program on the headless board: saving at power-off and on
 * closing the window, and a model file's rules at work. Scripts start
 * once the splash screen and the start-up binding of model 1 are over. */
namespace {

// A working directory of its own for one board run, with the two files whose rewriting the tests
// watch set to a known old time.
struct BoardFiles {
    // dir must be declared before fs: members are initialised in this order, and fs is built from
    // dir.
    std::string dir, fs;
    BoardFiles() : dir(make_workdir(true)), fs(dir + "/filesystem/vedi7d/")
    {
        /* Old times, so a rewrite is seen even within the same second. */
        for (const char *f : {"tx.ini", "models/model1.ini"}) {
            struct utimbuf t = {1000000000, 1000000000};
            utime((fs + f).c_str(), &t);
        }
    }
    // The quotes keep a path with spaces in one piece. A destructor cannot hand back an error, so
    // a failed removal stops the program.
    ~BoardFiles()
    {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0)
            abort();
    }
    // Gives 0 for a missing file, which also differs from the old time. Tests that expect a
    // rewrite therefore read the contents as well.
    time_t mtime(const char *f) const
    {
        struct stat st;
        return stat((fs + f).c_str(), &st) == 0 ? st.st_mtime : 0;
    }
};

} // namespace

TEST(ModelOnBoard, ChangedModelIsSavedAtPowerOffAndOnCloseSave)
{
    // The two ways of ending that save: the power-off key and closing the window with saving.
    for (const char *end : {"key \\\n", "close save\n"}) {
        BoardFiles b;
        std::string tx = read_file(b.fs + "tx.ini");
        // The Q key moves the first trim up by one, which is the change that makes a save
        // necessary.
        EmuRun r = run_emu(b.dir, std::string("wait 15000\nkey Q\nwait 200\n") + end);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string model = read_file(b.fs + "models/model1.ini");
        EXPECT_NE(model.find("[trim1]\nsrc=LEFT_V\npos=TRIMLV+\nneg=TRIMLV-\nstep=2\nvalue=1,0,0\n"), std::string::npos)
            << end << model;
        EXPECT_NE(b.mtime("models/model1.ini"), 1000000000) << end;
        /* The transmitter settings did not change: tx.ini stays as it was. */
        EXPECT_EQ(b.mtime("tx.ini"), 1000000000) << end;
        EXPECT_EQ(read_file(b.fs + "tx.ini"), tx) << end;
        // The save errors begin with this word, so its absence shows that both files could be
        // written if needed.
        EXPECT_EQ(r.out.find("Couldn't"), std::string::npos) << r.out;
    }
}

TEST(ModelOnBoard, UnchangedOrExitedModelIsNotRewritten)
{
    const struct {
        // The first two leave the model alone and end in ways that save. The third changes a trim
        // but closes without saving, so that change must be lost.
        const char *script;
    } cases[] = {{"wait 15000\nkey \\\n"}, {"wait 15000\nclose save\n"}, {"wait 15000\nkey Q\nwait 200\nclose exit\n"}};
    for (const auto &c : cases) {
        BoardFiles b;
        std::string model = read_file(b.fs + "models/model1.ini");
        EmuRun r = run_emu(b.dir, c.script);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(b.mtime("models/model1.ini"), 1000000000) << c.script;
        EXPECT_EQ(read_file(b.fs + "models/model1.ini"), model) << c.script;
        EXPECT_EQ(b.mtime("tx.ini"), 1000000000) << c.script;
    }
}

/* A model file without a name gets the default one on loading; that alone
 * is no change: powered off untouched it stays as it was, while a real
 * change still saves it, the default name then written. */
TEST(ModelOnBoard, NamelessModelIsRewrittenOnlyWhenChanged)
{
    const struct {
        const char *script;
        bool saved;
    } cases[] = {{"wait 15000\nkey \\\n", false}, {"wait 15000\nkey Q\nwait 200\nkey \\\n", true}};
    for (const auto &c : cases) {
        BoardFiles b;
        std::string file = b.fs + "models/model1.ini", model = read_file(file);
        size_t name = model.find("name=");
        // The name has to be the first line, because the next step removes everything up to the
        // first line break.
        ASSERT_EQ(name, 0u);
        model.erase(0, model.find('\n') + 1);
        write_file(file, model);
        struct utimbuf t = {1000000000, 1000000000};
        // Writing the file has given it the present time, so the old one is set again; without
        // this the unchanged case would look rewritten.
        utime(file.c_str(), &t);
        EmuRun r = run_emu(b.dir, c.script);
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.saved) {
            EXPECT_NE(b.mtime("models/model1.ini"), 1000000000) << c.script;
            // "name=Model1" and its line break are exactly 12 characters, so the name must be the
            // very first line.
            EXPECT_EQ(read_file(file).compare(0, 12, "name=Model1\n"), 0) << read_file(file);
        } else {
            EXPECT_EQ(b.mtime("models/model1.ini"), 1000000000) << c.script;
            EXPECT_EQ(read_file(file), model) << c.script;
        }
    }
}

TEST(ModelOnBoard, RulesAndLimitsOfTheFileShapeTheChannels)
{
    BoardFiles b;
    // Each channel tries a different part of the path: scaling and offset, reversing with uneven
    // limits, a curve with a safety switch, and sub-trim with a second rule behind a switch.
    write_file(b.fs + "models/model1.ini", "name=Bench\n"
                                           "[channel1]\ntemplate=simple\n"
                                           "[mixer]\nsrc=ELE\ndest=Ch1\nscalar=50\noffset=10\n"
                                           "[channel2]\nreverse=1\nmax=80\nmin=-60\ntemplate=simple\n"
                                           "[mixer]\nsrc=AIL\ndest=Ch2\n"
                                           "[channel3]\nsafetysw=HOLD1\nsafetyval=-50\ntemplate=complex\n"
                                           "[mixer]\nsrc=THR\ndest=Ch3\ncurvetype=min/max\npoints=0\n"
                                           "[channel4]\nsubtrim=100\ntemplate=complex\n"
                                           "[mixer]\nsrc=RUD\ndest=Ch4\n"
                                           "[mixer]\nsrc=AIL\ndest=Ch4\nswitch=FMODE1\nscalar=50\nmuxtype=add\n");
    /* Mode 2: e/d move the elevator, r/f the aileron, q/a the throttle; z
     * flips FMODE, x flips HOLD. */
    EmuRun r = run_emu(b.dir, "wait 15000\nchannels\n"
                              "key e\nkey e\nkey r\nkey r\nkey r\nkey r\nkey r\n"
                              "key q\nkey q\nkey q\nkey q\nkey q\nkey q\nwait 50\nchannels\n"
                              "key z\nkey x\nwait 50\nchannels\n"
                              "key f\nkey f\nkey f\nkey f\nkey f\nkey f\nkey f\nkey f\nkey f\nkey f\nwait 50\nchannels\n"
                              "close exit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Failed"), std::string::npos) << r.out;
    std::vector<std::string> ch = lines_with(r.out, "channels:");
    ASSERT_EQ(ch.size(), 4u) << r.out;
    /* Ch1 = ELE x 50 % + 10 %; Ch2 = reversed AIL within -60..80 %;
     * Ch3 = THR through min/max, -50 % while HOLD1; Ch4 = RUD + 10 % sub-trim
     * plus half the aileron while FMODE1. */
    EXPECT_EQ(ch[0], "channels: 1000 0 -10000 1000 0 0 0 0 0 0 0 0");
    // Elevator at 4000 gives 2000 + 1000 on Ch1. Aileron at 10000 is reversed to -10000 and
    // stopped at -6000.
    EXPECT_EQ(ch[1], "channels: 3000 -6000 10000 1000 0 0 0 0 0 0 0 0");
    // HOLD1 puts Ch3 at its safety value of -50 %, and FMODE1 adds half of 10000 to the 1000 on
    // Ch4.
    EXPECT_EQ(ch[2], "channels: 3000 -6000 -5000 6000 0 0 0 0 0 0 0 0");
    // Ten presses take the aileron to -10000: reversed it is stopped at 8000, and Ch4 becomes 1000
    // - 5000.
    EXPECT_EQ(ch[3], "channels: 3000 8000 -5000 -4000 0 0 0 0 0 0 0 0");
}

namespace {

// Script text for n presses of one key, with a wait after each so that the page can react before
// the next press.
std::string keys(const char *name, int n, int wait = 200)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += std::string("key ") + name + "\nwait " + std::to_string(wait) + "\n";
    return s;
}

} // namespace

TEST(ModelOnBoard, AlarmsSurviveProtocolChangesAndReloadQuietly)
{
    /* One day: six alarms on the ZURU telemetry of model 1 (Telemetry
     * config, the fourth row of the model menu), items 9, 8, 6, 4, 2, 1
     * with limits one to six steps up. */
    std::string alarms = "wait 15000\n" + keys("Return", 2, 300) + keys("Down", 3) + keys("Return", 1, 500);
    // The six positions differ, so an alarm that ends up on another's item can be told apart.
    const int items[6] = {9, 8, 6, 4, 2, 1};
    for (int i = 0; i < 6; i++)
        alarms += keys("Right", items[i]) + keys("Down", 2) + keys("Right", i + 1) + keys("Down", 1);
    // Leaves the menus and switches off, which writes the alarms into the model file.
    alarms += keys("Escape", 3, 300) + "key \\\nwait 500\n";
    /* Another day: the protocol (seventh row of Model setup) steps on by
     * `steps`, through every protocol between. */
    struct {
        int steps;
        const char *protocol;
        std::vector<std::string> kept; /* the alarms the file keeps */
    } cases[] = {
        {4, "DSM2", {"[telemalarm1]\nsource=RPM\n", "[telemalarm3]\nsource=Holds\n", "[telemalarm6]\nsource=FadesA\n"}},
        {11, "Frsky", {"[telemalarm4]\nsource=LQI\n", "[telemalarm5]\nsource=Volt1\n", "[telemalarm6]\nsource=RSSI\n"}},
        {40, "PPM", {"[telemalarm4]\nsource=", "[telemalarm6]\nsource="}},
    };
    for (const auto &c : cases) {
        // Each protocol starts from fresh files, as the run before has changed both the alarms and
        // the protocol.
        BoardFiles b;
        EmuRun r = run_emu(b.dir, alarms);
        ASSERT_EQ(r.status, 0) << r.err;
        // The sixth alarm is the last one set, on item 1, so finding it there shows that the key
        // presses reached the rows they were meant for. Without this a menu change could make the
        // rest of the test empty.
        ASSERT_NE(read_file(b.fs + "models/model1.ini").find("[telemalarm6]\nsource=Volt1\nvalue="), std::string::npos);
        r = run_emu(b.dir, "wait 15000\n" + keys("Return", 3, 300) + keys("Down", 6) + keys("Right", c.steps) +
                               keys("Escape", 3, 300) + "key \\\nwait 500\n");
        ASSERT_EQ(r.status, 0) << r.err;
        std::string model = read_file(b.fs + "models/model1.ini");
        // Checks that the number of steps still leads to the protocol the expected alarms belong
        // to.
        EXPECT_NE(model.find(std::string("protocol=") + c.protocol + "\n"), std::string::npos) << model;
        // The alarm's number in the heading matters too: an alarm that stays keeps its place even
        // when ones before it are gone.
        for (const auto &k : c.kept)
            EXPECT_NE(model.find(k), std::string::npos) << c.protocol << ": " << k << "\n" << model;
        /* Every alarm written names an item of the protocol's telemetry. */
        r = run_emu(b.dir, "wait 1000\n");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("Unknown telemetry src"), std::string::npos) << c.protocol << "\n" << r.out;
        EXPECT_EQ(r.out.find("Failed to parse"), std::string::npos) << c.protocol << "\n" << r.out;
    }
}
