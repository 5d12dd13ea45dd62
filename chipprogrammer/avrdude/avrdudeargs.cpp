#include "avrdude/avrdudeargs.h"

#include <stdexcept>

namespace avrdude {
namespace {

std::string fileOperation(std::string_view memory, const std::string& file) {
    if (splitsOperation(file)) {
        throw std::logic_error("a " + std::string(memory) +
                               " file name with a colon passed the checks");
    }
    return std::string(memory) + ":w:" + file + ":a";
}

std::string registerOperation(const RegisterWrite& write) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string(write.memory) + ":w:0x" + kDigits[write.value >> 4] +
           kDigits[write.value & 0xF] + ":m";
}

}  // namespace

bool splitsOperation(std::string_view fileName) {
    return fileName.find(':') != std::string_view::npos;
}

std::string visibleFileName(std::string_view fileName) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string shown;
    for (std::size_t i = 0; i < fileName.size(); ++i) {
        auto c = static_cast<unsigned char>(fileName[i]);
        // U+0080 to U+009F, the C1 controls, in UTF-8.
        const bool c1 = c == 0xC2 && i + 1 < fileName.size() &&
                        static_cast<unsigned char>(fileName[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(fileName[i + 1]) <= 0x9F;
        if (c1) c = static_cast<unsigned char>(fileName[++i]);
        if (c < 0x20 || c == 0x7F || c1) {
            shown += {'<', kDigits[c >> 4], kDigits[c & 0xF], '>'};
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

bool holdsControlCharacter(std::string_view fileName) {
    return visibleFileName(fileName) != fileName;
}

std::vector<std::string> programmingArguments(const RunOperations& operations) {
    // Without -F avrdude checks the chip's signature against the part, and
    // without -V it reads back every memory it wrote: a chip is programmed
    // only when it is the chosen part, and a row is OK only once verified.
    std::vector<std::string> args = {"-c", "usbasp", "-p", operations.partId};
    if (operations.flashFile) {
        args.push_back("-U");
        args.push_back(fileOperation("flash", *operations.flashFile));
    }
    if (operations.eepromFile) {
        args.push_back("-U");
        args.push_back(fileOperation("eeprom", *operations.eepromFile));
    }
    for (const RegisterWrite& write : operations.registers) {
        args.push_back("-U");
        args.push_back(registerOperation(write));
    }
    return args;
}

}  // namespace avrdude
