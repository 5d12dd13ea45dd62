// The installation of the programmer firmware through a board's bootloader:
// the part of the main window that discovery starts when exactly one board
// answers and none runs the programmer firmware.
#include <filesystem>
#include <system_error>

#include "board/boardflash.h"
#include "board/boardprotocol.h"
#include "gui/dialogs.h"
#include "firmware/firmwareload.h"
#include "platform/programdir.h"
#include "programmerwindow.h"
#include "uprogrammer.h"
#include "usbaspprotocol.h"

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

}  // namespace

bool TfProgrammer::InitTarget(libusb::PUSBDevice Device) {
    if (Device == nullptr) return false;
    libusb::PUSBDevHandle handle = libusb::usb_open(Device);
    if (handle == nullptr) return false;
    auto ask = [&](int request, void* buffer, int length) {
        return libusb::usb_control_msg(handle, board::REQUEST_TYPE_IN, request, 0, 0, buffer,
                                       length, board::kTransferTimeoutMs) == length;
    };
    auto identify = [&] {
        std::uint8_t type = 0;
        if (!ask(board::FUNC_TYPE, &type, 1)) return false;
        ProgrammerType = type;
        if (ProgrammerType != board::PROGRAMMER_TYPE_BOOTLOADER) return true;

        std::uint8_t controllerByte = 0;
        if (!ask(board::FUNC_GET_CONTROLLER, &controllerByte, 1)) return false;
        const board::Controller controller = board::decodeController(controllerByte);
        Controller = controller.code;
        Version = controller.hardwareVersion;
        Controller_Str = board::controllerNames(controller).prefix;

        std::uint8_t size[2] = {};
        if (!ask(board::FUNC_GET_PAGESIZE, size, 2)) return false;
        PageSize = board::decodePageSize(size[0], size[1]);
        return true;
    };
    const bool identified = identify();
    libusb::usb_close(handle);
    return identified;
}

bool TfProgrammer::LoadCodedHexFile(const std::string& FileName) {
    const korvalis::LoaderTexts texts{uprogrammer::strInvalidHexFile, uprogrammer::strHexFileToBig,
                                      uprogrammer::strNoIntelHexFile};
    return korvalis::LoadFirmwareFile(
        FileName, true, korvalis::FirmwareSizeLimit(Controller), texts,
        [](const std::string& message) { korvalis::ShowMessage(QString::fromStdString(message)); },
        ProgramBuffer);
}

void TfProgrammer::ProgramDevice(libusb::PUSBDevice Device) {
    libusb::PUSBDevHandle handle = libusb::usb_open(Device);
    if (handle == nullptr) return;
    // A page that fails ends the loop; nothing is reported.
    board::writePages(handle, ProgramBuffer, PageSize, korvalis::FirmwareSizeLimit(Controller),
                      nullptr);
    libusb::usb_close(handle);
}

std::optional<std::string> TfProgrammer::findProgrammerFirmware() const {
    const std::filesystem::path folder =
        korvalis::ProgramSubDir(QStringLiteral("data")).toStdString();
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code kindError;
        if (it->is_directory(kindError)) continue;
        if (isProgrammerFirmware(it->path().filename().string(), Controller_Str)) {
            return it->path().string();
        }
    }
    return std::nullopt;
}

void TfProgrammer::InstallProgrammerFirmware(libusb::PUSBDevice device,
                                             const usbasp::DeviceKey& key) {
    const korvalis::DialogButton answer =
        korvalis::showDialog({korvalis::DialogKind::Confirmation,
                              QStringLiteral("Korvalis Programmer"),
                              QString::fromStdString(uprogrammer::strProgrammerMustBeUpdated),
                              {korvalis::DialogButton::Yes, korvalis::DialogButton::No}});
    if (answer != korvalis::DialogButton::Yes) return;
    // Discovery can run again while the question is open; a record that its
    // search freed is not used.
    if (!usbasp::isListed(device, key)) return;

    board::requestOnce(device, board::FUNC_START_BOOTLOADER, nullptr, 0);
    sleepFor(usbasp::kBootloaderRestartWaitMs);
    libusb::usb_find_busses();
    libusb::usb_find_devices();
    libusb::PUSBDevice bootloader = usbasp::firstBoard();
    if (!InitTarget(bootloader) || ProgrammerType != board::PROGRAMMER_TYPE_BOOTLOADER) return;
    const usbasp::DeviceKey bootloaderKey = usbasp::keyOf(bootloader);

    const std::optional<std::string> file = findProgrammerFirmware();
    if (!file) return;
    const bool loaded = LoadCodedHexFile(*file);
    // The loader's message boxes let discovery run; the board may be gone.
    if (!usbasp::isListed(bootloader, bootloaderKey)) return;
    if (loaded) ProgramDevice(bootloader);
    // After a failed load the board starts the firmware it had before.
    board::requestOnce(bootloader, board::FUNC_LEAVE_BOOT, nullptr, 0);
}
