#include "board/boardprotocol.h"

#include "board/device.h"

namespace board {

bool isKnownProgrammerType(ProgrammerType type) {
    return (type >= PROGRAMMER_TYPE_BOOTLOADER && type <= PROGRAMMER_TYPE_USER_SOFTWARE) ||
           (type >= PROGRAMMER_TYPE_TAKT && type <= PROGRAMMER_TYPE_ONEWIRE_ADAPTER);
}

int requestOnce(libusb::PUSBDevice device, int request, void* buffer, int length) {
    return DeviceHandle(device).in(request, 0, 0, buffer, length, kTransferTimeoutMs);
}

ControllerNames controllerNames(Controller controller) {
    ControllerNames names;
    switch (controller.code) {
        case CONTROLLER_ATMEGA8: names = {"m8_", "ATMega8(L)"}; break;
        case CONTROLLER_ATMEGA88: names = {"m88_", "ATMega88(V)"}; break;
        case CONTROLLER_ATMEGA168: names = {"m168_", "ATMega168(V)"}; break;
        default: return {};
    }
    if (controller.hardwareVersion > 0) {
        const std::string version = std::to_string(controller.hardwareVersion);
        names.prefix = "v" + version + names.prefix;
        names.longName += " (V" + version + ")";
    }
    return names;
}

}  // namespace board
