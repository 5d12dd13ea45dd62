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
#include <vector>

#include "board/boardflash.h"
#include "board/boardprotocol.h"
#include "board/device.h"
#include "board/identify.h"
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
    NoBootloader,    // the board did not come back in its bootloader after the restart
    BoardUnclear,    // more than one device came in its bootloader: none is asked more
    // The next three write no page. A board that this sequence restarted
    // starts its former firmware again; one that was already in its
    // bootloader stays there (AlreadyInBootloader).
    NoPageSize,      // the bootloader reports a page size of 0
    NoFirmwareFile,  // nothing for the controller in "data": it stays in its bootloader
    LeftDuringLoad,  // the board went while the loader's message was open
    LoadFailed,      // the file did not load
    EmptyImage,      // the file holds no byte
    PageFailed,      // a page write fell short: the board stays in its bootloader
    Installed,       // at least one page, every page taken, and the board started
};

// The programmer firmware's files of a controller prefix, as a pattern
// for the user: "m8_USBasp*.hex".
std::string programmerFirmwarePattern(const std::string& prefix);

// Whether a board that is offered the programmer firmware could take it:
// the file it needs lies in "data".
struct OfferCheck {
    bool installable = false;
    // The files looked for, as a pattern for the user: "m8_USBasp*.hex".
    std::string pattern;
};

class FirmwareInstaller {
public:
    FirmwareInstaller(std::filesystem::path dataFolder, InstallHost host)
        : dataFolder_(std::move(dataFolder)), host_(std::move(host)) {}

    // Whether the board that discovery offers the firmware (it answered
    // `type`) can be given it. A board in its bootloader tells its
    // controller, so its own file is looked for; another firmware tells
    // nothing of the controller until the board has restarted, so any
    // programmer firmware file of a controller that a bootloader can report
    // counts.
    OfferCheck checkOffer(const board::BoardRef& offered, board::ProgrammerType type) const;

    // The sequence for the board that was offered the firmware. After the
    // restart it goes on with the board that took the offered board's
    // place: the offered board itself when it never left (a board already
    // in its bootloader), else the one device with the board's ids that
    // was not on the bus before and answers as a bootloader. A board that
    // was already in its bootloader may hold a half-written image, so it is
    // started only after a whole image was written. A file that
    // cannot be opened or read raises std::runtime_error with a message for
    // the user; the board then stays in its bootloader. After a page that
    // failed the board is not started: a half-written image stays where
    // the bootloader keeps it from running.
    InstallEnd install(const board::BoardRef& offered);

    // A coded firmware file into ProgramBuffer; true when it loaded and fits.
    bool LoadCodedHexFile(const std::string& FileName);
    // ProgramBuffer into the flash of a board in its bootloader; true when
    // every page was taken. The outcome stays in LastWrite.
    bool ProgramDevice(libusb::PUSBDevice Device);
    // The first file of "data" matching Controller_Str + "USBasp*.hex" that
    // is a regular file and can be read (a link counts by what it points to).
    std::optional<std::string> findProgrammerFirmware() const;
    // The same for another controller prefix.
    std::optional<std::string> findProgrammerFirmware(const std::string& prefix) const;

    // What the board in its bootloader reported after the restart.
    std::uint16_t PageSize = 0;
    std::uint8_t Controller = 0;
    std::uint8_t Version = 0;
    std::string Controller_Str;
    // The file of the last load, its image, and the outcome of the last
    // page loop.
    std::string FirmwareFile;
    korvalis::Bytearray ProgramBuffer;
    board::PageWriteResult LastWrite{};
    // The offered board was in its bootloader before the sequence: it never
    // left the bus and answered as a bootloader.
    bool AlreadyInBootloader = false;

private:
    // Keeps the controller and page size a bootloader reported.
    void take(const board::Identity& identity);
    // Finds the board in its bootloader that took the offered board's place
    // and keeps what it reported; how the sequence ends when there is not
    // exactly one.
    std::optional<InstallEnd> findRestarted(const board::BoardRef& offered,
                                            const std::vector<board::DeviceKey>& before,
                                            board::BoardRef& restarted);

    std::filesystem::path dataFolder_;
    InstallHost host_;
};

}  // namespace varnholt
