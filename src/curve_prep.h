/*
 * A curve prepared for repeated evaluation: what depends only on the curve's
 * parameters (segment ends, spline tangents, divisors) worked out once, and
 * the evaluator for its type chosen once. The mixer prepares every rule's
 * curve when the model changes; CURVE_Evaluate prepares and evaluates, so
 * the graphs and the mixer share one computation.
 */
#ifndef CURVE_PREP_H
#define CURVE_PREP_H

#include "mixer.h"

struct PreparedCurve {
    s32 (*eval)(s32 xval, const struct PreparedCurve *c);
    s32 a, b, c;        /* type-specific constants */
    u64 ra, rc;         /* reciprocals of a and c */
    s32 n;              /* point curves: number of points */
    s16 x[MAX_POINTS];  /* point curves: segment ends */
    s16 y[MAX_POINTS];  /* linear: the points in %; spline: x 100 */
    s32 m[MAX_POINTS];  /* spline: tangent at each point */
    u32 rw[MAX_POINTS]; /* reciprocal of each segment's width (point curves) */
};

void CURVE_Prepare(struct PreparedCurve *pc, const struct Curve *curve);

static inline s32 CURVE_EvalPrepared(s32 xval, const struct PreparedCurve *pc) { return pc->eval(xval, pc); }

#endif
