/*
 * A register-level stand-in for the CC2500 on the emulated protocol bus:
 * each chip-select frame becomes one access (its first byte the address or
 * strobe), recorded with the clock time. Writes land in a register copy;
 * reads answer from it, the receive count and FIFO from packets queued for
 * reception, and the calibration registers from a per-channel pattern so
 * that a test can tell which channel's values were restored.
 */
#ifndef TESTS_FAKE_CC2500_H
#define TESTS_FAKE_CC2500_H

#include <deque>
#include <vector>
#include "common.h"
#include "config/model.h"
#include "config/tx.h"
#include "mixer.h"
#include "target/common/emu/headless.h"
#include "target/common/emu/spi.h"
#include "radio_board.h"

struct Cc2500Access {
    u32 ms;
    u8 cmd;
    std::vector<u8> data;
    bool is_read() const { return cmd & 0x80; }
    u8 reg() const { return cmd & 0x3F; }
    bool write_to(u8 r) const { return !is_read() && reg() == r && !data.empty(); }
};

struct Cc2500Packet {
    u32 ms;
    std::vector<u8> bytes;
    u8 channel;
};

struct FakeCc2500 {
    std::vector<Cc2500Access> log;
    u8 regs[0x40] = {};
    std::deque<std::vector<u8>> rx_queue;
    size_t rdptr = 0;
    size_t tx_count = 0;

    void reset() { *this = FakeCc2500(); }

    /* What calibration leaves in FSCAL3..1 (0x23..0x25) for a channel. */
    static u8 cal_value(u8 channel, u8 reg) { return (u8)(channel ^ (reg << 4)); }

    u8 read_value(u8 cmd)
    {
        u8 r = cmd & 0x3F;
        if (r == 0x3F) {
            if (rx_queue.empty())
                return 0;
            const auto &p = rx_queue.front();
            u8 v = rdptr < p.size() ? p[rdptr] : 0;
            if (++rdptr >= p.size()) {
                rx_queue.pop_front();
                rdptr = 0;
            }
            return v;
        }
        if ((cmd & 0x40) && r == 0x3B)
            return rx_queue.empty() ? 0 : (u8)(rx_queue.front().size() - rdptr);
        return regs[r];
    }

    u8 byte(int module, int pos, int sent)
    {
        if (module != CC2500)
            return 0;
        if (pos == 0) {
            log.push_back({CLOCK_getms(), (u8)sent, {}});
            if (sent == 0x33 && regs[0x0A] < 0xFF) {
                for (u8 r = 0x23; r <= 0x25; r++)
                    regs[r] = cal_value(regs[0x0A], r);
            }
            return 0;
        }
        Cc2500Access &a = log.back();
        if (a.is_read()) {
            /* A burst read of the configuration registers walks on. */
            u8 cmd = (a.cmd & 0x40) && a.reg() < 0x30 ? (u8)(a.cmd + a.data.size()) : a.cmd;
            u8 v = read_value(cmd);
            a.data.push_back(v);
            return v;
        }
        a.data.push_back((u8)sent);
        if (a.reg() == 0x3F) {
            if (pos == 1)
                tx_count++;
        } else if (pos == 1 || (a.cmd & 0x40)) {
            u8 r = (u8)(a.reg() + ((a.cmd & 0x40) ? pos - 1 : 0));
            if (r < 0x3F)
                regs[r] = (u8)sent;
        }
        return 0;
    }

    /* Every packet written to the transmit FIFO, with the channel register
     * at that moment. */
    std::vector<Cc2500Packet> packets(size_t from = 0) const
    {
        std::vector<Cc2500Packet> out;
        u8 ch = 0;
        for (size_t i = 0; i < log.size(); i++) {
            const auto &a = log[i];
            if (a.write_to(0x0A))
                ch = a.data[0];
            if (i >= from && !a.is_read() && a.reg() == 0x3F && !a.data.empty())
                out.push_back({a.ms, a.data, ch});
        }
        return out;
    }

    std::vector<Cc2500Access> writes_to(u8 reg, size_t from = 0) const
    {
        std::vector<Cc2500Access> out;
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
};

extern FakeCc2500 fake_cc2500;
static inline u8 fake_cc2500_reply(int module, int pos, int sent) { return fake_cc2500.byte(module, pos, sent); }

/* A fresh board for one case: the interrupt running on the virtual clock
 * without the ticks, default handset with a CC2500 module declared, a
 * default model with protocol `proto`, and the fake chip on the bus. */
static inline void cc2500_board_reset(enum Protocols proto)
{
    fake_cc2500.reset();
    radio_board_start(proto, CC2500, 1 << 10, fake_cc2500_reply);
}

/* Run the clock until `n` more packets went out (or `limit_ms` passed). */
static inline std::vector<Cc2500Packet> cc2500_send(size_t n, u32 limit_ms)
{
    size_t from = fake_cc2500.log.size();
    size_t target = fake_cc2500.tx_count + n;
    for (u32 ms = 0; ms < limit_ms && fake_cc2500.tx_count < target; ms++)
        HEADLESS_Step(1);
    return fake_cc2500.packets(from);
}

/* Each packet written to the transmit FIFO from log entry `from` on, with
 * every register as last written (or calibrated) before it went out. */
struct Cc2500Snapshot {
    u32 ms;
    std::vector<u8> bytes;
    u8 regs[0x3F];
};
static inline std::vector<Cc2500Snapshot> cc2500_snapshots(size_t from = 0)
{
    std::vector<Cc2500Snapshot> out;
    u8 regs[0x3F] = {};
    for (size_t i = 0; i < fake_cc2500.log.size(); i++) {
        const auto &a = fake_cc2500.log[i];
        if (a.is_read())
            continue;
        if (a.cmd == 0x33)
            for (u8 r = 0x23; r <= 0x25; r++)
                regs[r] = FakeCc2500::cal_value(regs[0x0A], r);
        if (a.data.empty())
            continue;
        if (a.reg() == 0x3F) {
            if (i >= from) {
                out.push_back({a.ms, a.data, {}});
                for (int r = 0; r < 0x3F; r++)
                    out.back().regs[r] = regs[r];
            }
            continue;
        }
        for (size_t k = 0; k < ((a.cmd & 0x40) ? a.data.size() : 1); k++)
            if (a.reg() + k < 0x3F)
                regs[a.reg() + k] = a.data[k];
    }
    return out;
}

#endif
