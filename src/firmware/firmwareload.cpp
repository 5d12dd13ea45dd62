#include "firmware/firmwareload.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "firmware/codedfile.h"
#include "firmware/codedkey.h"
#include "messages.h"

namespace korvalis {
namespace {

constexpr std::size_t kSmallControllerLimit = 6140;
constexpr std::size_t kLargeControllerLimit = kLargestFirmwareSizeLimit;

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

LoadResult LoadFirmware(const std::string& fileName, bool coded, std::size_t sizeLimit,
                        const LoaderTexts& texts,
                        const std::function<void(const std::string&)>& show, Bytearray& image) {
    image.clear();
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        const std::string reason = std::strerror(errno);
        if (!texts.fileUnreadable.empty()) {
            throw std::runtime_error(FormatMessage(texts.fileUnreadable, {fileName, reason}));
        }
        throw std::runtime_error("Unable to open file \"" + fileName + "\": " + reason);
    }
    return LoadFirmware(in, fileName, coded, sizeLimit, texts, show, image);
}

LoadResult LoadFirmware(std::istream& in, const std::string& fileName, bool coded,
                        std::size_t sizeLimit, const LoaderTexts& texts,
                        const std::function<void(const std::string&)>& show, Bytearray& image) {
    image.clear();

    // No part of a rejected file may stay behind for a later page loop.
    auto fail = [&](LoadOutcome outcome, std::int32_t result, int badLines) {
        image.clear();
        return LoadResult{outcome, result, badLines};
    };
    auto textOr = [&](const std::string& own) { return own.empty() ? texts.invalidHexFile : own; };
    // Said once reading has ended, whichever way.
    auto tellSkipped = [&](int badLines) {
        if (badLines > kMaxBadHexLines) {
            show(FormatMessage(textOr(texts.badLinesSkipped), {badLines - kMaxBadHexLines}));
        }
    };

    // Before any line has parsed the file counts as one without its end record.
    std::int32_t result = 0;
    bool anyParsed = false;
    int badLines = 0;
    std::string line;
    while (readLine(in, line)) {
        const std::string text = coded ? Decrypt(line, MY_KEY) : line;
        HexRecord record;
        try {
            record = parseHexRecord(text);
        } catch (const HexParseError&) {
            if (++badLines <= kMaxBadHexLines) show(line);
            continue;
        }
        result = record.result;
        anyParsed = true;
        if (result < 0) {
            tellSkipped(badLines);
            show(texts.invalidHexFile + " " + std::to_string(result) + " " + text);
            return fail(LoadOutcome::Rejected, result, badLines);
        }
        storeHexRecord(record, image);
    }
    if (in.bad()) {
        const std::string reason = std::strerror(errno);
        image.clear();
        if (!texts.fileUnreadable.empty()) {
            throw std::runtime_error(FormatMessage(texts.fileUnreadable, {fileName, reason}));
        }
        throw std::runtime_error("Unable to read file \"" + fileName + "\"");
    }
    tellSkipped(badLines);
    if (!anyParsed && badLines > 0) {
        show(FormatMessage(textOr(texts.notIntelHexFile), {fileName}));
        return fail(LoadOutcome::NotIntelHex, result, badLines);
    }

    if (result != IHEX_END_OF_FILE) show(texts.invalidHexFile + " " + std::to_string(result));
    if (image.size() > sizeLimit) {
        show(texts.hexFileToBig);
        return fail(LoadOutcome::TooBig, result, badLines);
    }
    return {LoadOutcome::Loaded, result, badLines};
}

bool LoadFirmwareFile(const std::string& fileName, bool coded, std::size_t sizeLimit,
                      const LoaderTexts& texts, const std::function<void(const std::string&)>& show,
                      Bytearray& image) {
    return LoadFirmware(fileName, coded, sizeLimit, texts, show, image).loaded();
}

}  // namespace korvalis
