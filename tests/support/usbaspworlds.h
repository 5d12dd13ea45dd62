// Worlds of several devices that avrdude's "-c usbasp" might open, for the
// board layer's count and for avrdude itself: every case names the devices
// in the order they are added and which of them avrdude accepts, in the
// order it tries them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "libusb.h"
#include "world.h"

namespace usbaspworlds {

enum class Device {
    Programmer,         // a board with the programmer firmware
    PlainUsbasp,        // fischl's USBasp
    OtherManufacturer,  // the programmer firmware, manufacturer "www.fischl.de "
    OtherProduct,       // the programmer firmware, product "usbasp"
    NoStrings,          // the programmer firmware without manufacturer and product strings
    Unopenable,         // the programmer firmware on a board that cannot be opened
    OldIds,             // the programmer firmware under the old USBasp ids 03EB:C7B4
    AvrIspMkII,         // the programmer firmware under the AVRISP mkII ids, USBasp strings
    SecondBus,          // a board with the programmer firmware on the second bus
};

struct Case {
    const char* name;
    std::vector<Device> devices;
    std::vector<int> accepted;  // indices into devices
};

inline void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

inline const std::vector<Case>& cases() {
    using D = Device;
    static const std::vector<Case> all = {
        {"OneProgrammer", {D::Programmer}, {0}},
        {"TwoProgrammers", {D::Programmer, D::Programmer}, {0, 1}},
        {"PlainUsbaspAhead", {D::PlainUsbasp, D::Programmer}, {0, 1}},
        {"PlainUsbaspBehind", {D::Programmer, D::PlainUsbasp}, {0, 1}},
        {"StringsMatchExactly", {D::OtherManufacturer, D::OtherProduct, D::Programmer}, {2}},
        {"WithoutStrings", {D::NoStrings, D::Programmer}, {1}},
        {"AnUnopenableDeviceIsPassedOver", {D::Unopenable, D::Programmer}, {1}},
        {"OldIdsOnlyWithoutANewMatch", {D::OldIds, D::Programmer}, {1}},
        {"OldIdsAlone", {D::OldIds, D::OtherProduct}, {0}},
        {"NeverTheAvrIspMkIIIds", {D::AvrIspMkII}, {}},
        {"BusBeforeDevice", {D::SecondBus, D::Programmer}, {1, 0}},
    };
    return all;
}

// The lfuse of device `index`'s target: tells which chip avrdude read.
inline std::uint8_t lfuseOf(int index) { return static_cast<std::uint8_t>(0xA0 + index); }

// Adds the device; returns its board number.
inline int add(simusb::World& world, Device device, int index) {
    const int id =
        device == Device::PlainUsbasp ? world.addPlainUsbasp("m8") : world.addProgrammer("m8");
    world.edit([&](simusb::WorldState& s) {
        simusb::Board& b = s.boards[id];
        b.target.lfuse = lfuseOf(index);
        switch (device) {
            case Device::OtherManufacturer:
                simusb::setText(b.manufacturer, "www.fischl.de ");
                break;
            case Device::OtherProduct:
                simusb::setText(b.product, "usbasp");
                break;
            case Device::NoStrings:
                simusb::setText(b.manufacturer, "");
                simusb::setText(b.product, "");
                break;
            case Device::Unopenable:
                b.openFailures = -1;
                break;
            case Device::OldIds:
                b.vendorId = 0x03EB;
                b.productId = 0xC7B4;
                break;
            case Device::AvrIspMkII:
                b.vendorId = 0x03EB;
                b.productId = 0x2104;
                break;
            case Device::SecondBus:
                s.busCount = 2;
                b.bus = 1;
                break;
            default:
                break;
        }
    });
    return id;
}

inline std::vector<int> build(simusb::World& world, const Case& c) {
    std::vector<int> ids;
    for (std::size_t i = 0; i < c.devices.size(); ++i) {
        ids.push_back(add(world, c.devices[i], static_cast<int>(i)));
    }
    return ids;
}

// The index into `ids` of the board whose device record this is; -1 for none.
inline int indexOf(const simusb::World& world, const std::vector<int>& ids,
                   libusb::PUSBDevice device) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (world.board(ids[i])->instance % 127 + 1 == device->DevNum) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace usbaspworlds
