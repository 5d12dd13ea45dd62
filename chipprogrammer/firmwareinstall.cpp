#include "firmwareinstall.h"

#include <algorithm>
#include <fstream>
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

// The entries of "data", in the folder's own order.
std::vector<std::filesystem::path> dataFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        files.push_back(it->path());
    }
    return files;
}

// A folder, a dangling link or a file the user may not read is no firmware
// the loader could take.
bool usableFile(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error) &&
           std::ifstream(file, std::ios::binary).is_open();
}

// The first of `files` that is the programmer firmware for `prefix`. An
// unknown controller has no prefix, and no board's file fits it.
std::optional<std::string> firstFirmware(const std::vector<std::filesystem::path>& files,
                                         const std::string& prefix) {
    if (prefix.empty()) return std::nullopt;
    for (const std::filesystem::path& file : files) {
        if (isProgrammerFirmware(file.filename().string(), prefix) && usableFile(file)) {
            return file.string();
        }
    }
    return std::nullopt;
}

// Where the devices with the board's ids stand on the current list.
std::vector<board::DeviceKey> boardKeys() {
    std::vector<board::DeviceKey> keys;
    board::walkDevices([&](libusb::PUSBDevice dev) {
        if (board::hasBoardIds(*dev)) keys.push_back(board::keyOf(dev));
        return true;
    });
    return keys;
}

void leaveBootloader(const board::BoardRef& bootloader) {
    board::requestOnce(bootloader.find(), board::FUNC_LEAVE_BOOT, nullptr, 0);
}

}  // namespace

std::string programmerFirmwarePattern(const std::string& prefix) {
    return prefix + std::string(kFirmwareKind) + "*" + std::string(kFirmwareExtension);
}

void FirmwareInstaller::take(const board::Identity& identity) {
    if (const auto& bootloader = identity.bootloader) {
        Controller = bootloader->controller.code;
        Version = bootloader->controller.hardwareVersion;
        Controller_Str = bootloader->names.prefix;
        PageSize = bootloader->pageSize;
    }
}

bool FirmwareInstaller::LoadCodedHexFile(const std::string& FileName) {
    const korvalis::LoaderTexts texts = korvalis::loaderTexts(uprogrammer::strInvalidHexFile,
                                                              uprogrammer::strHexFileToBig);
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

std::optional<InstallEnd> FirmwareInstaller::findRestarted(
    const board::BoardRef& offered, const std::vector<board::DeviceKey>& before,
    board::BoardRef& restarted) {
    // A board that restarts leaves the bus and comes back under a new
    // device number; any other device with the same ids, a plain USBasp or
    // another board, keeps its place and is not the one restarted.
    std::vector<libusb::PUSBDevice> came;
    const libusb::PUSBDevice same = offered.find();
    if (same != nullptr) {
        came.push_back(same);
    } else {
        board::walkDevices([&](libusb::PUSBDevice dev) {
            if (board::hasBoardIds(*dev) &&
                std::find(before.begin(), before.end(), board::keyOf(dev)) == before.end()) {
                came.push_back(dev);
            }
            return true;
        });
    }
    std::optional<board::Identity> found;
    for (libusb::PUSBDevice dev : came) {
        const board::IdentifyResult identified = board::identify(dev);
        if (!identified || identified.identity->type != board::PROGRAMMER_TYPE_BOOTLOADER) {
            continue;
        }
        if (found) return InstallEnd::BoardUnclear;
        found = identified.identity;
        restarted = board::BoardRef(dev);
    }
    if (!found) return InstallEnd::NoBootloader;
    AlreadyInBootloader = same != nullptr;
    take(*found);
    return std::nullopt;
}

InstallEnd FirmwareInstaller::install(const board::BoardRef& offered) {
    // Discovery can run again while the question is open; a record that its
    // search freed is not used.
    board::refreshDeviceList();
    const libusb::PUSBDevice device = offered.find();
    if (device == nullptr) return InstallEnd::BoardGone;
    const std::vector<board::DeviceKey> before = boardKeys();
    AlreadyInBootloader = false;

    board::requestOnce(device, board::FUNC_START_BOOTLOADER, nullptr, 0);
    host_.sleepFor(usbasp::kBootloaderRestartWaitMs);
    board::refreshDeviceList();
    board::BoardRef bootloader;
    if (const std::optional<InstallEnd> end = findRestarted(offered, before, bootloader)) {
        return *end;
    }
    // Nothing can be written through it. The firmware of a board restarted
    // from it is still whole; what a board found in its bootloader holds may
    // be a half-written image, which it must not run.
    const auto endUnwritten = [&](InstallEnd end) {
        if (!AlreadyInBootloader) leaveBootloader(bootloader);
        return end;
    };
    if (PageSize == 0) return endUnwritten(InstallEnd::NoPageSize);

    const std::optional<std::string> file = findProgrammerFirmware();
    if (!file) return InstallEnd::NoFirmwareFile;
    FirmwareFile = *file;
    const bool loaded = LoadCodedHexFile(*file);
    // The loader's message boxes let discovery run; the board may be gone.
    const libusb::PUSBDevice again = bootloader.find();
    if (again == nullptr) return InstallEnd::LeftDuringLoad;
    if (!loaded) return endUnwritten(InstallEnd::LoadFailed);
    if (!board::lastPage(ProgramBuffer.size(), PageSize)) {
        return endUnwritten(InstallEnd::EmptyImage);
    }
    // The image holds at least one page and fits, as the loader checked:
    // the loop either writes every page or stops at the one that failed.
    if (!ProgramDevice(again)) return InstallEnd::PageFailed;
    leaveBootloader(bootloader);
    return InstallEnd::Installed;
}

}  // namespace varnholt
