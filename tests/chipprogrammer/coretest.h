// What the tests of the chip programmer's window-less objects share: the
// simulated world, a private folder, the requests a board received.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/boardprotocol.h"
#include "board/device.h"
#include "libusb.h"
#include "tempdir.h"
#include "world.h"

namespace coretest {

// The users of the program write numbers with a decimal comma; the locale
// has to be in place before Qt reads it.
class GermanLocale : public ::testing::Environment {
public:
    void SetUp() override { setenv("LC_ALL", "de_DE.UTF-8", 1); }
};

// A part description file with a signature and the modules named.
inline std::string partFileText(const std::vector<std::string>& signature, bool fuse,
                                bool lockBit) {
    std::string text = "<?xml version=\"1.0\"?>\n<part>\n  <!-- test part -->\n  <Signature>";
    for (const std::string& byte : signature) text += "<byte>" + byte + "</byte>";
    text += "</Signature>\n  <templates>\n";
    if (fuse) text += "    <module class=\"FUSE\"><registers/></module>\n";
    if (lockBit) text += "    <module class=\"LOCKBIT\"><registers/></module>\n";
    text += "  </templates>\n</part>\n";
    return text;
}

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        libusb::LoadDLL();
        ASSERT_TRUE(libusb::State().LibUSBLoaded);
    }

    // The requests a board received, in order.
    std::vector<int> requests(int board) {
        std::vector<int> out;
        for (const auto& t : world.transfers(board)) out.push_back(t.request);
        return out;
    }

    int count(int board, int request) {
        const auto all = requests(board);
        return static_cast<int>(std::count(all.begin(), all.end(), request));
    }

    // The world's number of the board a kept record names: the board that
    // receives a request through it; -1 when the record is not listed.
    int boardOf(const board::BoardRef& ref) {
        board::refreshDeviceList();
        const libusb::PUSBDevice device = ref.find();
        if (device == nullptr) return -1;
        const std::size_t before = world.transfers().size();
        std::uint8_t type = 0;
        board::requestOnce(device, board::FUNC_TYPE, &type, 1);
        const auto all = world.transfers();
        return all.size() > before ? all.back().board : -1;
    }

    simusb::World world;
    testsupport::TempDir folder;
};

}  // namespace coretest
