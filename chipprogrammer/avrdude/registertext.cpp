/*
 * Splits a fuse or lock text at carriage returns and parses each line as "NAME: 0xDIGITS". It then
 * checks the lines in order against the part's register names and the register table and stops at
 * the first problem. A line that does not parse keeps its text with an empty name; one whose
 * digits exceed a byte keeps its name and digits but gets no value.
 */
#include "avrdude/registertext.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace avrdude {
namespace {

bool isNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

RegisterLine readLine(std::size_t number, std::string_view line) {
    RegisterLine read;
    read.number = number;
    read.text = std::string(line);
    constexpr std::string_view kSeparator = ": 0x";
    // Only the first ": 0x" separates, so in "LOW: 0x: 0x1" the digits ": 0x1" fail the hex test.
    const std::size_t colon = line.find(kSeparator);
    if (colon == std::string_view::npos) return read;
    const std::string_view name = line.substr(0, colon);
    const std::string_view digits = line.substr(colon + kSeparator.size());
    if (name.empty() || !std::all_of(name.begin(), name.end(), isNameCharacter) || digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), isHexDigit)) {
        return read;
    }
    read.name = std::string(name);
    read.digits = std::string(digits);
    unsigned value = 0;
    for (char c : digits) {
        const unsigned digit =
            std::isdigit(static_cast<unsigned char>(c))
                ? static_cast<unsigned>(c - '0')
                : static_cast<unsigned>(std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
        value = value * 16 + digit;
        // Stops as soon as the value passes a byte: "0x100" stops at its third digit with no
        // value, while leading zeros pass ("0x00FF" is 255). This also keeps a long digit string
        // from overflowing.
        if (value > 0xFF) return read;
    }
    read.value = static_cast<std::uint8_t>(value);
    return read;
}

}  // namespace

std::vector<RegisterLine> registerLines(std::string_view text) {
    std::vector<RegisterLine> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // Only '\r' ends a line; a '\n' stays in the line and makes it fail to parse.
        std::size_t end = text.find('\r', start);
        const bool ended = end != std::string_view::npos;
        if (!ended) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        // Blanks alone after the last carriage return make no line, but an empty line between two
        // carriage returns is kept and fails as NotARegister.
        if (line.empty() && !ended) break;
        lines.push_back(readLine(lines.size() + 1, line));
    }
    return lines;
}

CheckedText checkRegisterText(std::string_view text, korvalis::BitsModule module,
                              const std::vector<std::string>& moduleRegisters) {
    CheckedText checked;
    std::map<std::string, std::size_t> named;
    for (const RegisterLine& line : registerLines(text)) {
        const auto refuse = [&](TextProblem::Kind kind, std::size_t firstLine = 0) {
            return CheckedText{TextProblem{kind, line, firstLine}, {}};
        };
        if (!line.wellFormed()) return refuse(TextProblem::Kind::NotARegister);
        if (std::find(moduleRegisters.begin(), moduleRegisters.end(), line.name) ==
            moduleRegisters.end()) {
            return refuse(TextProblem::Kind::UnknownRegister);
        }
        const korvalis::AvrdudeRegister* known = korvalis::avrdudeRegister(line.name);
        if (known == nullptr) return refuse(TextProblem::Kind::NoMemory);
        if (known->module != module) return refuse(TextProblem::Kind::OtherModule);
        // Repetition is tested before the value, so "LOW: 0x01" followed by "LOW: 0x100" is
        // reported as Repeated, pointing at the first line's number.
        if (const auto first = named.find(line.name); first != named.end()) {
            return refuse(TextProblem::Kind::Repeated, first->second);
        }
        named.emplace(line.name, line.number);
        if (!line.value) return refuse(TextProblem::Kind::ValueTooLarge);
        checked.writes.push_back({known->memory, *line.value});
    }
    return checked;
}

}  // namespace avrdude
