#include "board/device.h"

#include <cerrno>

#include "board/boardprotocol.h"

namespace board {

DeviceKey keyOf(libusb::PUSBDevice device) {
    return {device->Bus != nullptr ? device->Bus->DirName : "", device->FileName};
}

BoardRef::BoardRef(libusb::PUSBDevice device) : device_(device) {
    if (device_ != nullptr) key_ = keyOf(device_);
}

libusb::PUSBDevice BoardRef::find() const {
    if (device_ == nullptr) return nullptr;
    libusb::PUSBDevice found = nullptr;
    walkDevices([&](libusb::PUSBDevice dev) {
        if (dev != device_) return true;
        if (keyOf(dev) == key_) found = dev;
        return false;
    });
    return found;
}

void refreshDeviceList() {
    libusb::usb_init();
    libusb::usb_find_busses();
    libusb::usb_find_devices();
}

bool hasBoardIds(const libusb::TUSBDevice& device) {
    return device.Descriptor.idVendor == BOARD_VENDOR_ID &&
           device.Descriptor.idProduct == BOARD_PRODUCT_ID;
}

bool hasAvrIspMkIIIds(const libusb::TUSBDevice& device) {
    return device.Descriptor.idVendor == AVRISPMKII_VENDOR_ID &&
           device.Descriptor.idProduct == AVRISPMKII_PRODUCT_ID;
}

DeviceHandle::DeviceHandle(libusb::PUSBDevice device)
    : handle_(device != nullptr ? libusb::usb_open(device) : nullptr) {}

DeviceHandle::~DeviceHandle() {
    if (handle_ != nullptr) libusb::usb_close(handle_);
}

bool isNoDevice(int result) { return result == -ENODEV; }

int DeviceHandle::note(int result) const {
    if (isNoDevice(result)) gone_ = true;
    return result;
}

int DeviceHandle::in(int request, int value, int index, void* buffer, int length,
                     int timeoutMs) const {
    if (handle_ == nullptr) return -libusb::USB_EINVAL;
    return note(libusb::usb_control_msg(handle_, REQUEST_TYPE_IN, request, value, index, buffer,
                                        length, timeoutMs));
}

int DeviceHandle::out(int request, int value, int index, const void* data, int length,
                      int timeoutMs) const {
    if (handle_ == nullptr) return -libusb::USB_EINVAL;
    // The binding takes a mutable buffer for both directions; an OUT
    // transfer only reads it.
    return note(libusb::usb_control_msg(handle_, REQUEST_TYPE_OUT, request, value, index,
                                        const_cast<void*>(data), length, timeoutMs));
}

std::string lastError() { return libusb::usb_strerror(); }

}  // namespace board
