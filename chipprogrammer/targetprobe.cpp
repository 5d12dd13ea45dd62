/*
 * Drives a USBasp through control transfers to probe a target: it reads the supply, sets the ISP
 * speed, connects, enables programming and reads the signature. Helpers judge the supply reading
 * and the signature.
 */
#include "targetprobe.h"

#include "usbaspprotocol.h"

namespace usbasp {
namespace {

constexpr std::uint8_t kLowestWrongSupply = 21;
constexpr std::uint8_t kHighestWrongSupply = 26;
constexpr std::uint8_t kLowestAttachedSupply = 28;

}  // namespace

std::int32_t ISP_TRANSMIT(const board::DeviceHandle& DeviceHandle, std::uint8_t B0,
                          std::uint8_t B1, std::uint8_t B2, std::uint8_t B3) {
    std::uint8_t aresult[4] = {0, 0, 0, 0};
    // B0 and B1 travel as value, low byte first, and B2 and B3 as index. Only the fourth reply
    // byte is returned, and -1 unless all four arrive.
    const int result = DeviceHandle.in(USBASP_FUNC_TRANSMIT, B1 * 256 + B0, B3 * 256 + B2,
                                       aresult, 4, kTransmitTimeoutMs);
    return result == 4 ? aresult[3] : -1;
}

TargetSupply classifySupply(std::uint8_t tenths) {
    // 28 and above is Attached and 21 to 26 is WrongAttached; 27, or anything below 21, is None.
    if (tenths >= kLowestAttachedSupply) return TargetSupply::Attached;
    if (tenths >= kLowestWrongSupply && tenths <= kHighestWrongSupply) {
        return TargetSupply::WrongAttached;
    }
    return TargetSupply::None;
}

// A failed read leaves 0xFF in every byte, so that signature fails this test.
bool signatureLooksValid(const Signature& id) { return id[0] != id[1] && id[1] != id[2]; }

std::optional<std::uint8_t> UsbaspTarget::readVoltage() const {
    std::uint8_t tenths = 0;
    if (handle_.in(FUNC_GET_VOLTAGE, 0, 0, &tenths, 1, kProbeTimeoutMs) != 1) {
        return std::nullopt;
    }
    return tenths;
}

void UsbaspTarget::command(int request, int value) const {
    std::uint8_t scratch = 0;
    handle_.in(request, value, 0, &scratch, 1, kProbeTimeoutMs);
}

void UsbaspTarget::setIspSpeed(int step) const { command(FUNC_SET_ISP_SPEED, step); }

void UsbaspTarget::connect() const { command(USBASP_FUNC_CONNECT, 0); }

void UsbaspTarget::disconnect() const { command(USBASP_FUNC_DISCONNECT, 0); }

bool UsbaspTarget::enableProgramming() const {
    std::uint8_t answer = 0xFF;
    // Success needs exactly one reply byte, and that byte must be zero.
    return handle_.in(USBASP_FUNC_ENABLEPROG, 0, 0, &answer, 1, kProbeTimeoutMs) == 1 &&
           answer == 0;
}

Signature UsbaspTarget::readSignature() const {
    Signature id{};
    for (std::uint8_t address = 0; address < id.size(); ++address) {
        const std::int32_t answer = ISP_TRANSMIT(handle_, ISP_READ_SIGNATURE, 0x00, address, 0x00);
        id[address] = answer < 0 ? 0xFF : static_cast<std::uint8_t>(answer);
    }
    return id;
}

}  // namespace usbasp
