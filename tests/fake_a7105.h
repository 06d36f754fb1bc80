/*
 * A register-level stand-in for the A7105 on the emulated protocol bus:
 * each chip-select frame becomes one access (its first byte the register
 * or strobe), recorded with the clock time. Reads answer from the register
 * copy, the calibration and mode registers as a case sets them, and the
 * FIFO from packets queued for reception.
 */
#ifndef TESTS_FAKE_A7105_H
#define TESTS_FAKE_A7105_H

#include <deque>
#include <vector>
#include "common.h"
#include "config/model.h"
#include "config/tx.h"
#include "mixer.h"
#include "target/common/emu/headless.h"
#include "target/common/emu/spi.h"
#include "radio_board.h"

struct A7105Access {
    u32 ms;
    u8 cmd;
    std::vector<u8> data;
    bool read() const { return cmd < 0x80 && (cmd & 0x40); }
    bool write_to(u8 reg) const { return cmd == reg && !data.empty(); }
};

struct A7105Packet {
    u32 ms;
    std::vector<u8> bytes;
    u8 channel;
};

struct FakeA7105 {
    std::vector<A7105Access> log;
    u8 regs[0x40] = {};
    std::deque<std::vector<u8>> rx_queue;
    /* The mode register while a packet waits, and while none does. */
    u8 mode_ready = 0x00;
    u8 mode_empty = 0x01;
    /* Register 0x02 never clears: the calibration times out. */
    bool calc_stuck = false;
    size_t rdptr = 0;
    bool consumed = false;
    size_t tx_count = 0;

    void reset() { *this = FakeA7105(); }

    /* A packet read from stays until the receiver is re-armed or the next
     * packet is written. */
    void strobe(u8 cmd)
    {
        if (cmd == 0xF0)
            rdptr = 0;
        if ((cmd == 0xC0 || cmd == 0xE0) && consumed && !rx_queue.empty()) {
            rx_queue.pop_front();
            consumed = false;
        }
    }

    u8 read_value(u8 reg)
    {
        switch (reg) {
        case 0x00: return rx_queue.empty() ? mode_empty : mode_ready;
        case 0x02: return calc_stuck ? regs[0x02] : 0;
        case 0x05: {
            if (rx_queue.empty())
                return 0;
            consumed = true;
            const auto &p = rx_queue.front();
            return rdptr < p.size() ? p[rdptr++] : 0;
        }
        case 0x10: return 0x9E;
        case 0x22:
        case 0x25: return 0;
        default: return regs[reg];
        }
    }

    u8 byte(int module, int pos, int sent)
    {
        if (module != 1)
            return 0;
        if (pos == 0) {
            log.push_back({CLOCK_getms(), (u8)sent, {}});
            tx_count += sent == 0xE0;
            if (sent >= 0x80)
                strobe((u8)sent);
            return 0;
        }
        A7105Access &a = log.back();
        if (a.read()) {
            u8 v = read_value(a.cmd & 0x3F);
            a.data.push_back(v);
            return v;
        }
        a.data.push_back((u8)sent);
        if (pos == 1 && a.cmd < 0x40)
            regs[a.cmd] = (u8)sent;
        return 0;
    }

    /* Every packet written to the FIFO with the channel it went out on. */
    std::vector<A7105Packet> packets(size_t from = 0) const
    {
        std::vector<A7105Packet> out;
        for (size_t i = from; i < log.size(); i++) {
            const auto &a = log[i];
            if (a.cmd != 0xE0 || a.data.size() < 2)
                continue;
            u8 ch = i + 1 < log.size() && log[i + 1].write_to(0x0F) ? log[i + 1].data[0] : 0xFF;
            out.push_back({a.ms, std::vector<u8>(a.data.begin() + 1, a.data.end()), ch});
        }
        return out;
    }

    std::vector<A7105Access> writes_to(u8 reg, size_t from = 0) const
    {
        std::vector<A7105Access> out;
        for (size_t i = from; i < log.size(); i++)
            if (log[i].write_to(reg))
                out.push_back(log[i]);
        return out;
    }

    size_t count(u8 cmd, size_t from = 0) const
    {
        size_t n = 0;
        for (size_t i = from; i < log.size(); i++)
            n += log[i].cmd == cmd;
        return n;
    }

    /* The A7105 ID last written. */
    u32 id() const
    {
        auto w = writes_to(0x06);
        if (w.empty() || w.back().data.size() < 4)
            return 0;
        const auto &d = w.back().data;
        return (u32)d[0] << 24 | (u32)d[1] << 16 | (u32)d[2] << 8 | d[3];
    }
};

extern FakeA7105 fake_a7105;
static inline u8 fake_a7105_reply(int module, int pos, int sent) { return fake_a7105.byte(module, pos, sent); }

/* A fresh board for one case: the interrupt running on the virtual clock
 * without the ticks, default handset with an A7105 module declared, a
 * default model with protocol `proto`, and the fake chip on the bus. */
static inline void a7105_board_reset(enum Protocols proto)
{
    fake_a7105.reset();
    radio_board_start(proto, A7105, 1 << 8, fake_a7105_reply);
}

/* Run the clock until `n` more packets went out (or `limit_ms` passed). */
static inline std::vector<A7105Packet> a7105_send(size_t n, u32 limit_ms)
{
    size_t from = fake_a7105.log.size();
    size_t target = fake_a7105.tx_count + n;
    for (u32 ms = 0; ms < limit_ms && fake_a7105.tx_count < target; ms++)
        HEADLESS_Step(1);
    /* The channel write follows the packet in the same step. */
    return fake_a7105.packets(from);
}

#endif
