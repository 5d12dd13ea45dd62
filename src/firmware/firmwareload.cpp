#include "firmwareload.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "codedfile.h"
#include "codedkey.h"

namespace korvalis {
namespace {

constexpr std::size_t kSmallControllerLimit = 6140;
constexpr std::size_t kLargeControllerLimit = 14335;

// Text lines end in LF or CR LF; both are the line's end, not its content.
bool readLine(std::ifstream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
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
