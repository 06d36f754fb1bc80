/*
 * Curves: what a mixer rule does to its source value before rate and
 * offset. Integer arithmetic only: this runs for every rule every 5 ms in
 * interrupt context, and for every column of the curve graphs, which must
 * show exactly what the mixer applies.
 */
#include "mixer.h"

// Maps a source value to a curve output on a scale where 10000 is full deflection. CURVE_Evaluate
// is the way in: it clamps the value, answers the simple shapes itself and hands the rest to expo,
// deadband, interpolate or spline. The last two get their point count from CURVE_NumPoints, which,
// like the name table, depends on the numeric order of the curve types. Nothing is kept between
// calls, so the result depends on the value and the curve record alone.
unsigned CURVE_NumPoints(struct Curve *curve)
{
    unsigned t = CURVE_TYPE(curve);
    if (t <= CURVE_FIXED)
        return 0;
    if (t <= CURVE_ABSVAL)
        return 1;
    if (t <= CURVE_DEADBAND)
        return 2;
    // The multi-point types follow one another, two points apart: type 9 gives 2 * 9 - 15 = 3
    // points, type 14 gives 13.
    if (t <= CURVE_13POINT)
        return 2 * t - 15;
    return 0;
}

const char *CURVE_GetName(char *str, struct Curve *curve)
{
    static const char *const names[] = {
        "1-to-1", "Fixed", "Min/Max", "Zero/Max", "> 0", "< 0", "ABSVAL", "EXPO %d",
        "Deadband", "3 Point", "5 Point", "7 Point", "9 Point", "11 Point", "13 Point",
    };
    unsigned t = CURVE_TYPE(curve);
    if (t > CURVE_13POINT)
        return "Unknown";
    // Only the expo name holds a number, so str is written for this type alone; callers must use
    // the returned pointer.
    if (t == CURVE_EXPO) {
        tfp_sprintf(str, names[t], curve->points[0]);
        return str;
    }
    return names[t];
}

/* Blend of x^3 (weight k %) and the straight line; unsigned as specified. */
static s32 expo_blend(u32 x, u32 k)
{
    // For x = 5000 and k = 50 the cube is 1250 and the blend (50 * 1250 + 50 * 5000 + 50) / 100 =
    // 3125. Dividing after each product keeps x up to 10000 within 32 bits.
    return (s32)((k * (x * (x * x / 10000) / 10000) + (100 - k) * x + 50) / 100);
}

static s32 expo(s32 xval, struct Curve *curve)
{
    int neg = xval < 0;
    s32 k = neg ? curve->points[1] : curve->points[0];
    if (k == 0)
        return xval;
    s32 x = neg ? -xval : xval;
    // A negative k mirrors the blend to bend the other way: x = 5000 with k = -50 gives 10000 -
    // 3125 = 6875. Both forms leave 0 and 10000 in place.
    s32 y = k > 0 ? expo_blend(x, k) : 10000 - expo_blend(10000 - x, -k);
    return neg ? -y : y;
}

static s32 deadband(s32 xval, struct Curve *curve)
{
    // The width is in tenths of a percent; the cast reads the signed point as 0 to 255.
    s32 k = (u8)(xval < 0 ? curve->points[1] : curve->points[0]);
    s32 ax = xval < 0 ? -xval : xval;
    s32 gain;
    if (k == 0) {
        gain = 10000;
    } else if (ax < k * 10) {
        gain = 0;
    } else {
        // Stretches the remaining travel so that output starts from 0 at the zone's edge and still
        // ends at 10000: k = 100 and ax = 5500 give y = 5000. ax is never 0 here, as the branch
        // above takes it.
        s32 y = ((ax - 10000) * 1000 + (1000 - k) * 10000) / (1000 - k);
        gain = y * 10000 / ax;
    }
    return xval * gain / 10000;
}

static s32 interpolate(s32 xval, struct Curve *curve)
{
    s32 n = CURVE_NumPoints(curve);
    s32 step = 20000 / (n - 1);
    const s8 *p = curve->points;
    for (s32 i = 0; i < n - 1; i++) {
        /* Segment ends are cut to whole percent. */
        s32 x1 = ((i * step - 10000) / 100) * 100;
        s32 x2 = (((i + 1) * step - 10000) / 100) * 100;
        if (xval >= x1 && xval <= x2) {
            s32 r = p[i] + (xval - x1) * (p[i + 1] - p[i]) / (x2 - x1);
            return r * 100;
        }
    }
    // Reached above the last segment end: with 7 points that end is 9998, cut to 9900, so 9950
    // takes the last point.
    return p[n - 1] * 100;
}

/* Tangent at point i, slope x 1024, limited so the spline does not
 * overshoot between monotone points. */
static s32 tangent(const s8 *p, s32 n, s32 i)
{
    s32 d = 200 / (n - 1);
    if (i == 0)
        return ((p[1] - p[0]) * 1024) / d;
    if (i == n - 1)
        return ((p[i] - p[i - 1]) * 1024) / d;
    s32 s1 = ((p[i] - p[i - 1]) * 1024) / d;
    s32 s2 = ((p[i + 1] - p[i]) * 1024) / d;
    s32 m = (s1 + s2) / 2;
    // A flat side or a turning point gets a level tangent. This test must stay ahead of the
    // divisions by s1 and s2.
    if (s1 == 0 || s2 == 0 || (s1 > 0) != (s2 > 0))
        return 0;
    // Slopes of 102 and 1024 average 563, over three times the smaller, so 306 is used.
    if ((m * 1024) / s1 > 3072)
        return 3 * s1;
    if ((m * 1024) / s2 > 3072)
        return 3 * s2;
    return m;
}

static s32 spline(s32 xval, struct Curve *curve)
{
    s32 n = CURVE_NumPoints(curve);
    s32 step = 20000 / (n - 1);
    const s8 *p = curve->points;
    if (xval > CHAN_MAX_VALUE)
        xval = CHAN_MAX_VALUE;
    if (xval < CHAN_MIN_VALUE)
        xval = CHAN_MIN_VALUE;
    for (s32 i = 0; i < n - 1; i++) {
        s32 x0 = i * step - 10000;
        // The last segment is stretched to 10000 to take up what the division for step lost.
        s32 x3 = i == n - 2 ? 10000 : x0 + step;
        if (xval < x0 || xval > x3)
            continue;
        s32 m0 = tangent(p, n, i);
        s32 m3 = tangent(p, n, i + 1);
        s32 w = x3 - x0;
        // t and the four weights run on a scale of 1024. Halfway, t = 512 gives h00 = h01 = 512,
        // h10 = 128 and h11 = -128.
        s32 t = ((xval - x0) * 1024) / w;
        s32 t2 = t * t / 1024;
        s32 t3 = t2 * t / 1024;
        s32 h00 = 2 * t3 - 3 * t2 + 1024;
        s32 h10 = t3 - 2 * t2 + t;
        s32 h01 = 3 * t2 - 2 * t3;
        s32 h11 = t3 - t2;
        return (p[i] * 100 * h00 + w * (m0 * h10 / 1024) + w * (m3 * h11 / 1024) + p[i + 1] * 100 * h01) / 1024;
    }
    return 0;
}

s32 CURVE_Evaluate(s32 xval, struct Curve *curve)
{
    unsigned t = CURVE_TYPE(curve);
    // Leaves before the clamp, so this type also passes values beyond the channel limits.
    if (t == CURVE_NONE)
        return xval;
    if (xval > CHAN_MAX_VALUE)
        xval = CHAN_MAX_VALUE;
    if (xval < CHAN_MIN_VALUE)
        xval = CHAN_MIN_VALUE;
    s32 b = curve->points[0] * 100;
    s32 d;
    switch (t) {
    case CURVE_FIXED:
        return CHAN_MAX_VALUE;
    case CURVE_MIN_MAX:
        return xval < b ? CHAN_MIN_VALUE : CHAN_MAX_VALUE;
    case CURVE_ZERO_MAX:
        return xval < b ? 0 : CHAN_MAX_VALUE;
    case CURVE_GT_ZERO:
        d = 10000 - b;
        if (d <= 0 || xval < b)
            return 0;
        // Stretches the part above b to full scale: b = 5000 and xval = 7500 give 5000.
        return (xval - b) * 10000 / d;
    case CURVE_LT_ZERO:
        d = -10000 - b;
        if (d >= 0 || xval > b)
            return 0;
        return -((xval - b) * 10000) / d;
    case CURVE_ABSVAL:
        if (xval < b) {
            d = -10000 - b;
            return d >= 0 ? 0 : (xval - b) * 10000 / d;
        }
        d = 10000 - b;
        return d <= 0 ? 0 : (xval - b) * 10000 / d;
    case CURVE_EXPO:
        return expo(xval, curve);
    case CURVE_DEADBAND:
        return deadband(xval, curve);
    case CURVE_3POINT:
    case CURVE_5POINT:
    case CURVE_7POINT:
    case CURVE_9POINT:
    case CURVE_11POINT:
    case CURVE_13POINT:
        return CURVE_SMOOTHING(curve) ? spline(xval, curve) : interpolate(xval, curve);
    default:
        /* An unknown type (only from a damaged file) passes the value on. */
        return xval;
    }
}
