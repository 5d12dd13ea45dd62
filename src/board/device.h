// Boards on the libusb device list, and handles to them.
//
// The library owns the device records and frees a record when its device
// leaves at the next usb_find_devices; a freed record's address can come
// back for another device. So a record kept between scans (a board-list
// entry, the current programmer) is a BoardRef, and it is used again only
// through find(), which looks it up on the current list.
#pragma once

#include <string>
#include <utility>

#include "libusb.h"

namespace board {

// Where a record stood when it was taken: a device that took over a freed
// record's address has another bus or device file name.
struct DeviceKey {
    std::string bus;
    std::string file;
    bool operator==(const DeviceKey&) const = default;
};

DeviceKey keyOf(libusb::PUSBDevice device);

// A device record kept between scans.
class BoardRef {
public:
    BoardRef() = default;
    explicit BoardRef(libusb::PUSBDevice device);

    // The record, when it is still on the current list for the same device;
    // null otherwise. Reads only the list's live records.
    libusb::PUSBDevice find() const;

    bool empty() const { return device_ == nullptr; }
    // Two refs name the same record taken at the same place.
    bool operator==(const BoardRef&) const = default;

private:
    libusb::PUSBDevice device_ = nullptr;
    DeviceKey key_;
};

// Brings the library's bus and device lists up to date (usb_init,
// usb_find_busses, usb_find_devices). Records of devices that left are
// freed by it.
void refreshDeviceList();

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
// A device with the ids of the AVRISP mkII emulation.
bool hasAvrIspMkIIIds(const libusb::TUSBDevice& device);

// An open board that closes itself. Every board action opens the board,
// sends its requests and closes it again; no handle outlives the action.
class DeviceHandle {
public:
    // Opens `device`; an empty handle when the library gives none (or the
    // device is null), in which case no request may be sent.
    explicit DeviceHandle(libusb::PUSBDevice device);
    ~DeviceHandle();
    DeviceHandle(DeviceHandle&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), gone_(other.gone_) {}
    DeviceHandle& operator=(DeviceHandle&&) = delete;
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    explicit operator bool() const { return handle_ != nullptr; }
    libusb::PUSBDevHandle get() const { return handle_; }

    // A vendor IN request to the device (REQUEST_TYPE_IN); the library's
    // result: the bytes received, or a negative error.
    int in(int request, int value, int index, void* buffer, int length, int timeoutMs) const;
    // A vendor OUT request to the device (REQUEST_TYPE_OUT).
    int out(int request, int value, int index, const void* data, int length,
            int timeoutMs) const;

    // A request through this handle failed because the device is no longer
    // there: it has left the bus, and nothing more will reach it.
    bool deviceGone() const { return gone_; }

private:
    int note(int result) const;

    libusb::PUSBDevHandle handle_;
    mutable bool gone_ = false;
};

// What the library gives for a transfer to a device that has left the bus
// (-ENODEV on Linux).
bool isNoDevice(int result);

// The library's text for its last error, read at once: it belongs to the
// call that failed only until the next call.
std::string lastError();

}  // namespace board
