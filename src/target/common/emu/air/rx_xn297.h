/*
 * The receiving end of XN297 frames sent through an nRF24L01: the nRF24L01
 * payload carries the XN297 address, the payload and its CRC, bit-reversed
 * and, in scrambled mode, XORed with the chip's fixed sequence.
 */
#ifndef EMU_RX_XN297_H
#define EMU_RX_XN297_H

#include "target/common/emu/air/receiver.h"

/* The payload of `f` when it is an XN297 frame for `addr` (`addr_len`
 * bytes, as the transmitter's set-up names it) in either mode, with its CRC
 * checked when `crc`: its length (at most `max` bytes stored), or -1. */
int RX_Xn297Decode(const struct rx_frame *f, const u8 *addr, int addr_len, int crc, u8 *payload, int max);

/* An answer as an XN297 sends it, from the byte after its address on (what
 * an nRF24L01 listening on that address takes in): `len` payload bytes
 * bit-reversed and, when `scrambled`, XORed with the sequence after an
 * `addr_len`-byte address. */
void RX_Xn297Encode(const u8 *payload, int len, int addr_len, int scrambled, u8 *out);

#endif
