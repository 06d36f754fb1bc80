/* Curve evaluation in integer arithmetic, names and parameter counts. */
#include <gtest/gtest.h>
#include <initializer_list>
#include "mixer.h"

static Curve make_curve(unsigned type, std::initializer_list<int> points)
{
    // Points not listed stay 0. A value above 127 wraps in the signed byte, so 200 is stored as
    // -56, which the deadband cases use on purpose. The list must fit c.points; the longest used
    // here has 13 values.
    Curve c;
    memset(&c, 0, sizeof(c));
    c.type = (CurveType)type;
    int i = 0;
    for (int p : points)
        c.points[i++] = (s8)p;
    return c;
}

// Inputs and results use 10000 for 100 percent, while points are whole percent, or tenths of a
// percent for deadband. The type is a plain unsigned so that the smoothing bit 0x80 can be added
// to it.
struct EvalCase {
    const char *what;
    unsigned type;
    std::initializer_list<int> points;
    s32 x;
    s32 expect;
};

TEST(Curves, EvaluateByType)
{
    // Some results traced: "> 0" from 50 maps 7500 to (7500 - 5000) / 5000, which is 5000. With
    // its vertex at 50, absval at 0 is 5000 of the 15000 to the left end, giving 3333. Expo 100
    // cubes the input, 0.5 to 0.125, and expo 50 lies halfway between that 1250 and the straight
    // 5000, at 3125. Deadband 100 is a band of 1000, so 5500 gives 4500 / 9000, which integer
    // rounding turns into 4999.
    const EvalCase cases[] = {
        {"1-to-1 passes beyond full scale", CURVE_NONE, {}, 15000, 15000},
        {"fixed", CURVE_FIXED, {}, -3000, 10000},
        {"min/max below", CURVE_MIN_MAX, {0}, -1, -10000},
        {"min/max at point", CURVE_MIN_MAX, {0}, 0, 10000},
        {"zero/max below", CURVE_ZERO_MAX, {50}, 4999, 0},
        {"zero/max at point", CURVE_ZERO_MAX, {50}, 5000, 10000},
        {"> 0 start at 100 is flat", CURVE_GT_ZERO, {100}, 10000, 0},
        {"> 0 from 0", CURVE_GT_ZERO, {0}, 5000, 5000},
        {"> 0 below start", CURVE_GT_ZERO, {50}, 4000, 0},
        {"> 0 rescaled", CURVE_GT_ZERO, {50}, 7500, 5000},
        {"> 0 clamps input", CURVE_GT_ZERO, {0}, 20000, 10000},
        {"< 0 full negative", CURVE_LT_ZERO, {0}, -10000, -10000},
        {"< 0 above start", CURVE_LT_ZERO, {0}, 10, 0},
        {"< 0 rescaled", CURVE_LT_ZERO, {-50}, -7500, -5000},
        {"< 0 start at -100 is flat", CURVE_LT_ZERO, {-100}, -10000, 0},
        {"absval negative", CURVE_ABSVAL, {0}, -5000, 5000},
        {"absval positive", CURVE_ABSVAL, {0}, 5000, 5000},
        {"absval vertex moved, left side", CURVE_ABSVAL, {50}, 0, 3333},
        {"absval vertex moved, right side", CURVE_ABSVAL, {50}, 7500, 5000},
        {"expo +100", CURVE_EXPO, {100, 0}, 5000, 1250},
        {"expo -100", CURVE_EXPO, {-100, 0}, 5000, 8750},
        {"expo +50", CURVE_EXPO, {50, 0}, 5000, 3125},
        {"expo 0 is identity", CURVE_EXPO, {0, 0}, 1234, 1234},
        {"expo clamps input", CURVE_EXPO, {0, 0}, 15000, 10000},
        {"expo negative side uses p1", CURVE_EXPO, {0, 100}, -5000, -1250},
        {"expo positive side ignores p1", CURVE_EXPO, {0, 100}, 5000, 5000},
        {"expo smoothing bit ignored", CURVE_EXPO | 0x80, {100, 0}, 5000, 1250},
        {"deadband inside", CURVE_DEADBAND, {100, 0}, 999, 0},
        {"deadband full travel", CURVE_DEADBAND, {100, 0}, 10000, 10000},
        {"deadband p1 0 negative", CURVE_DEADBAND, {100, 0}, -10000, -10000},
        {"deadband rescaled", CURVE_DEADBAND, {100, 0}, 5500, 4999},
        {"deadband negative side", CURVE_DEADBAND, {0, 100}, -999, 0},
        /* 200 as a signed byte is -56: the band must be read unsigned. */
        {"deadband 20 % band", CURVE_DEADBAND, {200, 0}, 1999, 0},
        {"deadband 20 % band, outside", CURVE_DEADBAND, {200, 0}, 6000, 4999},
        {"3 point mid", CURVE_3POINT, {-100, 0, 100}, 5000, 5000},
        {"3 point whole percent", CURVE_3POINT, {-100, 0, 100}, 5050, 5000},
        {"3 point end", CURVE_3POINT, {-100, 0, 100}, 10000, 10000},
        {"3 point start", CURVE_3POINT, {-100, 0, 100}, -10000, -10000},
        {"5 point segment", CURVE_5POINT, {0, 20, 40, 80, 100}, 2500, 6000},
        {"7 point beyond last cut end", CURVE_7POINT, {0, 0, 0, 0, 0, 0, 77}, 9950, 7700},
        {"7 point at last cut end", CURVE_7POINT, {0, 0, 0, 0, 0, 0, 77}, 9900, 7700},
        {"7 point inside last segment", CURVE_7POINT, {0, 0, 0, 0, 0, 0, 77}, 8250, 3800},
        {"9 point", CURVE_9POINT, {-100, -75, -50, -25, 0, 25, 50, 75, 100}, -6250, -6300},
        {"13 point last", CURVE_13POINT, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -40}, 10000, -4000},
        {"smooth 3 point centre", CURVE_3POINT | 0x80, {-100, 0, 100}, 0, 0},
        {"smooth 3 point end", CURVE_3POINT | 0x80, {-100, 0, 100}, 10000, 10000},
        {"smooth 3 point start", CURVE_3POINT | 0x80, {-100, 0, 100}, -10000, -10000},
        {"smooth 3 point straight line", CURVE_3POINT | 0x80, {-100, 0, 100}, 5000, 5000},
        {"smooth clamps input", CURVE_3POINT | 0x80, {-100, 0, 100}, 20000, 10000},
        {"smooth passes through points", CURVE_5POINT | 0x80, {0, 60, -20, 30, 90}, 0, -2000},
    };
    for (const auto &c : cases) {
        Curve curve = make_curve(c.type, c.points);
        // The exact comparison is intended: it pins the integer rounding as well as the shape of
        // each curve.
        EXPECT_EQ(CURVE_Evaluate(c.x, &curve), c.expect) << c.what;
    }
}

/* The tangent limit keeps a smoothed curve from overshooting between
 * monotone points, and a flat run stays flat. */
TEST(Curves, SmoothCurveStaysMonotoneAndBounded)
{
    Curve curve = make_curve(CURVE_5POINT | 0x80, {-100, -100, -100, 100, 100});
    // Starts at the loop's first input, so the first comparison is with an equal value.
    s32 prev = CURVE_Evaluate(-10000, &curve);
    for (s32 x = -10000; x <= 10000; x += 50) {
        s32 y = CURVE_Evaluate(x, &curve);
        EXPECT_GE(y, prev) << x;
        EXPECT_GE(y, -10000) << x;
        EXPECT_LE(y, 10000) << x;
        // The five points lie 5000 apart, so the three at -100 cover the inputs from -10000 to 0.
        // Smoothing must not round off the corner at 0 by dipping or rising before it.
        if (x <= 0) {
            EXPECT_EQ(y, -10000) << x;
        }
        prev = y;
    }
    /* Steep secant next to a shallow one: limited to three times it. */
    Curve steep = make_curve(CURVE_7POINT | 0x80, {-100, -98, -96, 100, 100, 100, 100});
    // The points rise by 2, 2 and then 196 before going flat. Only the bounds are checked for this
    // curve, not that it keeps rising.
    for (s32 x = -10000; x <= 10000; x += 50) {
        s32 y = CURVE_Evaluate(x, &steep);
        EXPECT_GE(y, -10000) << x;
        EXPECT_LE(y, 10000) << x;
    }
}

/* Linear point curves only ever give whole percent. */
TEST(Curves, LinearPointCurvesGiveWholePercent)
{
    // The uneven steps between points make most interpolated values fall between whole percents,
    // so the test depends on the rounding.
    Curve curve = make_curve(CURVE_11POINT, {-100, -73, -41, -7, 3, 17, 29, 44, 61, 88, 100});
    // A step of 37 also gives inputs that are no whole percent. The remainder is 0 for negative
    // multiples of 100 as well, so one check covers both signs.
    for (s32 x = -10000; x <= 10000; x += 37)
        EXPECT_EQ(CURVE_Evaluate(x, &curve) % 100, 0) << x;
}

TEST(Curves, NumPointsAndNames)
{
    // The smoothing bit changes neither the point count nor the name, and a type outside the known
    // ones gives 0 points and "Unknown".
    const struct {
        unsigned type;
        unsigned points;
        const char *name;
    } cases[] = {
        {CURVE_NONE, 0, "1-to-1"}, {CURVE_FIXED, 0, "Fixed"}, {CURVE_MIN_MAX, 1, "Min/Max"},
        {CURVE_ZERO_MAX, 1, "Zero/Max"}, {CURVE_GT_ZERO, 1, "> 0"}, {CURVE_LT_ZERO, 1, "< 0"},
        {CURVE_ABSVAL, 1, "ABSVAL"}, {CURVE_EXPO, 2, "EXPO -35"}, {CURVE_DEADBAND, 2, "Deadband"},
        {CURVE_3POINT, 3, "3 Point"}, {CURVE_5POINT, 5, "5 Point"}, {CURVE_7POINT, 7, "7 Point"},
        {CURVE_9POINT, 9, "9 Point"}, {CURVE_11POINT, 11, "11 Point"}, {CURVE_13POINT, 13, "13 Point"},
        {CURVE_13POINT | 0x80, 13, "13 Point"}, {15, 0, "Unknown"}, {0x7F, 0, "Unknown"},
    };
    for (const auto &c : cases) {
        // Only the EXPO name includes the first point, hence "EXPO -35"; the other types must
        // ignore it.
        Curve curve = make_curve(c.type, {-35});
        // A fresh empty buffer in each round, so a name left by the previous case cannot satisfy
        // the comparison.
        char buf[24] = "";
        EXPECT_EQ(CURVE_NumPoints(&curve), c.points) << c.type;
        EXPECT_STREQ(CURVE_GetName(buf, &curve), c.name) << c.type;
    }
}
