// The installation of the programmer firmware through a board's bootloader,
// after the user agreed to it: restart into the bootloader, find the board
// again, read its controller and page size, load the coded firmware file of
// its controller from "data", write it page by page and start it. Plain C++
// over the board layer; it blocks until it ends, except inside the loader's
// message boxes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "board/device.h"
#include "firmware/intelhex.h"

namespace varnholt {

struct InstallHost {
    // Shows a message of the loader; a modal box, in which events run.
    std::function<void(const std::string& message)> showMessage;
    // The wait for the board's restart; it blocks.
    std::function<void(int ms)> sleepFor;
};

// How a sequence ended.
enum class InstallEnd {
    BoardGone,       // the offered board is no longer listed: nothing was sent
    NoBootloader,    // no board came back as a bootloader after the restart
    NoFirmwareFile,  // nothing for the controller in "data": it stays in its bootloader
    LeftDuringLoad,  // the board went while the loader's message was open
    LoadFailed,      // no page written; the board starts its former firmware
    PageFailed,      // a page write fell short; the board was started all the same
    Installed,       // every page written and the board started
};

class FirmwareInstaller {
public:
    FirmwareInstaller(std::filesystem::path dataFolder, InstallHost host)
        : dataFolder_(std::move(dataFolder)), host_(std::move(host)) {}

    // The sequence for the board that was offered the firmware. A file that
    // cannot be opened or read raises std::runtime_error; the board then
    // stays in its bootloader.
    InstallEnd install(const board::BoardRef& offered);

    // Programmer type, and for a bootloader its controller and page size.
    bool InitTarget(libusb::PUSBDevice Device);
    // A coded firmware file into ProgramBuffer; true when it loaded and fits.
    bool LoadCodedHexFile(const std::string& FileName);
    // ProgramBuffer into the flash of a board in its bootloader; true when
    // every page was taken.
    bool ProgramDevice(libusb::PUSBDevice Device);
    // The first file of "data" matching Controller_Str + "USBasp*.hex".
    std::optional<std::string> findProgrammerFirmware() const;

    // What InitTarget read of a board in its bootloader.
    std::uint16_t PageSize = 0;
    korvalis::Bytearray ProgramBuffer;
    std::uint8_t Controller = 0;
    std::uint8_t Version = 0;
    std::int32_t ProgrammerType = 0;
    std::string Controller_Str;

private:
    std::filesystem::path dataFolder_;
    InstallHost host_;
};

}  // namespace varnholt
