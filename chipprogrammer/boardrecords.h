// Boards on the libusb device list, as the chip programmer finds and keeps
// them. The records belong to the library, which frees a record when its
// device leaves at the next usb_find_devices; a kept record is only used
// again after isListed has found it on the current list.
#pragma once

#include <cstdint>
#include <string>

#include "libusb.h"

namespace usbasp {

// Where a record stood when it was taken. A freed record's address can come
// back for another device, but its bus and device file names then differ.
struct DeviceKey {
    std::string bus;
    std::string file;
    bool operator==(const DeviceKey&) const = default;
};

DeviceKey keyOf(libusb::PUSBDevice device);

// Walks the current list: every bus in `Next` order, on each bus every
// device in `Next` order, until `visit` returns false.
template <typename Visit>
void walkDevices(Visit&& visit) {
    for (libusb::PUSBBus bus = libusb::usb_get_busses(); bus != nullptr; bus = bus->Next) {
        for (libusb::PUSBDevice dev = bus->Devices; dev != nullptr; dev = dev->Next) {
            if (!visit(dev)) return;
        }
    }
}

// A device with the board's ids (a plain USBasp has them too).
bool hasBoardIds(const libusb::TUSBDevice& device);

// True when `device` is still a record of the current list, for the same
// device it was when `key` was taken. Reads only the list's live records.
bool isListed(libusb::PUSBDevice device, const DeviceKey& key);

// The first device with the board's ids on the current list; none without.
libusb::PUSBDevice firstBoard();

}  // namespace usbasp
