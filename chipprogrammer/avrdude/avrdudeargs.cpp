#include "avrdude/avrdudeargs.h"

#include <string_view>

#include "avrdude/registertext.h"

namespace avrdude {
namespace {

// avrdude's memory names of the register names of the part files.
struct RegisterName {
    std::string_view name;
    std::string_view memory;
};
constexpr RegisterName kFuseRegisters[] = {{"LOW", "lfuse"}, {"HIGH", "hfuse"}, {"EXTENDED", "efuse"}};
constexpr RegisterName kLockRegisters[] = {{"LOCKBIT", "lock"}};

std::string fileOperation(std::string_view memory, const std::string& file) {
    // -U takes memory:op:file:format; a colon in the name would move the
    // format and make avrdude write something else or fail.
    if (splitsOperation(file)) {
        throw FileNameError("avrdude cannot take the " + std::string(memory) + " file \"" + file +
                                "\": its name holds a colon",
                            file);
    }
    return std::string(memory) + ":w:" + file + ":a";
}

// Each line "  NAME: 0xHH" of a known name becomes "-U memory:w:0xHH:m".
// avrdude would pass over words that are no operation and drop a second
// operation on the same memory, so a line of another name, a name given
// twice or a value beyond a byte is refused.
template <std::size_t N>
void appendRegisters(std::vector<std::string>& args, const std::string& text,
                     const RegisterName (&names)[N], const char* what) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    bool used[N] = {};
    for (const RegisterLine& line : registerLines(text)) {
        const auto refuse = [&](const char* why) {
            throw ArgumentError(std::string("the ") + what + " text holds a line that " + why +
                                ": \"" + line.text + "\"");
        };
        if (!line.wellFormed()) refuse("is no register");
        std::size_t i = 0;
        while (i < N && names[i].name != line.name) ++i;
        if (i == N) refuse("avrdude has no memory for");
        if (used[i]) refuse("names its register again");
        if (!line.value) refuse("holds more than a byte");
        used[i] = true;
        args.push_back("-U");
        args.push_back(std::string(names[i].memory) + ":w:0x" + kDigits[*line.value >> 4] +
                       kDigits[*line.value & 0xF] + ":m");
    }
}

}  // namespace

bool splitsOperation(std::string_view fileName) {
    return fileName.find(':') != std::string_view::npos;
}

std::vector<std::string> programmingArguments(const ProgramChoice& choice) {
    // Without -F avrdude checks the chip's signature against the part, and
    // without -V it reads back every memory it wrote: a chip is programmed
    // only when it is the chosen part, and a row is OK only once verified.
    std::vector<std::string> args = {"-c", "usbasp", "-p", choice.partId};
    if (choice.flash) {
        args.push_back("-U");
        args.push_back(fileOperation("flash", choice.flashFile));
    }
    if (choice.eeprom) {
        args.push_back("-U");
        args.push_back(fileOperation("eeprom", choice.eepromFile));
    }
    if (choice.fuses) appendRegisters(args, choice.fuseText, kFuseRegisters, "fuse");
    if (choice.lockBits) appendRegisters(args, choice.lockBitText, kLockRegisters, "lock-bit");
    return args;
}

}  // namespace avrdude
