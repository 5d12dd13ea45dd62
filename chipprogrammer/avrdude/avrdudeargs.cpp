#include "avrdude/avrdudeargs.h"

#include <cctype>
#include <string_view>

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
    if (file.find(':') != std::string::npos) {
        throw FileNameError("avrdude cannot take the " + std::string(memory) + " file \"" + file +
                                "\": its name holds a colon",
                            file);
    }
    return std::string(memory) + ":w:" + file + ":a";
}

bool isHex(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

bool isName(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

// Each carriage-return-ended line "  NAME: 0xHH" becomes "-U memory:w:0xHH:m"
// for the first line of each known name. Any other well-formed line goes in
// as the text would split at its blanks ("NAME:" "0xHH:m"), so avrdude
// itself refuses it.
template <std::size_t N>
void appendRegisters(std::vector<std::string>& args, const std::string& text,
                     const RegisterName (&names)[N], const char* what) {
    bool used[N] = {};
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\r', start);
        const bool ended = end != std::string::npos;
        if (!ended) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        if (line.empty() && !ended) break;
        const std::size_t colon = line.find(": 0x");
        const std::string_view name = line.substr(0, colon);
        const std::string_view value =
            colon == std::string_view::npos ? std::string_view() : line.substr(colon + 2);
        if (colon == std::string_view::npos || !isName(name) || !isHex(value.substr(2))) {
            throw ArgumentError(std::string("the ") + what + " text holds a line that is no register: \"" +
                                std::string(line) + "\"");
        }
        const std::string suffix = ended ? ":m" : "";
        bool known = false;
        for (std::size_t i = 0; i < N; ++i) {
            if (!used[i] && names[i].name == name) {
                used[i] = true;
                known = true;
                args.push_back("-U");
                args.push_back(std::string(names[i].memory) + ":w:" + std::string(value) + suffix);
            }
        }
        if (!known) {
            args.push_back(std::string(name) + ":");
            args.push_back(std::string(value) + suffix);
        }
    }
}

}  // namespace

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
