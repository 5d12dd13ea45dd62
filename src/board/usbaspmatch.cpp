#include "board/usbaspmatch.h"

#include <cstddef>
#include <cstring>

#include "board/boardprotocol.h"
#include "board/device.h"

namespace board {
namespace {

// avrdude's buffer for each string.
constexpr std::size_t kStringBuffer = 256;

// The string as avrdude compares it: read with usb_get_string_simple, up
// to its terminator.
bool stringIs(const DeviceHandle& handle, int index, std::string_view expected) {
    char text[kStringBuffer] = {};
    if (libusb::usb_get_string_simple(handle.get(), index, text, sizeof text) < 0) return false;
    return std::string_view(text, ::strnlen(text, sizeof text)) == expected;
}

bool acceptsAsUsbasp(libusb::PUSBDevice device) {
    const DeviceHandle handle(device);
    if (!handle) return false;
    // Both strings are read, as avrdude reads both, whatever the first gave.
    const bool manufacturer =
        stringIs(handle, device->Descriptor.iManufacturer, kUsbaspManufacturer);
    const bool product = stringIs(handle, device->Descriptor.iProduct, kUsbaspProduct);
    return manufacturer && product;
}

std::vector<libusb::PUSBDevice> matching(std::uint16_t vendor, std::uint16_t product) {
    std::vector<libusb::PUSBDevice> found;
    walkDevices([&](libusb::PUSBDevice dev) {
        if (dev->Descriptor.idVendor == vendor && dev->Descriptor.idProduct == product &&
            acceptsAsUsbasp(dev)) {
            found.push_back(dev);
        }
        return true;
    });
    return found;
}

}  // namespace

std::vector<libusb::PUSBDevice> usbaspsAvrdudeAccepts() {
    std::vector<libusb::PUSBDevice> found = matching(BOARD_VENDOR_ID, BOARD_PRODUCT_ID);
    if (found.empty()) found = matching(USBASP_OLD_VENDOR_ID, USBASP_OLD_PRODUCT_ID);
    return found;
}

}  // namespace board
