/*
 * The window board's mixer panel: a window of its own that shows, live,
 * how the chosen channel's value comes about (MIXER_Explain: each rule,
 * then the limit stages).
 *
 * It refreshes on a toolkit timeout while shown, so like all toolkit work
 * it runs on the main thread outside the idle wait, with the interrupt
 * freezing it as usual: the mixer's inputs are never half-written.
 */
#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>
#include "common.h"
#include "mixer_explain.h"
#include "target/common/emu/emu.h"

#define REFRESH_S 0.2

static struct {
    Fl_Window *win;
    Fl_Choice *channel;
    Fl_Text_Display *view;
    Fl_Text_Buffer *text;
    char shown[MIXER_EXPLAIN_SIZE];
} mw;

static void refresh(void *)
{
    if (!mw.win || !mw.win->shown())
        return;
    char now[MIXER_EXPLAIN_SIZE];
    MIXER_Explain(mw.channel->value(), now, sizeof(now));
    if (strcmp(now, mw.shown) != 0) {
        strlcpy(mw.shown, now, sizeof(mw.shown));
        mw.text->text(now);
    }
    Fl::repeat_timeout(REFRESH_S, refresh);
}

static void chosen(Fl_Widget *, void *)
{
    mw.shown[0] = 0;
}

static void closed(Fl_Widget *, void *)
{
    Fl::remove_timeout(refresh);
    mw.win->hide();
}

static void build()
{
    mw.win = new Fl_Window(820, 300, "Mixer");
    mw.channel = new Fl_Choice(70, 8, 90, 24, "Channel");
    for (int c = 1; c <= NUM_OUT_CHANNELS; c++) {
        char name[8];
        snprintf(name, sizeof(name), "Ch%d", c);
        mw.channel->add(name);
    }
    mw.channel->value(0);
    mw.channel->callback(chosen);
    mw.text = new Fl_Text_Buffer();
    mw.view = new Fl_Text_Display(8, 40, 804, 252);
    mw.view->buffer(mw.text);
    mw.view->textfont(FL_COURIER);
    mw.view->textsize(11);
    mw.win->resizable(mw.view);
    mw.win->end();
    mw.win->callback(closed);
}

void EMU_MixerWindowToggle()
{
    if (!mw.win)
        build();
    if (mw.win->shown()) {
        closed(mw.win, nullptr);
        return;
    }
    mw.shown[0] = 0;
    mw.win->show();
    Fl::add_timeout(0, refresh);
}
