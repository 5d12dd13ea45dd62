#include "discovery.h"

#include "board/boardprotocol.h"
#include "board/identify.h"
#include "uprogrammer.h"

namespace varnholt {

DiscoveryOutcome discoverBoards(const board::BoardRef& current) {
    board::refreshDeviceList();
    // The search frees the record of a board that left; a programmer that is
    // no longer listed is dropped before anything can compare or open it.
    const libusb::PUSBDevice programmer = current.find();
    const board::BoardRef kept = programmer != nullptr ? current : board::BoardRef();

    bool Found = false;
    int Devicecount = 0;
    libusb::PUSBDevice NewProgrammer = nullptr;
    libusb::PUSBDevice LastDevice = nullptr;
    board::ProgrammerType lastType = 0;
    bool accessible = true;
    board::walkDevices([&](libusb::PUSBDevice dev) {
        if (!board::hasBoardIds(*dev)) return true;
        const board::TypeQuery answer = board::queryType(dev);
        // A plain USBasp accepts the request and sends nothing.
        if (answer.answer == board::TypeAnswer::PlainUsbasp) return true;
        if (answer.answer == board::TypeAnswer::NoAccess) {
            accessible = false;
            return false;
        }
        if (dev == programmer) Found = true;
        ++Devicecount;
        if (answer.type == board::PROGRAMMER_TYPE_USBASP) NewProgrammer = dev;
        LastDevice = dev;
        lastType = answer.type;
        return true;
    });

    DiscoveryOutcome outcome;
    outcome.programmer = kept;
    if (!accessible) {
        outcome.status = uprogrammer::strProgrammerNotAccessable.text();
        return outcome;
    }
    if (Found) return outcome;
    if (NewProgrammer != nullptr) {
        outcome.status = uprogrammer::strNewProgrammerFound.text();
        outcome.programmer = board::BoardRef(NewProgrammer);
        outcome.appeared = true;
        return outcome;
    }
    outcome.status = uprogrammer::strNoProgrammerConnected.text();
    outcome.programmer = board::BoardRef();
    if (Devicecount == 1) {
        outcome.offerInstallation = board::BoardRef(LastDevice);
        outcome.offeredType = lastType;
    }
    return outcome;
}

}  // namespace varnholt
