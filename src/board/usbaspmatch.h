// Which device avrdude takes for its USBasp.
//
// varnholt programs through avrdude with "-c usbasp" and no port. avrdude
// 7.1 (libusb 0.1) cannot be told which USBasp to open: it scans the bus
// itself and opens the first device that matches, so the programs have to
// know which one that is. Its search:
//   - it walks every bus in list order, on each bus every device in list
//     order, and considers the devices with the USBasp ids 16C0:05DC;
//   - it opens each of them; one it cannot open is passed over;
//   - it reads the manufacturer and product strings with
//     usb_get_string_simple (buffers of 256 characters); a device takes it
//     only when both can be read and equal "www.fischl.de" and "USBasp"
//     exactly;
//   - it takes the first that matches and stops there;
//   - only when none matches does it search again, the same way, for the
//     old USBasp ids 03EB:C7B4.
// A serial number or bus path given with -P is not looked at for this
// programmer, so nothing on the command line picks one of several.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "libusb.h"

namespace board {

inline constexpr std::uint16_t USBASP_OLD_VENDOR_ID = 0x03EB;
inline constexpr std::uint16_t USBASP_OLD_PRODUCT_ID = 0xC7B4;
inline constexpr std::string_view kUsbaspManufacturer = "www.fischl.de";
inline constexpr std::string_view kUsbaspProduct = "USBasp";

// Every device on the current list that avrdude's search above would
// accept, in the order it tries them: avrdude opens the first. The devices
// of the old ids only when no device of the current ids matches, as
// avrdude never gets to them otherwise. Each device is opened and closed
// again; no vendor request is sent.
std::vector<libusb::PUSBDevice> usbaspsAvrdudeAccepts();

}  // namespace board
