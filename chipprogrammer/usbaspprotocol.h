// The requests that only the chip programmer sends to a board running the
// programmer firmware (programmer type 2): the target voltage and the
// USBasp ISP requests, with the probe's own arguments and time-outs.
//
// Every request is a vendor IN request to the device (type byte 0xC0); the
// data stage reads into the buffer named. The numbers of the USBasp requests
// follow the USBasp programmer protocol that the programmer firmware speaks;
// they overlap the board protocol's numbers, which mean something else under
// other programmer types.
//
// | request                | no. | value                    | index                    | data stage        | time-out | result used                         |
// |------------------------|-----|--------------------------|--------------------------|-------------------|----------|-------------------------------------|
// | FUNC_GET_VOLTAGE       |  36 | 0                        | 0                        | in, 1: tenths of V | 500 ms  | exactly 1 byte: the target supply   |
// | FUNC_SET_ISP_SPEED     |  34 | ISP clock step 1 to 7    | 0                        | in, 1: scratch    | 500 ms   | ignored                             |
// | USBASP_FUNC_CONNECT    |   1 | 0                        | 0                        | in, 1: scratch    | 500 ms   | ignored                             |
// | USBASP_FUNC_ENABLEPROG |   5 | 0                        | 0                        | in, 1             | 500 ms   | exactly 1 byte of 0: programming on |
// | USBASP_FUNC_TRANSMIT   |   3 | cmd[1] x 256 + cmd[0]    | cmd[3] x 256 + cmd[2]    | in, 4: zeroed     | 5000 ms  | 4 bytes: the fourth is the answer   |
// | USBASP_FUNC_DISCONNECT |   2 | 0                        | 0                        | in, 1: scratch    | 500 ms   | ignored                             |
//
// Declared with them and never sent: USBASP_FUNC_READFLASH, _WRITEFLASH,
// _READEEPROM, _WRITEEEPROM, _SETLONGADDRESS and FUNC_GET_ISP_SPEED; avrdude
// does the programming itself.
#pragma once

#include "board/boardprotocol.h"

namespace usbasp {

inline constexpr int FUNC_GET_VOLTAGE = 36;
using board::FUNC_GET_ISP_SPEED;
using board::FUNC_SET_ISP_SPEED;

inline constexpr int USBASP_FUNC_CONNECT = 1;
inline constexpr int USBASP_FUNC_DISCONNECT = 2;
inline constexpr int USBASP_FUNC_TRANSMIT = 3;
inline constexpr int USBASP_FUNC_READFLASH = 4;
inline constexpr int USBASP_FUNC_ENABLEPROG = 5;
inline constexpr int USBASP_FUNC_WRITEFLASH = 6;
inline constexpr int USBASP_FUNC_READEEPROM = 7;
inline constexpr int USBASP_FUNC_WRITEEEPROM = 8;
inline constexpr int USBASP_FUNC_SETLONGADDRESS = 9;

// Time-outs and waits of the chip programmer, in milliseconds. The probe
// runs every second on the GUI thread, so its requests give up early; the
// four-byte transmit and every other board request keep the board
// protocol's time-out.
inline constexpr int kProbeTimeoutMs = 500;
inline constexpr int kTransmitTimeoutMs = board::kTransferTimeoutMs;
inline constexpr int kProbeIntervalMs = 1000;
// How long a board needs to restart into its bootloader and reappear.
inline constexpr int kBootloaderRestartWaitMs = 3000;

// The ISP command that reads signature byte `address` (0 to 2).
inline constexpr std::uint8_t ISP_READ_SIGNATURE = 0x30;

}  // namespace usbasp
