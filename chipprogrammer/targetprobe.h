// The probe's conversation with the target through the programmer firmware:
// plain C++ over the board layer, no widgets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "board/device.h"

namespace usbasp {

// The names of the chip programmer's ISP clock steps; the index is the value
// sent with FUNC_SET_ISP_SPEED (index 0 is unused). The search tries the
// fastest step first.
inline constexpr int kSlowestIspSpeed = 1;
inline constexpr int kFastestIspSpeed = 7;
inline constexpr std::array<std::string_view, kFastestIspSpeed + 1> ISPSpeeds = {
    "", "~1 khz", "93.75 khz", "187.5 khz", "375 khz", "750 khz", "1.5 Mhz", "3 Mhz"};

// Sends four ISP command bytes; the fourth reply byte (0 to 255), or -1 when
// the request did not return four bytes.
std::int32_t ISP_TRANSMIT(const board::DeviceHandle& DeviceHandle, std::uint8_t B0,
                          std::uint8_t B1, std::uint8_t B2, std::uint8_t B3);

using Signature = std::array<std::uint8_t, 3>;

// What a supply voltage (in tenths of a volt) says about the target.
enum class TargetSupply { None, WrongAttached, Attached };
// Below 2.1 V nothing is attached, up to 2.6 V a target is attached the wrong
// way round; 2.7 V still reads as nothing, and from 2.8 V on a target is there.
TargetSupply classifySupply(std::uint8_t tenths);

// A signature that can belong to a part: neighbouring bytes differ. A target
// that does not answer gives three equal bytes (0xFF each).
bool signatureLooksValid(const Signature& id);

// The requests of the probe on a handle the caller opened and closes.
class UsbaspTarget {
public:
    explicit UsbaspTarget(const board::DeviceHandle& handle) : handle_(handle) {}

    // The target's supply in tenths of a volt; none when the byte did not come.
    std::optional<std::uint8_t> readVoltage() const;
    void setIspSpeed(int step) const;
    void connect() const;
    // True when the target entered programming mode.
    bool enableProgramming() const;
    // The three signature bytes; a byte that did not come reads as 0xFF.
    Signature readSignature() const;
    void disconnect() const;
    // A request found the board gone from the bus.
    bool boardGone() const { return handle_.deviceGone(); }

private:
    // A request whose answer is not looked at.
    void command(int request, int value) const;

    const board::DeviceHandle& handle_;
};

}  // namespace usbasp
