/*
 * A register-level stand-in for the CYRF6936 on the emulated protocol bus:
 * it turns each chip-select frame into a register access (address byte
 * first), records them with the clock time,
 * and answers reads: factory ID, per-channel noise, transmit status and
 * packets queued for reception.
 */
#ifndef TESTS_FAKE_CYRF_H
#define TESTS_FAKE_CYRF_H

#include <array>
#include <deque>
#include <vector>
#include "common.h"
#include "config/model.h"
#include "config/tx.h"
#include "mixer.h"
#include "target/common/emu/headless.h"
#include "target/common/emu/spi.h"
#include "radio_board.h"

struct CyrfAccess {
    u32 ms;
    u8 reg;
    bool write;
    std::vector<u8> data;
};

struct FakeCyrf {
    std::vector<CyrfAccess> log;
    u8 regs[0x40] = {};
    std::array<u8, 6> mfg = {0x13, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    /* Noise level per RF channel; the quietest ones are chosen for hopping. */
    std::array<u8, 80> rssi{};
    u8 tx_irq_status = 0x02;
    std::deque<std::array<u8, 16>> rx_queue;
    /* What the receive count register says when a packet waits (-1: 16). */
    int rx_count = -1;
    /* What the receive length register says when a packet waits (-1: the
     * register as written). */
    int rx_length = -1;
    /* The receive interrupt status while a packet waits. */
    u8 rx_irq_ready = 0x02;

    void reset()
    {
        *this = FakeCyrf();
        rssi.fill(20);
    }

    u8 read_value(u8 reg, int idx)
    {
        switch (reg) {
        case 0x04: return tx_irq_status;
        case 0x07: return rx_queue.empty() ? 0x00 : rx_irq_ready;
        case 0x0A: return !rx_queue.empty() && rx_length >= 0 ? (u8)rx_length : regs[reg];
        case 0x09: return rx_queue.empty() ? 0 : rx_count >= 0 ? (u8)rx_count : 16;
        case 0x13: return regs[0x00] < 80 ? rssi[regs[0x00]] : 31;
        case 0x21: {
            if (rx_queue.empty())
                return 0;
            u8 b = rx_queue.front()[idx];
            if (idx == 15)
                rx_queue.pop_front();
            return b;
        }
        case 0x25: return mfg[idx];
        case 0x02:
        case 0x05: return 0;
        default: return regs[reg];
        }
    }

    u8 byte(int module, int pos, int sent)
    {
        if (module != 0 || sent < 0)
            return 0;
        if (pos == 0) {
            log.push_back({CLOCK_getms(), (u8)(sent & 0x7F), (sent & 0x80) != 0, {}});
            return 0;
        }
        CyrfAccess &a = log.back();
        int idx = pos - 1;
        if (a.write) {
            a.data.push_back((u8)sent);
            if (idx == 0)
                regs[a.reg] = (u8)sent;
            return 0;
        }
        u8 v = read_value(a.reg, idx);
        a.data.push_back(v);
        return v;
    }

    /* Every packet handed to the transmit buffer, in order. */
    std::vector<CyrfAccess> packets() const
    {
        std::vector<CyrfAccess> out;
        for (const auto &a : log)
            if (a.write && a.reg == 0x20)
                out.push_back(a);
        return out;
    }

    std::vector<CyrfAccess> writes_to(u8 reg) const
    {
        std::vector<CyrfAccess> out;
        for (const auto &a : log)
            if (a.write && a.reg == reg)
                out.push_back(a);
        return out;
    }
};

extern FakeCyrf fake_cyrf;
static inline u8 fake_cyrf_reply(int module, int pos, int sent) { return fake_cyrf.byte(module, pos, sent); }

/* A fresh board for one case: the interrupt running on the virtual clock
 * without the mixer tick, default handset with its CYRF6936, a default
 * model, and the fake chip on the bus with three quiet channels (10, 30,
 * 50). */
static inline void radio_board_reset()
{
    fake_cyrf.reset();
    fake_cyrf.rssi[10] = 1;
    fake_cyrf.rssi[30] = 2;
    fake_cyrf.rssi[50] = 3;
    radio_board_start(PROTOCOL_NONE, CYRF6936, 0, fake_cyrf_reply);
}

/* A packet handed to the chip, with the RF channel tuned at that moment. */
struct CyrfSent {
    u32 ms;
    u8 channel;
    std::vector<u8> b;
};

/* Run the clock until `n` more packets went out (or `limit_ms` passed). */
static inline std::vector<CyrfSent> cyrf_send(size_t n, int limit_ms)
{
    std::vector<CyrfSent> out;
    size_t seen = fake_cyrf.log.size();
    u8 channel = fake_cyrf.regs[0x00];
    for (int ms = 0; ms < limit_ms && out.size() < n; ms++) {
        HEADLESS_Step(1);
        for (; seen < fake_cyrf.log.size(); seen++) {
            const CyrfAccess &a = fake_cyrf.log[seen];
            if (a.write && a.reg == 0x00)
                channel = a.data[0];
            if (a.write && a.reg == 0x20)
                out.push_back({a.ms, channel, a.data});
        }
    }
    return out;
}

#endif
