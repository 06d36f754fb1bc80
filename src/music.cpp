/*
 * Tunes: each is a section of media/sound.ini, read afresh on every play
 * so that the user can edit the file without restarting.
 *
 * A play stops the sound output first, fills the note list, and hands the
 * first note to the sound driver; the driver's next-note callback then
 * walks the list on the audio side, without the main loop.
 *
 * Some protocols ask for a tune from the 1 ms interrupt. There a file read
 * or an audio restart is not allowed, so the request is only recorded and
 * the main loop plays it on its next pass (MUSIC_PlayPending).
 */
#include "music.h"

#include <cstdlib>
#include <strings.h>
#include "config/ini.h"
#include "config/tx.h"

#define SOUND_FILE "media/sound.ini"
#define MAX_NOTES 100
#define MAX_BEEPS (MAX_NOTES / 2)
#define NOTE_REST 0

struct NoteMap {
    char str[4];
    u16 note;
};

/* Entry i >= 1 is the nearest whole number to 440 * 2^((i - 13) / 12) Hz;
 * "x" marks a sharp. */
static constexpr struct NoteMap note_map[] = {
    {"xx", 0},     {"a", 220},    {"ax", 233},   {"b", 247},    {"c0", 262},   {"cx0", 277},
    {"d0", 294},   {"dx0", 311},  {"e0", 330},   {"f0", 349},   {"fx0", 370},  {"g0", 392},
    {"gx0", 415},  {"a0", 440},   {"ax0", 466},  {"b0", 494},   {"c1", 523},   {"cx1", 554},
    {"d1", 587},   {"dx1", 622},  {"e1", 659},   {"f1", 698},   {"fx1", 740},  {"g1", 784},
    {"gx1", 831},  {"a1", 880},   {"ax1", 932},  {"b1", 988},   {"c2", 1047},  {"cx2", 1109},
    {"d2", 1175},  {"dx2", 1245}, {"e2", 1319},  {"f2", 1397},  {"fx2", 1480}, {"g2", 1568},
    {"gx2", 1661}, {"a2", 1760},  {"ax2", 1865}, {"b2", 1976},  {"c3", 2093},  {"cx3", 2217},
    {"d3", 2349},  {"dx3", 2489}, {"e3", 2637},  {"f3", 2794},  {"fx3", 2960}, {"g3", 3136},
    {"gx3", 3322}, {"a3", 3520},  {"ax3", 3729}, {"b3", 3951},  {"c4", 4186},  {"cx4", 4435},
    {"d4", 4699},  {"dx4", 4978}, {"e4", 5274},  {"f4", 5588},  {"fx4", 5920}, {"g4", 6272},
    {"gx4", 6645}, {"a4", 7040},  {"ax4", 7459}, {"b4", 7902},
};
static_assert(sizeof(note_map) / sizeof(note_map[0]) == 64, "note table has 64 entries");

static const char *const sections[MUSIC_TOTAL] = {
    "startup",      "shutdown",     "volume",       "alarm1",       "alarm2",
    "alarm3",       "alarm4",       "batt_alarm",   "done_binding", "timer_warning",
    "key_pressing", "saving",       "max_len",      "telem_alarm1", "telem_alarm2",
    "telem_alarm3", "telem_alarm4", "telem_alarm5", "telem_alarm6",
};

static struct {
    u8 note;
    u8 duration; /* 10 ms units */
} Notes[MAX_NOTES];
static u8 num_notes;
static u8 next_note;
static u8 Volume;

/* A request made in interrupt context, waiting for the main loop:
 * 0 = none; otherwise kind in bits 56-63 and the arguments below. */
static u64 pending;
enum { PENDING_PLAY = 1, PENDING_BEEP = 2 };

static u8 base_volume()
{
    unsigned v = Transmitter.volume * 10u;
    return v > 100 ? 100 : (u8)v;
}

/* Index of a note name (any letter case), or -1. */
static int find_note(const char *name)
{
    for (unsigned i = 0; i < sizeof(note_map) / sizeof(note_map[0]); i++)
        if (strcasecmp(name, note_map[i].str) == 0)
            return (int)i;
    return -1;
}

static u16 next_note_cb()
{
    if (next_note >= num_notes)
        return 0;
    SOUND_SetFrequency(note_map[Notes[next_note].note].note, Volume);
    u16 msec = Notes[next_note].duration * 10;
    next_note++;
    return msec;
}

static void start_tune()
{
    if (!num_notes)
        return;
    SOUND_SetFrequency(note_map[Notes[0].note].note, Volume);
    SOUND_Start(Notes[0].duration * 10, next_note_cb);
}

static int ini_handler(void *user, const char *section, const char *name, const char *value)
{
    if (strcasecmp(section, (const char *)user) != 0)
        return 1;
    if (strcasecmp(name, "volume") == 0) {
        unsigned v = (u8)atoi(value);
        if (v > 100)
            v = 100;
        v = Transmitter.volume * v / 10;
        Volume = v > 100 ? 100 : (u8)v;
    }
    int idx = find_note(name);
    if (idx >= 0 && num_notes < MAX_NOTES) {
        Notes[num_notes].note = (u8)idx;
        Notes[num_notes].duration = (u8)(atoi(value) / 10);
        num_notes++;
    }
    return 1;
}

static void play_now(enum Music music)
{
    SOUND_Stop();
    num_notes = 0;
    next_note = 1;
    Volume = base_volume();
    if (CONFIG_IniParse(SOUND_FILE, ini_handler, (void *)sections[music])) {
        tfp_printf("ERROR: Could not read %s\n", SOUND_FILE);
        return;
    }
    start_tune();
}

static void beep_now(int note, u16 duration, u16 interval, u8 count)
{
    SOUND_Stop();
    next_note = 1;
    Volume = base_volume();
    if (count == 0)
        return;
    if (count > MAX_BEEPS)
        count = MAX_BEEPS;
    /* Durations beyond one byte of 10 ms steps are held at the longest. */
    u8 on = duration / 10 > 255 ? 255 : (u8)(duration / 10);
    u8 off = interval / 10 > 255 ? 255 : (u8)(interval / 10);
    num_notes = 0;
    for (u8 i = 0; i < count; i++) {
        Notes[num_notes++] = {(u8)note, on};
        /* A pause of no length would end the tune after the first beep. */
        if (off)
            Notes[num_notes++] = {NOTE_REST, off};
    }
    start_tune();
}

static void set_pending(u64 request)
{
    __atomic_store_n(&pending, request, __ATOMIC_SEQ_CST);
}

void MUSIC_Play(enum Music music)
{
    if ((unsigned)music >= MUSIC_TOTAL)
        return;
    if (CLOCK_InInterrupt()) {
        set_pending(((u64)PENDING_PLAY << 56) | (u64)music);
        return;
    }
    play_now(music);
}

void MUSIC_Beep(const char *note, u16 duration, u16 interval, u8 count)
{
    int idx = find_note(note);
    if (idx < 0)
        idx = NOTE_REST;
    if (CLOCK_InInterrupt()) {
        set_pending(((u64)PENDING_BEEP << 56) | ((u64)idx << 48) | ((u64)count << 32) | ((u64)duration << 16) |
                    interval);
        return;
    }
    beep_now(idx, duration, interval, count);
}

void MUSIC_PlayPending()
{
    u64 request = __atomic_exchange_n(&pending, (u64)0, __ATOMIC_SEQ_CST);
    switch (request >> 56) {
    case PENDING_PLAY:
        play_now((enum Music)(request & 0xFF));
        break;
    case PENDING_BEEP:
        beep_now((request >> 48) & 0xFF, (request >> 16) & 0xFFFF, request & 0xFFFF, (request >> 32) & 0xFF);
        break;
    default:
        break;
    }
}
