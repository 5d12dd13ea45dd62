#include "board/identify.h"

#include "board/device.h"

namespace board {

TypeQuery queryType(libusb::PUSBDevice device) {
    std::uint8_t type = 0;
    const DeviceHandle handle(device);
    const int result = handle.in(FUNC_TYPE, 0, 0, &type, 1, kTransferTimeoutMs);
    if (result == 1) return {TypeAnswer::Type, type};
    if (result == 0) return {TypeAnswer::PlainUsbasp, 0};
    return {TypeAnswer::NoAccess, 0};
}

IdentifyResult identify(libusb::PUSBDevice device) {
    IdentifyResult outcome;
    if (device == nullptr) return outcome;
    const DeviceHandle handle(device);
    if (!handle) {
        outcome.error = lastError();
        return outcome;
    }
    auto ask = [&](int request, void* buffer, int length) {
        if (handle.in(request, 0, 0, buffer, length, kTransferTimeoutMs) == length) return true;
        outcome.error = lastError();
        return false;
    };

    std::uint8_t type = 0;
    if (!ask(FUNC_TYPE, &type, 1)) return outcome;
    outcome.typeRead = type;
    Identity identity{type, std::nullopt};
    if (type == PROGRAMMER_TYPE_BOOTLOADER) {
        std::uint8_t controllerByte = 0;
        if (!ask(FUNC_GET_CONTROLLER, &controllerByte, 1)) return outcome;
        const Controller controller = decodeController(controllerByte);
        outcome.controllerRead = controller;
        std::uint8_t size[2] = {};
        if (!ask(FUNC_GET_PAGESIZE, size, 2)) return outcome;
        identity.bootloader = BootloaderInfo{controller, controllerNames(controller),
                                             decodePageSize(size[0], size[1])};
    }
    outcome.identity = identity;
    return outcome;
}

}  // namespace board
