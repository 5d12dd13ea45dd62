#include "firmwareinstall.h"

#include <system_error>
#include <vector>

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

// Every prefix a bootloader can report: each known controller, with each
// hardware version the controller byte can carry.
std::vector<std::string> everyControllerPrefix() {
    std::vector<std::string> prefixes;
    constexpr int kHighestVersion = 255 / 10;
    for (std::uint8_t code :
         {board::CONTROLLER_ATMEGA8, board::CONTROLLER_ATMEGA88, board::CONTROLLER_ATMEGA168}) {
        for (int version = 0; version <= kHighestVersion; ++version) {
            prefixes.push_back(
                board::controllerNames({static_cast<std::uint8_t>(version), code}).prefix);
        }
    }
    return prefixes;
}

// The files of "data", in the folder's own order; folders are passed over.
std::vector<std::filesystem::path> dataFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code kindError;
        if (!it->is_directory(kindError)) files.push_back(it->path());
    }
    return files;
}

// The first of `files` that is the programmer firmware for `prefix`. An
// unknown controller has no prefix, and no board's file fits it.
std::optional<std::string> firstFirmware(const std::vector<std::filesystem::path>& files,
                                         const std::string& prefix) {
    if (prefix.empty()) return std::nullopt;
    for (const std::filesystem::path& file : files) {
        if (isProgrammerFirmware(file.filename().string(), prefix)) return file.string();
    }
    return std::nullopt;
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

std::string programmerFirmwarePattern(const std::string& prefix) {
    return prefix + std::string(kFirmwareKind) + "*" + std::string(kFirmwareExtension);
}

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
    using namespace uprogrammer;
    const korvalis::LoaderTexts texts{.invalidHexFile = strInvalidHexFile,
                                      .hexFileToBig = strHexFileToBig,
                                      .badLine = strBadHexLine,
                                      .notARecord = strLineNotARecord,
                                      .checksumWrong = strLineChecksumWrong,
                                      .unsupportedType = strLineUnsupportedType,
                                      .afterEndRecord = strLineAfterEndRecord,
                                      .moreBadLines = strMoreBadHexLines,
                                      .noEndRecord = strNoEndRecord,
                                      .fileUnreadable = strFirmwareFileUnreadable,
                                      .notRegularFile = strNotARegularFile,
                                      .fileTooLarge = strFirmwareFileTooLarge};
    return korvalis::LoadFirmwareFile(FileName, true, korvalis::FirmwareSizeLimit(Controller),
                                      texts, host_.showMessage, ProgramBuffer);
}

bool FirmwareInstaller::ProgramDevice(libusb::PUSBDevice Device) {
    // Without a handle nothing is sent and the first page counts as failed.
    const board::DeviceHandle handle(Device);
    LastWrite = board::writePages(handle.get(), ProgramBuffer, PageSize,
                                  korvalis::FirmwareSizeLimit(Controller), nullptr);
    return LastWrite.ok;
}

std::optional<std::string> FirmwareInstaller::findProgrammerFirmware() const {
    return findProgrammerFirmware(Controller_Str);
}

std::optional<std::string> FirmwareInstaller::findProgrammerFirmware(
    const std::string& prefix) const {
    return firstFirmware(dataFiles(dataFolder_), prefix);
}

OfferCheck FirmwareInstaller::checkOffer(const board::BoardRef& offered,
                                         board::ProgrammerType type) const {
    if (type == board::PROGRAMMER_TYPE_BOOTLOADER) {
        const board::IdentifyResult identified = board::identify(offered.find());
        if (identified && identified.identity->bootloader) {
            const std::string& prefix = identified.identity->bootloader->names.prefix;
            return {findProgrammerFirmware(prefix).has_value(),
                    programmerFirmwarePattern(prefix.empty() ? "*" : prefix)};
        }
        // A bootloader that does not say its controller is judged as any
        // other firmware; the sequence reads it again after the restart.
    }
    const std::vector<std::filesystem::path> files = dataFiles(dataFolder_);
    for (const std::string& prefix : everyControllerPrefix()) {
        if (firstFirmware(files, prefix)) return {true, programmerFirmwarePattern(prefix)};
    }
    return {false, programmerFirmwarePattern("*")};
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
    FirmwareFile = *file;
    const bool loaded = LoadCodedHexFile(*file);
    // The loader's message boxes let discovery run; the board may be gone.
    const libusb::PUSBDevice again = bootloader.find();
    if (again == nullptr) return InstallEnd::LeftDuringLoad;
    if (loaded && !ProgramDevice(again)) return InstallEnd::PageFailed;
    // After a failed load the board starts the firmware it had before.
    board::requestOnce(again, board::FUNC_LEAVE_BOOT, nullptr, 0);
    return loaded ? InstallEnd::Installed : InstallEnd::LoadFailed;
}

}  // namespace varnholt
