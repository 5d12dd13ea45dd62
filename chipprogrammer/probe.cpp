#include "probe.h"

#include <QScopedValueRollback>
#include <QString>

#include <exception>

#include "uprogrammer.h"

namespace varnholt {

using namespace uprogrammer;

TickOutcome TargetProbe::tick(const board::BoardRef& programmer) {
    // The search lets events run, and the timer goes on ticking meanwhile: a
    // second search inside the first would read the signature again and
    // complete the first one's lines.
    if (ticking_) return {};
    const QScopedValueRollback<bool> ticking(ticking_, true);
    const libusb::PUSBDevice device = programmer.find();
    if (device == nullptr) return {};
    const board::DeviceHandle handle(device);
    if (!handle) return {};
    try {
        return probe(usbasp::UsbaspTarget(handle));
    } catch (const std::exception&) {
        // A part file that cannot be read ends this tick only; with the
        // target still unidentified the next tick searches again.
        return {};
    }
}

TickOutcome TargetProbe::probe(const usbasp::UsbaspTarget& target) {
    const std::optional<std::uint8_t> tenths = target.readVoltage();
    if (!tenths) return {};
    TickOutcome outcome;
    switch (usbasp::classifySupply(*tenths)) {
        case usbasp::TargetSupply::None:
            host_.status(strNoDeviceAttatched.text(), true);
            DeviceAttatched = false;
            outcome.releasePartChoice = true;
            break;
        case usbasp::TargetSupply::WrongAttached:
            host_.status(strDeviceWrongAttatched.text(), true);
            DeviceAttatched = false;
            outcome.releasePartChoice = true;
            break;
        case usbasp::TargetSupply::Attached:
            showVoltage(*tenths);
            if (!DeviceAttatched && searchIspSpeed(target)) DeviceAttatched = true;
            break;
    }
    return outcome;
}

// The voltage line is updated in place while it is the last line.
void TargetProbe::showVoltage(std::uint8_t tenths) {
    // Characters, not bytes: a translation may begin with umlauts.
    const std::optional<std::string> last = host_.lastLine();
    const bool voltageIsLast =
        last && QString::fromStdString(*last).left(kVoltageLineCompared) ==
                    QString::fromStdString(strDeviceAttatched.text()).left(kVoltageLineCompared);
    host_.status(deviceAttachedText(tenths), !voltageIsLast);
}

void TargetProbe::restart() {
    DeviceAttatched = false;
    ++appearances_;
}

bool TargetProbe::searchIspSpeed(const usbasp::UsbaspTarget& target) {
    const unsigned board = appearances_;
    host_.letEventsRun();
    if (board != appearances_) return false;
    for (int step = usbasp::kFastestIspSpeed; step >= usbasp::kSlowestIspSpeed; --step) {
        target.setIspSpeed(step);
        host_.status(tryingIspSpeedText(step), true);
        host_.letEventsRun();
        if (board != appearances_) return false;
        target.connect();
        if (target.enableProgramming()) {
            completeLastLine(true);
            DeviceID = target.readSignature();
            host_.status(deviceIdText(DeviceID), true);
            target.disconnect();
            if (usbasp::signatureLooksValid(DeviceID)) {
                host_.selectDevice();
                return true;
            }
        }
        completeLastLine(false);
        // A board that left takes no more speeds; the next one is probed
        // anew when discovery finds it.
        if (target.boardGone()) return false;
        target.disconnect();
    }
    return true;
}

void TargetProbe::completeLastLine(bool ok) {
    host_.status(withOutcome(host_.lastLine().value_or(std::string()), ok), false);
}

}  // namespace varnholt
