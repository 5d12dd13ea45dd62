// Which devices avrdude's "-c usbasp" would take, counted by the board
// layer on the simulated world: ids, strings, walk order, old ids.
#include "board/usbaspmatch.h"

#include <gtest/gtest.h>

#include <vector>

#include "board/device.h"
#include "libusb.h"
#include "usbaspworlds.h"
#include "world.h"

namespace {

class UsbaspMatch : public ::testing::TestWithParam<usbaspworlds::Case> {
protected:
    void SetUp() override {
        libusb::LoadDLL();
        ASSERT_TRUE(libusb::State().LibUSBLoaded);
    }

    simusb::World world;
};

TEST_P(UsbaspMatch, TakesTheDevicesAvrdudeWouldOpenInItsOrder) {
    const std::vector<int> ids = usbaspworlds::build(world, GetParam());
    board::refreshDeviceList();
    std::vector<int> accepted;
    for (libusb::PUSBDevice device : board::usbaspsAvrdudeAccepts()) {
        accepted.push_back(usbaspworlds::indexOf(world, ids, device));
    }
    EXPECT_EQ(accepted, GetParam().accepted);
    // Only the strings are read: no vendor request reaches any device.
    EXPECT_TRUE(world.transfers().empty());
    for (int id : ids) {
        const auto state = world.board(id);
        EXPECT_EQ(state->opens, state->closes);
    }
}

INSTANTIATE_TEST_SUITE_P(Worlds, UsbaspMatch, ::testing::ValuesIn(usbaspworlds::cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The strings come as libusb 0.1 gives them, for the count and avrdude
// alike: cut to the buffer with its terminator, and string 0 (the list of
// languages, which a device without a manufacturer string names) read as
// a string.
TEST(UsbaspStrings, ReadAsLibusbReadsThem) {
    libusb::LoadDLL();
    simusb::World world;
    world.addProgrammer();
    board::refreshDeviceList();
    const libusb::PUSBDevice device = libusb::usb_get_busses()->Devices;
    const board::DeviceHandle handle(device);
    char text[256];
    EXPECT_EQ(
        libusb::usb_get_string_simple(handle.get(), device->Descriptor.iProduct, text, sizeof text),
        6);
    EXPECT_STREQ(text, "USBasp");
    EXPECT_EQ(libusb::usb_get_string_simple(handle.get(), device->Descriptor.iProduct, text, 4), 3);
    EXPECT_STREQ(text, "USB");
    EXPECT_EQ(libusb::usb_get_string_simple(handle.get(), 0, text, sizeof text), 1);
    EXPECT_STREQ(text, "?");
}

}  // namespace
