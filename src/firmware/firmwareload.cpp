#include "firmware/firmwareload.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "firmware/codedfile.h"
#include "firmware/codedkey.h"

namespace korvalis {
namespace {

constexpr std::size_t kSmallControllerLimit = 6140;
constexpr std::size_t kLargeControllerLimit = 14335;

// A text line ends in LF, CR LF or CR alone, as text files of every
// platform do; the end is not part of the line.
bool readLine(std::istream& in, std::string& line) {
    line.clear();
    std::istream::int_type c = in.get();
    if (c == std::istream::traits_type::eof()) return false;
    for (; c != std::istream::traits_type::eof(); c = in.get()) {
        if (c == '\n') break;
        if (c == '\r') {
            if (in.peek() == '\n') in.get();
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    return true;
}

}  // namespace

std::size_t FirmwareSizeLimit(std::uint8_t controller) {
    return controller > 2 ? kLargeControllerLimit : kSmallControllerLimit;
}

bool LoadFirmwareFile(const std::string& fileName, bool coded, std::size_t sizeLimit,
                      const LoaderTexts& texts, const std::function<void(const std::string&)>& show,
                      Bytearray& image) {
    image.clear();
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        throw std::runtime_error("Unable to open file \"" + fileName + "\": " +
                                 std::strerror(errno));
    }

    // Before any line has parsed the file counts as one without its end record.
    std::int32_t result = 0;
    std::string line;
    while (readLine(in, line)) {
        const std::string record = coded ? Decrypt(line, MY_KEY) : line;
        try {
            result = ReadIHexLine(record, image);
        } catch (const HexParseError&) {
            show(line);
            continue;
        }
        if (result < 0) {
            show(texts.invalidHexFile + " " + std::to_string(result) + " " + record);
            return false;
        }
    }
    if (in.bad()) throw std::runtime_error("Unable to read file \"" + fileName + "\"");

    if (result != IHEX_END_OF_FILE) show(texts.invalidHexFile + " " + std::to_string(result));
    if (image.size() > sizeLimit) {
        show(texts.hexFileToBig);
        image.clear();
        return false;
    }
    return true;
}

}  // namespace korvalis
