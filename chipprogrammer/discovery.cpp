#include "discovery.h"

#include <stdexcept>
#include <vector>

#include "board/boardprotocol.h"
#include "board/identify.h"
#include "board/usbaspmatch.h"
#include "uprogrammer.h"

namespace varnholt {
namespace {

// avrdude, started now, could open another device than the programmer.
bool mayOpenAnother(AvrdudeDevice reach) {
    return reach == AvrdudeDevice::Several || reach == AvrdudeDevice::Other;
}

// The outcome's word on the devices avrdude could open, once its programmer
// is decided.
DiscoveryOutcome withAvrdudeDevice(DiscoveryOutcome outcome, bool toldSeveral) {
    if (outcome.programmer.empty()) return outcome;
    outcome.severalProgrammers = mayOpenAnother(avrdudeDevice(outcome.programmer));
    if (outcome.severalProgrammers && !toldSeveral) {
        outcome.severalLine = uprogrammer::strSeveralProgrammers.text();
    }
    return outcome;
}

}  // namespace

AvrdudeDevice avrdudeDevice(const board::BoardRef& programmer) {
    const std::vector<libusb::PUSBDevice> accepted = board::usbaspsAvrdudeAccepts();
    if (accepted.empty()) return AvrdudeDevice::Nothing;
    if (accepted.size() > 1) return AvrdudeDevice::Several;
    return accepted.front() == programmer.find() ? AvrdudeDevice::Programmer : AvrdudeDevice::Other;
}

void requireOneUsbasp(const board::BoardRef& programmer) {
    // Without a programmer the one USBasp avrdude would open is none the
    // probe has addressed. (One that left since discovery leaves avrdude
    // nothing to open, or another device, which is refused below.)
    if (programmer.empty()) throw std::runtime_error(uprogrammer::strNoProgrammerForAvrdude.text());
    board::refreshDeviceList();
    if (mayOpenAnother(avrdudeDevice(programmer))) {
        throw std::runtime_error(uprogrammer::strLeaveOneProgrammer.text());
    }
}

DiscoveryOutcome discoverBoards(const board::BoardRef& current, bool toldSeveral) {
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
    if (Found) return withAvrdudeDevice(outcome, toldSeveral);
    if (NewProgrammer != nullptr) {
        outcome.status = uprogrammer::strNewProgrammerFound.text();
        outcome.programmer = board::BoardRef(NewProgrammer);
        outcome.appeared = true;
        return withAvrdudeDevice(outcome, toldSeveral);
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
