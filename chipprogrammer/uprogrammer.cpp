/*
 * Turns the chip programmer's resource strings into finished status lines with
 * korvalis::FormatMessage. upperHex rewrites each lower-case "%x" conversion as "%X" before the
 * signature line is formatted, so the bytes come out in upper case whichever the text carries.
 */
#include "uprogrammer.h"

#include <cctype>

namespace uprogrammer {
namespace {

// The home platform's Format writes "%x" in upper-case digits, as "%X";
// a translation may carry either.
std::string upperHex(std::string pattern) {
    // Each '%' is followed past flag, width and length characters to its conversion letter.
    // Setting `at` to that letter means "%%x" stays as it is, because the second '%' is never
    // searched from.
    for (std::size_t at = pattern.find('%'); at != std::string::npos;
         at = pattern.find('%', at + 1)) {
        std::size_t end = at + 1;
        while (end < pattern.size() &&
               (std::isdigit(static_cast<unsigned char>(pattern[end])) ||
                std::string_view("-+ 0#.hlL").find(pattern[end]) != std::string_view::npos)) {
            ++end;
        }
        // A '%' with only flags or digits up to the end of the text has no conversion letter, so
        // the scan stops there.
        if (end >= pattern.size()) break;
        if (pattern[end] == 'x') pattern[end] = 'X';
        at = end;
    }
    return pattern;
}

}  // namespace

std::string deviceAttachedText(std::uint8_t tenths) {
    // The byte counts tenths of a volt, so 33 becomes 3.3.
    return korvalis::FormatMessage(strDeviceAttatched.text(), {tenths / 10.0});
}

std::string tryingIspSpeedText(int step) {
    // at() throws std::out_of_range for a step outside 0 to 7.
    return korvalis::FormatMessage(strTryingISPSpeed.text(),
                                   {usbasp::ISPSpeeds.at(static_cast<std::size_t>(step))});
}

std::string deviceIdText(const usbasp::Signature& id) {
    return korvalis::FormatMessage(upperHex(strDeviceID.text()), {id[0], id[1], id[2]});
}

std::string withOutcome(const std::string& line, bool ok) {
    return line + ".." + (ok ? strOK.text() : strFailed.text());
}

}  // namespace uprogrammer
