/*
 * The transmitter pages: the handset settings with the stick calibration,
 * the channel monitor and the range test.
 */
#ifndef PAGES_TX_PAGES_H
#define PAGES_TX_PAGES_H

#include "common.h"
#include "buttons.h"
#include "gui/gui.h"
#include "config/tx.h"
#include "protocol/protocols.h"

/* ---- Transmitter configuration and calibration ---- */

enum calibrateState {
    CALI_CENTER = 0,
    CALI_MAXMIN = 1,
    CALI_SUCCESS = 2,
    CALI_SUCCESSEXIT = 3,
    CALI_EXIT = 4,
};

struct tx_configure_page {
    u8 enable;
    u8 state;
    s8 selected;
    struct TouchCalibration touch[2];
    /* The calibration before it was started, restored when abandoned. */
    struct StickCalibration calibration[INP_HAS_CALIBRATION];
};

/* Rows of the settings list that can be in view at once. */
#define TXCFG_VISIBLE_ROWS 8
struct txconfig_obj {
    guiLabel_t title[TXCFG_VISIBLE_ROWS];
    guiLabel_t label[TXCFG_VISIBLE_ROWS];
    union {
        guiTextSelect_t select;
        guiButton_t button;
    } value[TXCFG_VISIBLE_ROWS];
    guiScrollable_t scrollable;
};

struct calibrate_obj {
    guiLabel_t msg;
};

/* ---- Channel monitor ---- */

enum monitor_type {
    MONITOR_MIXEROUTPUT = 0,
    MONITOR_RAWINPUT = 1,
    MONITOR_BUTTONTEST = 2,
};

#define CHANTEST_MAX_BARS (NUM_CHANNELS > MAX_PPM_IN_CHANNELS + NUM_INPUTS ? NUM_CHANNELS : MAX_PPM_IN_CHANNELS + NUM_INPUTS)

struct chantest_page {
    enum monitor_type type;
    u8 num_bars;
    u8 is_locked;
    s16 pctvalue[CHANTEST_MAX_BARS];
    buttonAction_t action;
};

struct chantest_obj {
    guiLabel_t dir;
    guiLabel_t name[CHANTEST_MAX_BARS];
    guiLabel_t value[CHANTEST_MAX_BARS];
    guiBarGraph_t bar[CHANTEST_MAX_BARS];
    guiScrollable_t scrollable;
};

/* ---- Range test ---- */

struct range_page {
    int testing;
    enum TxPower old_power;
};

struct range_obj {
    guiLabel_t label;
};

void PAGE_TxConfigureInit(int page);
void PAGE_CalibInit(int page);
void PAGE_ChantestInit(int page);
void PAGE_ChantestEvent();
void PAGE_ChantestExit();
void PAGE_RangeInit(int page);
void PAGE_RangeExit();
void RANGE_test(int start);

#endif
