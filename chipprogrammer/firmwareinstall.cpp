#include "firmwareinstall.h"

#include <system_error>

#include "board/boardflash.h"
#include "board/boardprotocol.h"
#include "board/identify.h"
#include "firmware/firmwareload.h"
#include "uprogrammer.h"
#include "usbaspprotocol.h"

namespace varnholt {
namespace {

// The firmware kind of the programmer firmware's files in "data".
constexpr std::string_view kFirmwareKind = "USBasp";
constexpr std::string_view kFirmwareExtension = ".hex";

// The name matches prefix + "USBasp*.hex".
bool isProgrammerFirmware(const std::string& name, const std::string& prefix) {
    const std::string head = prefix + std::string(kFirmwareKind);
    return name.size() >= head.size() + kFirmwareExtension.size() && name.starts_with(head) &&
           name.ends_with(kFirmwareExtension);
}

// The first device with the board's ids on the current list.
libusb::PUSBDevice firstBoard() {
    libusb::PUSBDevice found = nullptr;
    board::walkDevices([&](libusb::PUSBDevice dev) {
        if (board::hasBoardIds(*dev)) found = dev;
        return found == nullptr;
    });
    return found;
}

}  // namespace

bool FirmwareInstaller::InitTarget(libusb::PUSBDevice Device) {
    const board::IdentifyResult identified = board::identify(Device);
    if (!identified) return false;
    ProgrammerType = identified.identity->type;
    if (const auto& bootloader = identified.identity->bootloader) {
        Controller = bootloader->controller.code;
        Version = bootloader->controller.hardwareVersion;
        Controller_Str = bootloader->names.prefix;
        PageSize = bootloader->pageSize;
    }
    return true;
}

bool FirmwareInstaller::LoadCodedHexFile(const std::string& FileName) {
    const korvalis::LoaderTexts texts{uprogrammer::strInvalidHexFile, uprogrammer::strHexFileToBig,
                                      uprogrammer::strNoIntelHexFile,
                                      uprogrammer::strBadLinesSkipped};
    return korvalis::LoadFirmwareFile(FileName, true, korvalis::FirmwareSizeLimit(Controller),
                                      texts, host_.showMessage, ProgramBuffer);
}

bool FirmwareInstaller::ProgramDevice(libusb::PUSBDevice Device) {
    const board::DeviceHandle handle(Device);
    if (!handle) return false;
    // A page that fails ends the loop; nothing is reported.
    return board::writePages(handle.get(), ProgramBuffer, PageSize,
                             korvalis::FirmwareSizeLimit(Controller), nullptr)
        .ok;
}

std::optional<std::string> FirmwareInstaller::findProgrammerFirmware() const {
    std::error_code error;
    for (std::filesystem::directory_iterator it(dataFolder_, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code kindError;
        if (it->is_directory(kindError)) continue;
        if (isProgrammerFirmware(it->path().filename().string(), Controller_Str)) {
            return it->path().string();
        }
    }
    return std::nullopt;
}

InstallEnd FirmwareInstaller::install(const board::BoardRef& offered) {
    // Discovery can run again while the question is open; a record that its
    // search freed is not used.
    const libusb::PUSBDevice device = offered.find();
    if (device == nullptr) return InstallEnd::BoardGone;

    board::requestOnce(device, board::FUNC_START_BOOTLOADER, nullptr, 0);
    host_.sleepFor(usbasp::kBootloaderRestartWaitMs);
    board::refreshDeviceList();
    const libusb::PUSBDevice found = firstBoard();
    if (!InitTarget(found) || ProgrammerType != board::PROGRAMMER_TYPE_BOOTLOADER) {
        return InstallEnd::NoBootloader;
    }
    const board::BoardRef bootloader(found);

    const std::optional<std::string> file = findProgrammerFirmware();
    if (!file) return InstallEnd::NoFirmwareFile;
    const bool loaded = LoadCodedHexFile(*file);
    // The loader's message boxes let discovery run; the board may be gone.
    const libusb::PUSBDevice again = bootloader.find();
    if (again == nullptr) return InstallEnd::LeftDuringLoad;
    const bool written = loaded && ProgramDevice(again);
    // After a failed load the board starts the firmware it had before.
    board::requestOnce(again, board::FUNC_LEAVE_BOOT, nullptr, 0);
    if (!loaded) return InstallEnd::LoadFailed;
    return written ? InstallEnd::Installed : InstallEnd::PageFailed;
}

}  // namespace varnholt
