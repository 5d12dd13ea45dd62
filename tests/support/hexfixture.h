// Intel HEX text and images for firmware fixtures.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "firmware/firmwareload.h"
#include "firmware/intelhex.h"

namespace hexfixture {

// The loader's texts in plain English, so that a test reads what each
// message part says.
inline const korvalis::LoaderTexts kLoaderTexts{.invalidHexFile = "invalid",
                                                .hexFileToBig = "too big",
                                                .badLine = "line %d of %s %s: %s",
                                                .notARecord = "is no record",
                                                .checksumWrong = "has a wrong checksum",
                                                .unsupportedType = "has type %.2X",
                                                .afterEndRecord = "follows the end record",
                                                .moreBadLines = "%d more",
                                                .noEndRecord = "%s has no end record",
                                                .fileUnreadable = "cannot read %s: %s",
                                                .notRegularFile = "%s is no regular file",
                                                .fileTooLarge = "%s has %d bytes, at most %d"};

// Intel HEX text for an image: data records of up to 16 bytes with their
// checksums, CR LF line ends, then the end record.
inline std::string toIntelHex(const korvalis::Bytearray& image, bool endRecord = true) {
    std::ostringstream out;
    char buffer[80];
    for (std::size_t start = 0; start < image.size(); start += 16) {
        const std::size_t n = std::min<std::size_t>(16, image.size() - start);
        unsigned sum = static_cast<unsigned>(n + (start >> 8) + (start & 0xFF));
        std::snprintf(buffer, sizeof buffer, ":%02zX%04zX00", n, start);
        out << buffer;
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(buffer, sizeof buffer, "%02X", image[start + i]);
            out << buffer;
            sum += image[start + i];
        }
        std::snprintf(buffer, sizeof buffer, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out << buffer;
    }
    if (endRecord) out << ":00000001FF\r\n";
    return out.str();
}

// An image whose bytes differ from their neighbours.
inline korvalis::Bytearray pattern(std::size_t length, std::uint8_t seed = 3) {
    korvalis::Bytearray image(length);
    for (std::size_t i = 0; i < length; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return image;
}

}  // namespace hexfixture
