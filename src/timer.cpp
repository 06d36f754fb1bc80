/*
 * Model timers: stopwatches, countdowns with their alarms, proportional
 * variants whose speed follows a source, and permanent timers saved with
 * the model. Also the inactivity alarm that reminds the pilot of a handset
 * left switched on.
 *
 * Everything runs on the main loop's 100 ms pass. Each running timer keeps
 * the clock time it was last advanced, so a late pass only makes a longer
 * step and no time is lost. Sources are read through the mixer's values,
 * which the 5 ms interrupt produces; they may be one pass old.
 */
#include "timer.h"

#include <cstdlib>
#include "mixer.h"
#include "music.h"
#include "config/model.h"
#include "config/tx.h"
#include "protocol/interface.h"

/* Just under 100 hours: the most a permanent timer shows. */
#define PERMANENT_MAX 359999899

static u8 timer_state[NUM_TIMERS];
static s32 timer_val[NUM_TIMERS];
static u32 last_time[NUM_TIMERS];

/* Inactivity alarm: when it is next due, and the throttle seen last. */
static u32 power_due;
static bool power_armed;
static u32 power_throttle;

static bool is_proportional(enum TimerType type)
{
    return type == TIMER_STOPWATCH_PROP || type == TIMER_COUNTDOWN_PROP;
}

static s32 source_value(u8 src)
{
    s32 v = MIXER_GetSourceVal(MIXER_SRC(src), APPLY_SAFETY);
    return MIXER_SRC_IS_INV(src) ? -v : v;
}

void TIMER_Reset(unsigned timer)
{
    if (timer >= NUM_TIMERS)
        return;
    const struct Timer *t = &Model.timer[timer];
    if (is_proportional(t->type)) {
        timer_state[timer] = 1;
        last_time[timer] = CLOCK_getms();
    } else {
        timer_state[timer] = 0;
    }
    switch (t->type) {
    case TIMER_STOPWATCH:
    case TIMER_STOPWATCH_PROP:
        timer_val[timer] = 0;
        break;
    case TIMER_COUNTDOWN:
    case TIMER_COUNTDOWN_PROP:
        timer_val[timer] = (s32)t->timer * 1000;
        break;
    case TIMER_PERMANENT:
        timer_val[timer] = (s32)t->val;
        break;
    default:
        break;
    }
}

void TIMER_Init()
{
    for (unsigned i = 0; i < NUM_TIMERS; i++)
        TIMER_Reset(i);
}

void TIMER_StartStop(unsigned timer)
{
    if (timer >= NUM_TIMERS || is_proportional(Model.timer[timer].type))
        return;
    timer_state[timer] = !timer_state[timer];
    if (timer_state[timer])
        last_time[timer] = CLOCK_getms();
}

s32 TIMER_GetValue(unsigned timer)
{
    return timer < NUM_TIMERS ? timer_val[timer] : 0;
}

void TIMER_SetValue(unsigned timer, s32 value)
{
    if (timer < NUM_TIMERS && Model.timer[timer].type == TIMER_PERMANENT)
        timer_val[timer] = value;
}

void TIMER_SetString(char *str, s32 time)
{
    const char *sign = time < 0 ? "-" : "";
    u32 t = (u32)(time < 0 ? -(s64)time : time) / 1000;
    unsigned h = t / 3600;
    unsigned m = (t - h * 3600) / 60;
    unsigned s = t % 60;
    if (h == 0)
        tfp_sprintf(str, "%s%02d:%02d", sign, m, s);
    else
        tfp_sprintf(str, "%s%02d:%02d:%02d", sign, h, m, s);
}

const char *TIMER_Name(char *str, unsigned timer)
{
    tfp_sprintf(str, "%s%d", "Timer", timer + 1);
    return str;
}

/* True when `w`, a multiple of an interval below `val`, is passed in a step
 * of `delta` down from `val`. */
static bool passes(s32 w, s32 val, s32 delta)
{
    return w < val && w >= val - delta;
}

static void countdown_step(unsigned i, s32 delta)
{
    const struct CountDownTimerSettings *cfg = &Transmitter.countdown_timer_settings;
    s32 val = timer_val[i];
    s32 pre_time = (s32)cfg->prealert_time;
    s32 pre_step = cfg->prealert_interval;
    s32 up_step = cfg->timeup_interval;
    enum Music alarm = (enum Music)(MUSIC_ALARM1 + i);

    if (pre_time && pre_step && val > pre_step && (s64)val < (s64)pre_time + 1000) {
        if (passes(val / pre_step * pre_step, val, delta))
            MUSIC_Play(MUSIC_TIMER_WARNING);
    }
    if (val < 0 && up_step) {
        if (passes((val - up_step) / up_step * up_step, val, delta))
            MUSIC_Play(alarm);
    }
    if (val >= 0 && val < delta)
        MUSIC_Play(alarm);
    timer_val[i] = val - delta;
}

static void advance(unsigned i, u32 now, unsigned speed)
{
    const struct Timer *t = &Model.timer[i];
    u32 delta = now - last_time[i];
    if (is_proportional(t->type))
        delta = (u32)((u64)delta * speed / 100);
    switch (t->type) {
    case TIMER_PERMANENT:
        timer_val[i] += (s32)delta;
        if (timer_val[i] > PERMANENT_MAX)
            timer_val[i] = 0;
        Model.timer[i].val = (u32)timer_val[i];
        break;
    case TIMER_STOPWATCH:
    case TIMER_STOPWATCH_PROP:
        timer_val[i] += (s32)delta;
        break;
    case TIMER_COUNTDOWN:
    case TIMER_COUNTDOWN_PROP:
        countdown_step(i, (s32)delta);
        break;
    default:
        break;
    }
    last_time[i] = now;
}

void TIMER_Update()
{
    u32 now = CLOCK_getms();
    if (PROTOCOL_WaitingForSafe())
        return;
    if (Transmitter.power_alarm)
        TIMER_Power();
    else
        power_armed = false; /* arm afresh when it is switched on again */

    for (unsigned i = 0; i < NUM_TIMERS; i++) {
        const struct Timer *t = &Model.timer[i];
        /* A proportional timer without a source runs at full speed. */
        unsigned speed = 100;
        if (t->src) {
            if (is_proportional(t->type)) {
                s32 v = source_value(t->src);
                unsigned pct = (unsigned)abs(v) / 100;
                speed = pct > 100 ? 100 : pct;
            } else {
                u8 on = MIXER_SourceAsBoolean(t->src) ? 1 : 0;
                if (on && !timer_state[i])
                    last_time[i] = now;
                timer_state[i] = on;
            }
        }
        if (timer_state[i])
            advance(i, now, speed);
        if (t->resetsrc && MIXER_SourceAsBoolean(t->resetsrc))
            TIMER_Reset(i);
    }
}

void TIMER_Power()
{
    u32 now = CLOCK_getms();
    u32 alert = Transmitter.power_alarm * 60000u;
    bool throttle_left = Transmitter.mode == MODE_2 || Transmitter.mode == MODE_4;
    int throttle_in = throttle_left ? INP_ELEVATOR : INP_THROTTLE;
    int elevator_in = throttle_left ? INP_THROTTLE : INP_ELEVATOR;

    if (!power_armed) {
        power_armed = true;
        power_due = now + alert;
    }
    u32 throttle = (u32)abs(CHAN_ReadInput(throttle_in));
    bool idle = abs(CHAN_ReadInput(elevator_in)) <= 999 && abs(CHAN_ReadInput(INP_AILERON)) <= 999 &&
                abs(CHAN_ReadInput(INP_RUDDER)) <= 999 && abs((s32)throttle - (s32)power_throttle) <= 999 &&
                ScanButtons() == 0;
    if (!idle) {
        power_due = now + alert;
    } else if (CLOCK_Diff(now, power_due) > 0) {
        power_due = now + 2000;
        MUSIC_Play(MUSIC_SHUTDOWN);
    }
    power_throttle = throttle;
}
