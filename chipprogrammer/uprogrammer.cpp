#include "uprogrammer.h"

#include <QLocale>

#include <cstdio>

namespace uprogrammer {
namespace {

// Puts `value` where the first `placeholder` stands; a translation without
// it stays as it is.
void fillFirst(std::string& text, std::string_view placeholder, const std::string& value) {
    const std::size_t at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

std::string hexByte(std::uint8_t byte) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    return digits;
}

}  // namespace

std::string deviceAttachedText(std::uint8_t tenths) {
    char number[16];
    std::snprintf(number, sizeof number, "%u.%u0", tenths / 10u, tenths % 10u);
    std::string value = number;
    value.replace(value.find('.'), 1, QLocale::system().decimalPoint().toStdString());
    std::string text = strDeviceAttatched.text();
    fillFirst(text, "%f", value);
    return text;
}

std::string tryingIspSpeedText(int step) {
    std::string text = strTryingISPSpeed.text();
    fillFirst(text, "%s", std::string(usbasp::ISPSpeeds.at(static_cast<std::size_t>(step))));
    return text;
}

std::string deviceIdText(const usbasp::Signature& id) {
    std::string text = strDeviceID.text();
    for (std::uint8_t byte : id) fillFirst(text, "%.2x", hexByte(byte));
    return text;
}

std::string withOutcome(const std::string& line, bool ok) {
    return line + ".." + (ok ? strOK.text() : strFailed.text());
}

}  // namespace uprogrammer
