/*
 * XN297 frames for the receivers of the emulated air: a transmitter that
 * drives an XN297 (emulated on its nRF24L01) sends the XN297 preamble as
 * the nRF24L01's address and the XN297 address, the whitened, bit-reversed
 * payload and the XN297 CRC inside the nRF24L01's payload. These undo
 * that, as an XN297 receiver hears it, and build the answers an XN297
 * sends back.
 *
 * `addr` is the XN297 address as the transmitter sets it (the array given
 * to the XN297 address call, its last byte first on the air), `addr_len`
 * 3..5 bytes. `flags`: RX_XN297_CRC when the XN297 CRC is on,
 * RX_XN297_PLAIN when the whitening is off. Interrupt context, no state.
 */
#ifndef EMU_RX_XN297_H
#define EMU_RX_XN297_H

#include "target/common/emu/air/receiver.h"

#define RX_XN297_CRC 1
#define RX_XN297_PLAIN 2

/* The payload of an XN297 frame heard on the nRF24L01 into `payload` (at
 * most `max` bytes): its length, or -1 when the frame is not an XN297
 * frame for `addr` (null: any address), its CRC fails or it is longer than
 * `max`. */
int RX_Xn297Decode(const struct rx_frame *f, const u8 *addr, int addr_len, int flags, u8 *payload, int max);

/* The XN297 address a frame was sent to (addr_len bytes into `addr`, in
 * the order the transmitter sets it): 1, or 0 when it is no XN297 frame. */
int RX_Xn297Address(const struct rx_frame *f, int addr_len, int flags, u8 *addr);

/* An answer from an XN297 with address `addr` as an nRF24L01 listening on
 * that (whitened) address receives it: the payload whitened and
 * bit-reversed, the CRC after it. Writes at most RX_MAX_PACKET bytes into
 * `out`; returns their count (0 when `len` does not fit). */
int RX_Xn297Encode(const u8 *addr, int addr_len, int flags, const u8 *payload, int len, u8 *out);

#endif
