/*
 * Small pieces the nRF24L01 protocols share: the XN297 packet limit, the
 * transmitter ID drawn from a seed and the model's fixed ID, channel
 * values, the stored format, the common stop, the power update and packet
 * sends, register set-ups (a link that only sends, the feature registers,
 * a link whose acknowledgements carry return data), the bind runs of a
 * nine-run cycle and the bind phase of receivers that bind at every start.
 */
#ifndef PROTOCOL_NRF24_COMMON_H
#define PROTOCOL_NRF24_COMMON_H

#include "common.h"
#include "config/model.h"
#include "mixer.h"
#include "music.h"
#include "protocol/interface.h"
#include "protocol/spi/drivers.h"

/* With the 5-byte address and the CRC a packet of `len` bytes fits the
 * nRF24L01 payload and the XN297 CRC table (address length - 3 + length
 * at most 27). */
static constexpr bool xn297_packet_fits(int len) { return 5 + len + 2 <= NRF24L01_MAX_PAYLOAD && 5 - 3 + len <= 27; }

/* The generator state after feeding the fixed ID (when set), lowest byte
 * first, and four more draws. */
static inline u32 nrf24_id_from_seed(u32 seed)
{
    u32 state = seed;
    if (Model.fixed_id)
        for (int i = 0; i < 4; i++)
            rand32_r(&state, (u8)(Model.fixed_id >> (8 * i)));
    for (int i = 0; i < 4; i++)
        rand32_r(&state, 0);
    return state;
}

/* Channel n limited to -10000..10000. */
static inline s32 nrf24_channel(int n)
{
    s32 c = Channels[n];
    return c > CHAN_MAX_VALUE ? CHAN_MAX_VALUE : c < CHAN_MIN_VALUE ? CHAN_MIN_VALUE : c;
}

/* The format stored in option `opt`; `fallback` for a stored value that
 * names none of the `count` formats. */
static inline u8 nrf24_stored_format(int opt, int count, u8 fallback)
{
    s16 f = Model.proto_opts[opt];
    return f >= 0 && f < count ? (u8)f : fallback;
}

/* Stop the timer and reset the chip: 1 when it answered, else -1. */
static inline const void *nrf24_stop()
{
    CLOCK_StopTimer();
    return PROTO_RESULT(NRF24L01_Reset() ? 1 : -1);
}

/* Dynamic payload lengths `dynpd` and features `feature` written after
 * the activation command that unlocks them. */
static inline void nrf24_write_features(u8 dynpd, u8 feature)
{
    NRF24L01_Activate(0x73);
    NRF24L01_WriteReg(NRF24L01_1C_DYNPD, dynpd);
    NRF24L01_WriteReg(NRF24L01_1D_FEATURE, feature);
}

/* The same, with the feature register read before and after the
 * activation. */
static inline void nrf24_read_write_features(u8 dynpd, u8 feature)
{
    NRF24L01_ReadReg(NRF24L01_1D_FEATURE);
    NRF24L01_Activate(0x73);
    NRF24L01_ReadReg(NRF24L01_1D_FEATURE);
    NRF24L01_WriteReg(NRF24L01_1C_DYNPD, dynpd);
    NRF24L01_WriteReg(NRF24L01_1D_FEATURE, feature);
}

/* Registers of a link with automatic acknowledgements that carry return
 * data: pipe 0 acknowledged, 5-byte address `addr` both ways, retransmit
 * setting `retr`, channel `ch`, rate `rate`, the model's power, dynamic
 * payload lengths and payloads in acknowledgements. */
static inline void nrf24_ack_payload_link(u8 retr, u8 ch, u8 rate, const u8 *addr)
{
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0E);
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x01);
    NRF24L01_WriteReg(NRF24L01_02_EN_RXADDR, 0x01);
    NRF24L01_WriteReg(NRF24L01_03_SETUP_AW, 0x03);
    NRF24L01_WriteReg(NRF24L01_04_SETUP_RETR, retr);
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, ch);
    NRF24L01_SetBitrate(rate);
    NRF24L01_SetPower(Model.tx_power);
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_WriteRegisterMulti(NRF24L01_0A_RX_ADDR_P0, addr, 5);
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, addr, 5);
    nrf24_read_write_features(0x01, 0x06);
}

/* Take over a power the model changed since `*tx_power` was set. */
static inline void nrf24_update_power(u8 *tx_power)
{
    if (*tx_power != Model.tx_power) {
        *tx_power = Model.tx_power;
        NRF24L01_SetPower(*tx_power);
    }
}

/* Registers of a link that only sends: no acknowledgements, pipe 0 on the
 * 5-byte address `addr` both ways with `len`-byte payloads, channel `ch`. */
static inline void nrf24_plain_link(const u8 *addr, u8 len, u8 ch)
{
    NRF24L01_WriteReg(NRF24L01_02_EN_RXADDR, 0x01);
    NRF24L01_WriteReg(NRF24L01_01_EN_AA, 0x00);
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, addr, 5);
    NRF24L01_WriteRegisterMulti(NRF24L01_0A_RX_ADDR_P0, addr, 5);
    NRF24L01_WriteReg(NRF24L01_11_RX_PW_P0, len);
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, ch);
}

/* Powered up with a 2-byte CRC and 5-byte addresses at rate `rate` and
 * the model's power, the interrupt flags cleared. */
static inline void nrf24_plain_power_up(u8 rate)
{
    NRF24L01_WriteReg(NRF24L01_00_CONFIG, 0x0E);
    NRF24L01_WriteReg(NRF24L01_03_SETUP_AW, 0x03);
    NRF24L01_SetBitrate(rate);
    NRF24L01_SetPower(Model.tx_power);
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
}

/* The next packets go to `addr` on channel `ch`. */
static inline void nrf24_tx_to(const u8 *addr, u8 ch)
{
    NRF24L01_WriteRegisterMulti(NRF24L01_10_TX_ADDR, addr, 5);
    NRF24L01_WriteReg(NRF24L01_05_RF_CH, ch);
}

/* Runs 1 to 5 of the nine-run cycle of receivers that take bind packets
 * between data packets: flush; while `*bind_left` bind packets remain,
 * address `bind_addr` on `bind_ch`, send `bind_packet` (`len` bytes; the
 * last one ends the bind report) and flush again; then refresh the power.
 * Returns true on the run that sent a bind packet. */
static inline bool nrf24_bind_steps(u8 step, int *bind_left, const u8 *bind_addr, u8 bind_ch, const u8 *bind_packet,
                                    u8 len)
{
    switch (step) {
    case 1:
        NRF24L01_FlushTx();
        return false;
    case 2:
        if (*bind_left > 0)
            nrf24_tx_to(bind_addr, bind_ch);
        return false;
    case 3:
        if (*bind_left <= 0)
            return false;
        if (--*bind_left == 0)
            PROTOCOL_SetBindState(0);
        NRF24L01_WritePayload(bind_packet, len);
        return true;
    case 4:
        if (*bind_left > 0)
            NRF24L01_FlushTx();
        return false;
    default:
        NRF24L01_SetPower(Model.tx_power);
        return false;
    }
}

/* One run of the bind phase of receivers that bind at every start: a bind
 * packet (`send(true)`) while `*bind_left` remain; after the last, `bound`
 * (when given) moves to the data link, the bind report ends and the bound
 * tone plays. True on that last run. */
static inline bool nrf24_bind_run(u16 *bind_left, void (*send)(bool bind), void (*bound)())
{
    if (*bind_left) {
        send(true);
        --*bind_left;
        return false;
    }
    if (bound)
        bound();
    PROTOCOL_SetBindState(0);
    MUSIC_Play(MUSIC_DONE_BINDING);
    return true;
}

/* Send a packet with the interrupt flags cleared and the transmit FIFO
 * flushed; then take over a power the model changed since. */
static inline void nrf24_send_packet(const u8 *packet, u8 len, u8 *tx_power)
{
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_FlushTx();
    NRF24L01_WritePayload(packet, len);
    nrf24_update_power(tx_power);
}

/* The same through the XN297 emulation. */
static inline void xn297_send_packet(const u8 *packet, u8 len, u8 *tx_power)
{
    NRF24L01_WriteReg(NRF24L01_07_STATUS, 0x70);
    NRF24L01_FlushTx();
    XN297_WritePayload(packet, len);
    nrf24_update_power(tx_power);
}

/* Channel i as a value 0..1000 around 500, `span` either side at full
 * scale; 500 for a channel beyond the model's channel count. */
static inline u32 nrf24_ch_value(int i, s32 span)
{
    if (i >= Model.num_channels)
        return 500;
    s32 v = Channels[i] * span / CHAN_MAX_VALUE + 500;
    return (u32)(v < 0 ? 0 : v > 1000 ? 1000 : v);
}

/* Eight values 0..1000 in the ten bytes several receivers share: the low
 * bytes, then bits 9-8 packed four channels a byte (channel 0 lowest);
 * then printed on the console, each line led by `prefix`. */
static inline void nrf24_pack_ch_data(const u32 *ch_data, u8 *payload, const char *prefix)
{
    payload[8] = payload[9] = 0;
    for (int i = 0; i < 8; i++) {
        payload[i] = (u8)ch_data[i];
        payload[8 + i / 4] |= (u8)(((ch_data[i] >> 8) & 3) << (2 * (i % 4)));
    }
    for (int i = 0; i < 8; i++)
        tfp_printf("%sch[%d]=%d,  payload[%d]=%d\n", prefix, i, (int)ch_data[i], i, payload[i]);
    tfp_printf("%spayload[8]=%d\n", prefix, payload[8]);
    tfp_printf("%spayload[9]=%d\n", prefix, payload[9]);
}

#endif
