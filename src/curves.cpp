/*
 * Curves: what a mixer rule does to its source value before rate and
 * offset. Integer arithmetic only: this runs for every rule every 5 ms in
 * interrupt context, and for every column of the curve graphs, which must
 * show exactly what the mixer applies.
 *
 * A curve is prepared once (curve_prep.h): its evaluator and what depends
 * on its parameters alone. The mixer keeps every rule's prepared curve;
 * CURVE_Evaluate prepares a curve each time it is asked.
 */
#include "curve_prep.h"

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

static s32 clamp_x(s32 x)
{
    return x > CHAN_MAX_VALUE ? CHAN_MAX_VALUE : x < CHAN_MIN_VALUE ? CHAN_MIN_VALUE : x;
}

/* Division by a divisor fixed when the curve is prepared: a multiplication
 * by its reciprocal, rounded up, and a shift. The quotient is exact when
 * n x d < 2^shift (the error n x (m x d - 2^shift) / 2^shift stays below
 * 1/d); every use below states its bounds. */
#define SEG_SHIFT 40
#define WIDE_SHIFT 44

static u64 reciprocal(u32 d, unsigned shift) { return ((1ull << shift) + d - 1) / d; }

static u32 div_by(u64 n, u64 m, unsigned shift) { return (u32)((n * m) >> shift); }

/* Every type but 1-to-1 clamps its input to +-100 % first. */

static s32 eval_none(s32 xval, const PreparedCurve *) { return xval; }
static s32 eval_clamped(s32 xval, const PreparedCurve *) { return clamp_x(xval); }
static s32 eval_fixed(s32, const PreparedCurve *) { return CHAN_MAX_VALUE; }
static s32 eval_zero(s32, const PreparedCurve *) { return 0; }

/* b: the switching point. */
static s32 eval_min_max(s32 xval, const PreparedCurve *c)
{
    return clamp_x(xval) < c->b ? CHAN_MIN_VALUE : CHAN_MAX_VALUE;
}

static s32 eval_zero_max(s32 xval, const PreparedCurve *c) { return clamp_x(xval) < c->b ? 0 : CHAN_MAX_VALUE; }

/* (x - b) x 10000 / span for 0 <= |x - b| <= |span| <= 22800, the ramps
 * of the three types below: n x |span| <= 22800^2 x 10000 < 2^WIDE_SHIFT,
 * and n x m < 10000 x 2^WIDE_SHIFT x 2 fits 64 bits. Truncated toward
 * zero, as the division it replaces. */
static s32 ramp(s32 dx, u64 m)
{
    u32 q = div_by((u64)(dx < 0 ? -dx : dx) * 10000, m, WIDE_SHIFT);
    return dx < 0 ? -(s32)q : (s32)q;
}

/* b: the start point; a: the span to full travel (> 0 here, or the curve is
 * flat and prepared as eval_zero); ra: its reciprocal. */
static s32 eval_gt_zero(s32 xval, const PreparedCurve *c)
{
    s32 x = clamp_x(xval);
    return x < c->b ? 0 : ramp(x - c->b, c->ra);
}

/* a: the span to full negative travel (< 0). The quotient of two
 * non-positive numbers is the ramp of the magnitudes, negated. */
static s32 eval_lt_zero(s32 xval, const PreparedCurve *c)
{
    s32 x = clamp_x(xval);
    return x > c->b ? 0 : ramp(x - c->b, c->ra);
}

/* b: the vertex; a and c: the spans below and above it, 0 where that side
 * is flat. Below the vertex both x - b and a are negative: a positive
 * result. */
static s32 eval_absval(s32 xval, const PreparedCurve *c)
{
    s32 x = clamp_x(xval);
    if (x < c->b)
        return c->a ? -ramp(x - c->b, c->ra) : 0;
    return c->c ? ramp(x - c->b, c->rc) : 0;
}

/* a, b: the expo for inputs >= 0 and < 0. */
static s32 eval_expo(s32 xval, const PreparedCurve *c)
{
    s32 x = clamp_x(xval);
    int neg = x < 0;
    s32 k = neg ? c->b : c->a;
    if (k == 0)
        return x;
    if (neg)
        x = -x;
    s32 y = k > 0 ? expo_blend(x, k) : 10000 - expo_blend(10000 - x, -k);
    return neg ? -y : y;
}

/* a, b: the bands for inputs >= 0 and < 0, tenths of a percent. */
static s32 eval_deadband(s32 xval, const PreparedCurve *c)
{
    s32 x = clamp_x(xval);
    s32 k = x < 0 ? c->b : c->a;
    s32 ax = x < 0 ? -x : x;
    s32 gain;
    if (k == 0) {
        gain = 10000;
    } else if (ax < k * 10) {
        gain = 0;
    } else {
        /* ((ax - 10000) x 1000 + (1000 - k) x 10000) / (1000 - k), with a
         * numerator 1000 x (ax - 10 k) of 0..10^7 and 1000 - k >= 745. */
        s32 y = (s32)div_by((u64)(1000 * (ax - k * 10)), x < 0 ? c->rc : c->ra, WIDE_SHIFT);
        gain = y * 10000 / ax;
    }
    return x * gain / 10000;
}

/* The first segment [x[i], x[i+1]] holding x, or n - 1 when x lies beyond
 * the last end. x[0] is -100 %, so x >= x[0] always; the estimate from
 * the even spacing is at most one segment off. */
static s32 find_segment(s32 x, const PreparedCurve *c)
{
    s32 last = c->n - 2;
    s32 i = (x + 10000) * (last + 1) / 20000;
    if (i > last)
        i = last;
    while (i > 0 && x <= c->x[i])
        i--;
    while (i <= last && x > c->x[i + 1])
        i++;
    return i;
}

/* x: the point positions cut to whole percent; y: the points in %. */
static s32 eval_linear(s32 xval, const PreparedCurve *c)
{
    s32 x = clamp_x(xval);
    s32 i = find_segment(x, c);
    if (i == c->n - 1)
        return c->y[i] * 100;
    /* (x - x1) x dy / (x2 - x1): x - x1 <= 10000 and |dy| <= 255, so
     * n x width < 2^35. */
    s32 dy = c->y[i + 1] - c->y[i];
    u32 q = div_by((u64)(x - c->x[i]) * (u32)(dy < 0 ? -dy : dy), c->rw[i], SEG_SHIFT);
    return (c->y[i] + (dy < 0 ? -(s32)q : (s32)q)) * 100;
}

/* Cubic Hermite spline, 1024 = 1.0. x: segment starts, the last end at
 * +100 %; y: the points x 100; m: the tangents. */
static s32 eval_spline(s32 xval, const PreparedCurve *c)
{
    s32 x = clamp_x(xval);
    s32 i = find_segment(x, c);
    if (i == c->n - 1)
        return 0;
    s32 x0 = c->x[i];
    s32 w = c->x[i + 1] - x0;
    s32 t = ((x - x0) * 1024) / w;
    s32 t2 = t * t / 1024;
    s32 t3 = t2 * t / 1024;
    s32 h00 = 2 * t3 - 3 * t2 + 1024;
    s32 h10 = t3 - 2 * t2 + t;
    s32 h01 = 3 * t2 - 2 * t3;
    s32 h11 = t3 - t2;
    return (c->y[i] * h00 + w * (c->m[i] * h10 / 1024) + w * (c->m[i + 1] * h11 / 1024) + c->y[i + 1] * h01) /
           1024;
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

static void prepare_points(PreparedCurve *pc, const struct Curve *curve)
{
    s32 n = CURVE_NumPoints((struct Curve *)curve);
    s32 step = 20000 / (n - 1);
    const s8 *p = curve->points;
    pc->n = n;
    if (CURVE_SMOOTHING(curve)) {
        pc->eval = eval_spline;
        for (s32 i = 0; i < n; i++) {
            pc->x[i] = i == n - 1 ? 10000 : i * step - 10000;
            pc->y[i] = p[i] * 100;
            pc->m[i] = tangent(p, n, i);
        }
        return;
    }
    pc->eval = eval_linear;
    for (s32 i = 0; i < n; i++) {
        /* Segment ends are cut to whole percent. */
        pc->x[i] = ((i * step - 10000) / 100) * 100;
        pc->y[i] = p[i];
    }
    for (s32 i = 0; i < n - 1; i++)
        pc->rw[i] = (u32)reciprocal(pc->x[i + 1] - pc->x[i], SEG_SHIFT);
}

void CURVE_Prepare(PreparedCurve *pc, const struct Curve *curve)
{
    s32 b = curve->points[0] * 100;
    pc->b = b;
    switch (CURVE_TYPE(curve)) {
    case CURVE_NONE: pc->eval = eval_none; break;
    case CURVE_FIXED: pc->eval = eval_fixed; break;
    case CURVE_MIN_MAX: pc->eval = eval_min_max; break;
    case CURVE_ZERO_MAX: pc->eval = eval_zero_max; break;
    case CURVE_GT_ZERO:
        pc->a = 10000 - b;
        pc->eval = pc->a <= 0 ? eval_zero : eval_gt_zero;
        if (pc->a > 0)
            pc->ra = reciprocal(pc->a, WIDE_SHIFT);
        break;
    case CURVE_LT_ZERO:
        pc->a = -10000 - b;
        pc->eval = pc->a >= 0 ? eval_zero : eval_lt_zero;
        if (pc->a < 0)
            pc->ra = reciprocal(-pc->a, WIDE_SHIFT);
        break;
    case CURVE_ABSVAL:
        pc->a = -10000 - b < 0 ? -10000 - b : 0;
        pc->c = 10000 - b > 0 ? 10000 - b : 0;
        pc->ra = pc->a ? reciprocal(-pc->a, WIDE_SHIFT) : 0;
        pc->rc = pc->c ? reciprocal(pc->c, WIDE_SHIFT) : 0;
        pc->eval = eval_absval;
        break;
    case CURVE_EXPO:
        pc->a = curve->points[0];
        pc->b = curve->points[1];
        pc->eval = eval_expo;
        break;
    case CURVE_DEADBAND:
        pc->a = (u8)curve->points[0];
        pc->b = (u8)curve->points[1];
        pc->ra = reciprocal(1000 - pc->a, WIDE_SHIFT);
        pc->rc = reciprocal(1000 - pc->b, WIDE_SHIFT);
        pc->eval = eval_deadband;
        break;
    case CURVE_3POINT:
    case CURVE_5POINT:
    case CURVE_7POINT:
    case CURVE_9POINT:
    case CURVE_11POINT:
    case CURVE_13POINT: prepare_points(pc, curve); break;
    default:
        /* An unknown type (only from a damaged file) passes the value on. */
        pc->eval = eval_clamped;
        break;
    }
}

s32 CURVE_Evaluate(s32 xval, struct Curve *curve)
{
    PreparedCurve pc;
    CURVE_Prepare(&pc, curve);
    return CURVE_EvalPrepared(xval, &pc);
}
