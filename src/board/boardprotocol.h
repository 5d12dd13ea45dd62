// The Korvalis board's USB vendor protocol.
//
// Every request is a vendor control transfer to the device as a whole on the
// default endpoint. Which requests a board understands depends on the
// firmware it runs; every firmware answers FUNC_TYPE with its programmer
// type, and that type fixes what every other request number means.
//
// Index is 0 and the time-out is kTransferTimeoutMs in every request below.
//
// | request                 | no. | type | value                       | data stage                  | result relied on              |
// |-------------------------|-----|------|-----------------------------|-----------------------------|-------------------------------|
// | any firmware            |     |      |                             |                             |                               |
// | FUNC_TYPE               | 254 | 0xC0 | 0                           | in, 1: programmer type      | 1 valid, 0 plain USBasp, <0 unreachable |
// | bootloader (type 1)     |     |      |                             |                             |                               |
// | FUNC_LEAVE_BOOT         |   1 | 0xC0 | 0                           | none                        | not examined; board restarts  |
// | FUNC_WRITE_PAGE         |   2 | 0x40 | page number x page size     | out, one page of the image  | = page size                   |
// | FUNC_GET_PAGESIZE       |   3 | 0xC0 | 0                           | in, 2: size, high byte first | 2                            |
// | FUNC_WRITE_EEP          |   4 | 0xC0 | data x 256 + address        | none                        | 0: the byte was taken         |
// | FUNC_GET_CONTROLLER     |   5 | 0xC0 | 0                           | in, 1: controller byte      | 1                             |
// | FUNC_GET_MCUCSR         |   6 |      |                             |                             | declared, never sent          |
// | application (type >= 2) |     |      |                             |                             |                               |
// | FUNC_START_BOOTLOADER   |  30 | 0xC0 | 0                           | none                        | not examined; board restarts  |
// | USBasp mode (type 2)    |     |      |                             |                             |                               |
// | FUNC_SET_DEBUGPORT_MODE |  31 | 0x40 | 0                           | out, 7: debug-port block    | 7                             |
// | FUNC_READ_DEBUGPORT     |  32 | 0xC0 | 0                           | in, up to 100 received bytes | count, 0 to 100              |
// | FUNC_SET_ISP_SPEED      |  34 | 0xC0 | ISP clock step              | none                        | 0: step set                   |
// | FUNC_GET_ISP_SPEED      |  35 |      |                             |                             | declared, never sent          |
// | I2C adapter (type 3)    |     |      |                             |                             |                               |
// | FUNC_I2C_READ_SAMPLES   |   1 | 0xC0 | 0                           | in, up to 254 samples       | count; 254 = ask again at once |
// | bit-banging (type 4)    |     |      |                             |                             |                               |
// | FUNC_SET_PORT_BITS      |   1 | 0xC0 | output bits                 | none                        | not examined                  |
//
// After FUNC_START_BOOTLOADER or FUNC_LEAVE_BOOT the board leaves the bus and
// comes back as a new device with the other programmer type; it has to be
// found again by a new scan.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "libusb.h"

namespace board {

// Device identity.
inline constexpr std::uint16_t BOARD_VENDOR_ID = 0x16C0;
inline constexpr std::uint16_t BOARD_PRODUCT_ID = 0x05DC;
inline constexpr std::uint16_t AVRISPMKII_VENDOR_ID = 0x03EB;
inline constexpr std::uint16_t AVRISPMKII_PRODUCT_ID = 0x2104;

// Request-type bytes: vendor request to the device, with direction.
inline constexpr int REQUEST_TYPE_IN = libusb::USB_TYPE_VENDOR | libusb::USB_RECIP_DEVICE |
                                       libusb::USB_ENDPOINT_IN;  // 0xC0
inline constexpr int REQUEST_TYPE_OUT = libusb::USB_TYPE_VENDOR | libusb::USB_RECIP_DEVICE |
                                        libusb::USB_ENDPOINT_OUT;  // 0x40

// Time-out of every board request, in milliseconds.
inline constexpr int kTransferTimeoutMs = 5000;

// Request numbers. A number means different things under different
// programmer types.
inline constexpr int FUNC_LEAVE_BOOT = 1;
inline constexpr int FUNC_WRITE_PAGE = 2;
inline constexpr int FUNC_GET_PAGESIZE = 3;
inline constexpr int FUNC_WRITE_EEP = 4;
inline constexpr int FUNC_GET_CONTROLLER = 5;
inline constexpr int FUNC_GET_MCUCSR = 6;
inline constexpr int FUNC_START_BOOTLOADER = 30;
inline constexpr int FUNC_SET_DEBUGPORT_MODE = 31;
inline constexpr int FUNC_READ_DEBUGPORT = 32;
inline constexpr int FUNC_SET_ISP_SPEED = 34;
inline constexpr int FUNC_GET_ISP_SPEED = 35;
inline constexpr int FUNC_I2C_READ_SAMPLES = 1;
inline constexpr int FUNC_SET_PORT_BITS = 1;
inline constexpr int FUNC_TYPE = 254;

// Programmer types: what a firmware answers to FUNC_TYPE.
using ProgrammerType = std::uint8_t;
inline constexpr ProgrammerType PROGRAMMER_TYPE_BOOTLOADER = 1;
inline constexpr ProgrammerType PROGRAMMER_TYPE_USBASP = 2;
inline constexpr ProgrammerType PROGRAMMER_TYPE_I2C_ADAPTER = 3;
inline constexpr ProgrammerType PROGRAMMER_TYPE_BITBANGING_ADAPTER = 4;
inline constexpr ProgrammerType PROGRAMMER_TYPE_LOGIC_ANALYZER = 5;
inline constexpr ProgrammerType PROGRAMMER_TYPE_USER_SOFTWARE = 6;
inline constexpr ProgrammerType PROGRAMMER_TYPE_TAKT = 8;
inline constexpr ProgrammerType PROGRAMMER_TYPE_OSZILLOSCOPE = 9;
inline constexpr ProgrammerType PROGRAMMER_TYPE_JTAG_ADAPTER = 10;
inline constexpr ProgrammerType PROGRAMMER_TYPE_ONEWIRE_ADAPTER = 11;

// True for the types that name a known firmware (7, 0 and 12 and above
// are unknown).
bool isKnownProgrammerType(ProgrammerType type);

// Controller codes of the bootloader.
inline constexpr std::uint8_t CONTROLLER_ATMEGA8 = 1;
inline constexpr std::uint8_t CONTROLLER_ATMEGA88 = 2;
inline constexpr std::uint8_t CONTROLLER_ATMEGA168 = 3;

struct Controller {
    std::uint8_t hardwareVersion;
    std::uint8_t code;
    friend bool operator==(const Controller&, const Controller&) = default;
};

// A byte above 10 carries the hardware version in its tens digit and the
// code in its units digit; 10 or less is the code itself, version 0.
constexpr Controller decodeController(std::uint8_t byte) {
    if (byte > 10) {
        return {static_cast<std::uint8_t>(byte / 10), static_cast<std::uint8_t>(byte % 10)};
    }
    return {0, byte};
}

// What the programs make of a controller: the prefix of its firmware files
// in the "data" folder ("m88_", with "v1" in front for hardware version 1)
// and its display name ("ATMega88(V)", with " (V1)" behind). Both are empty
// for a code that names no known controller, so that no other board's
// firmware is offered for it.
struct ControllerNames {
    std::string prefix;
    std::string longName;
};
ControllerNames controllerNames(Controller controller);

// Page size from FUNC_GET_PAGESIZE's two bytes, high byte first.
constexpr std::uint16_t decodePageSize(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>(high * 256 + low);
}

// Value of FUNC_WRITE_PAGE: the byte address of the page. The value field
// is 16 bits wide, which is all the bootloader's flash needs.
constexpr std::uint16_t pageAddress(unsigned page, std::uint16_t pageSize) {
    return static_cast<std::uint16_t>(page * pageSize);
}

// Value of FUNC_WRITE_EEP: the data byte high, the EEPROM address low.
constexpr std::uint16_t eepromWriteValue(std::uint8_t address, std::uint8_t data) {
    return static_cast<std::uint16_t>(data * 256 + address);
}

// The seven bytes of FUNC_SET_DEBUGPORT_MODE: the rate high byte first,
// two zero bytes, then one stop bit, no parity and eight data bits in the
// codes of the USB communication class's line coding. The block holds
// 16 bits of rate, so the type says so.
using DebugPortBlock = std::array<std::uint8_t, 7>;
constexpr DebugPortBlock debugPortModeBlock(std::uint16_t baud) {
    return {static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud & 0xFF), 0, 0,
            0, 0, 8};
}

// One IN request on a handle of its own: open, send, close. Without a
// handle nothing is sent and the result is a failure (-USB_EINVAL, as the
// library answers a request without a device).
int requestOnce(libusb::PUSBDevice device, int request, void* buffer, int length);

}  // namespace board
