/*
 * Identifies USB devices for the board: a key built from the bus directory name and the device
 * file name, a test of vendor and product ids, and two walks over the device list through
 * walkDevices. In those walks the callback returns true to go on and false to stop.
 */
#include "boardrecords.h"

#include "board/boardprotocol.h"

namespace usbasp {

DeviceKey keyOf(libusb::PUSBDevice device) {
    // A device without a bus gets an empty bus name in its key.
    return {device->Bus != nullptr ? device->Bus->DirName : "", device->FileName};
}

bool hasBoardIds(const libusb::TUSBDevice& device) {
    return device.Descriptor.idVendor == board::BOARD_VENDOR_ID &&
           device.Descriptor.idProduct == board::BOARD_PRODUCT_ID;
}

// True only while the pointer is still in the device list and its key is unchanged; the walk stops
// at that pointer.
bool isListed(libusb::PUSBDevice device, const DeviceKey& key) {
    if (device == nullptr) return false;
    bool listed = false;
    walkDevices([&](libusb::PUSBDevice dev) {
        if (dev != device) return true;
        listed = keyOf(dev) == key;
        return false;
    });
    return listed;
}

libusb::PUSBDevice firstBoard() {
    libusb::PUSBDevice found = nullptr;
    walkDevices([&](libusb::PUSBDevice dev) {
        // The walk stops at the first device with the board's ids.
        if (hasBoardIds(*dev)) found = dev;
        return found == nullptr;
    });
    return found;
}

}  // namespace usbasp
