/*
 * A register-level stand-in for the nRF24L01 on the emulated protocol bus:
 * each chip-select frame becomes one access (its first byte the command),
 * recorded with the clock time and the RF channel tuned at that moment.
 * Register writes update a register copy; reads answer from it, with the
 * status register as a case sets it (by default "data sent", and bit 7
 * clear so the chip counts as an nRF24L01, not a BK2421).
 */
#ifndef TESTS_FAKE_NRF24_H
#define TESTS_FAKE_NRF24_H

#include <vector>
#include "common.h"
#include "config/model.h"
#include "config/tx.h"
#include "mixer.h"
#include "target/common/emu/headless.h"
#include "target/common/emu/spi.h"
#include "radio_board.h"

struct NrfAccess {
    u32 ms;
    u8 cmd;
    std::vector<u8> data;
    u8 channel; /* RF_CH when the frame went out */
    bool write_to(u8 reg) const { return cmd == (0x20 | reg); }
    bool payload() const { return cmd == 0xA0; }
};

struct FakeNrf24 {
    std::vector<NrfAccess> log;
    u8 regs[0x20] = {};
    u8 multi[0x20][5] = {};
    u8 status = 0x20;
    /* A payload waiting in the receive queue (as the chip holds it): while
     * set, STATUS also shows RX_DR; one payload read takes it away. */
    std::vector<u8> rx;
    /* What the dynamic payload width command answers (-1: the size of
     * `rx`). */
    int pl_wid = -1;
    /* Answer as the emulator's own bus does (every read is the byte sent,
     * so STATUS reads 0xFF), still keeping the log. */
    bool echo = false;

    void reset() { *this = FakeNrf24(); }

    u8 byte(int module, int pos, int sent)
    {
        if (echo)
            return echo_byte(module, pos, sent);
        if (module != NRF24L01 || sent < 0)
            return 0;
        if (pos == 0) {
            if (!log.empty() && log.back().cmd == 0x61)
                rx.clear();
            log.push_back({CLOCK_getms(), (u8)sent, {}, regs[0x05]});
            return rx_status();
        }
        NrfAccess &a = log.back();
        int idx = pos - 1;
        if (a.cmd >= 0x20 && a.cmd < 0x40) {
            u8 reg = a.cmd & 0x1F;
            a.data.push_back((u8)sent);
            if (idx == 0)
                regs[reg] = (u8)sent;
            if (idx < 5)
                multi[reg][idx] = (u8)sent;
            return 0;
        }
        if (a.cmd < 0x20) {
            u8 v = a.cmd == 0x07 ? rx_status() : idx == 0 ? regs[a.cmd] : multi[a.cmd][idx < 5 ? idx : 4];
            a.data.push_back(v);
            return v;
        }
        if (a.cmd == 0x60) {
            u8 v = pl_wid >= 0 ? (u8)pl_wid : (u8)rx.size();
            a.data.push_back(v);
            return v;
        }
        if (a.cmd == 0x61) {
            u8 v = idx < (int)rx.size() ? rx[idx] : 0;
            a.data.push_back(v);
            return v;
        }
        a.data.push_back((u8)sent);
        return 0;
    }
    u8 rx_status() const { return (u8)(status | (rx.empty() ? 0 : 0x40)); }
    u8 echo_byte(int module, int pos, int sent)
    {
        if (module != NRF24L01 || sent < 0)
            return sent < 0 ? 0 : (u8)sent;
        if (pos == 0)
            log.push_back({CLOCK_getms(), (u8)sent, {}, regs[0x05]});
        else
            log.back().data.push_back((u8)sent);
        if (pos == 1 && log.back().cmd >= 0x20 && log.back().cmd < 0x40)
            regs[log.back().cmd & 0x1F] = (u8)sent;
        return (u8)sent;
    }

    /* Every payload handed to the chip, in order, from log entry `from`. */
    std::vector<NrfAccess> packets(size_t from = 0) const
    {
        std::vector<NrfAccess> out;
        for (size_t i = from; i < log.size(); i++)
            if (log[i].payload())
                out.push_back(log[i]);
        return out;
    }
    std::vector<NrfAccess> writes_to(u8 reg, size_t from = 0) const
    {
        std::vector<NrfAccess> out;
        for (size_t i = from; i < log.size(); i++)
            if (log[i].write_to(reg))
                out.push_back(log[i]);
        return out;
    }
    /* Every frame with command byte `cmd`, from log entry `from`. */
    std::vector<NrfAccess> commands(u8 cmd, size_t from = 0) const
    {
        std::vector<NrfAccess> out;
        for (size_t i = from; i < log.size(); i++)
            if (log[i].cmd == cmd)
                out.push_back(log[i]);
        return out;
    }
    /* The last value written to a register before log entry `upto`. */
    std::vector<u8> last_write(u8 reg, size_t upto) const
    {
        for (size_t i = upto; i-- > 0;)
            if (log[i].write_to(reg))
                return log[i].data;
        return {};
    }
};

extern FakeNrf24 fake_nrf24;
static inline u8 fake_nrf24_reply(int module, int pos, int sent) { return fake_nrf24.byte(module, pos, sent); }

/* A fresh board for one case: the interrupt running on the virtual clock
 * without the ticks, default handset with an nRF24L01 module declared, a
 * default model with protocol `proto`, and the fake chip on the bus. */
static inline void nrf24_board_reset(enum Protocols proto)
{
    fake_nrf24.reset();
    radio_board_start(proto, NRF24L01, 1 << 9, fake_nrf24_reply);
}

/* Run the clock until `n` more payloads went out (or `limit_ms` passed). */
static inline std::vector<NrfAccess> nrf24_send(size_t n, u32 limit_ms)
{
    size_t from = fake_nrf24.log.size();
    size_t seen = from, count = 0;
    for (u32 ms = 0; ms < limit_ms && count < n; ms++) {
        HEADLESS_Step(1);
        for (; seen < fake_nrf24.log.size(); seen++)
            count += fake_nrf24.log[seen].payload();
    }
    return fake_nrf24.packets(from);
}

/* A payload with its place in the log, to look up the registers it went
 * out with. */
struct NrfSent {
    size_t at;
    NrfAccess a;
};

/* As nrf24_send, each payload with its place in the log. */
static inline std::vector<NrfSent> nrf24_run(size_t n, u32 limit_ms)
{
    size_t from = fake_nrf24.log.size();
    nrf24_send(n, limit_ms);
    std::vector<NrfSent> out;
    for (size_t i = from; i < fake_nrf24.log.size(); i++)
        if (fake_nrf24.log[i].payload())
            out.push_back({i, fake_nrf24.log[i]});
    return out;
}

/* Change the model's power and run to the next payload. The chip must get
 * the new power once, in the frame right after that payload: then the
 * RF_SETUP value written, else -1. */
static inline int nrf24_power_after_next_packet(enum TxPower power, u32 limit_ms)
{
    Model.tx_power = power;
    size_t from = fake_nrf24.log.size();
    auto pk = nrf24_run(1, limit_ms);
    HEADLESS_Step(1);
    auto rf = fake_nrf24.writes_to(0x06, from);
    if (pk.size() != 1 || rf.size() != 1 || !fake_nrf24.log[pk[0].at + 1].write_to(0x06))
        return -1;
    return rf[0].data[0];
}

/* Channel i of the 10-byte frame several receivers share: its low byte,
 * and bits 9-8 four channels a byte from byte 8. */
template <typename T> unsigned nrf24_frame_value(const std::vector<T> &d, int i)
{
    return (unsigned)(d[i] | ((d[8 + i / 4] >> (2 * (i % 4))) & 3) << 8);
}

#endif
