#include "partmodel/partnumber.h"

#include <string>

#include "messages.h"

namespace korvalis {
namespace {

const ResourceString strInvalidInteger{"sysconst", "SInvalidInteger",
                                       "\"%s\" ist keine gültige Ganzzahl"};

int digitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    return value < base ? value : -1;
}

std::optional<std::uint32_t> parseDigits(std::string_view text, int base, std::uint64_t limit) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const int digit = digitValue(c, base);
        if (digit < 0) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > limit) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

[[noreturn]] void invalidInteger(std::string_view text) {
    std::string message = strInvalidInteger.text();
    if (auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, text);
    throw NumberError(message);
}

}  // namespace

std::optional<std::uint32_t> parseHexDigits(std::string_view text) {
    return parseDigits(text, 16, 0xFFFFFFFFu);
}

std::int32_t parsePartNumber(std::string_view text) {
    std::string_view rest = text;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    std::optional<std::uint32_t> magnitude;
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        magnitude = parseHexDigits(rest.substr(2));
    } else if (rest.starts_with("$")) {
        magnitude = parseHexDigits(rest.substr(1));
    } else {
        magnitude = parseDigits(rest, 10, negative ? 0x80000000u : 0x7FFFFFFFu);
    }
    if (!magnitude) invalidInteger(text);
    const std::uint32_t bits = negative ? 0u - *magnitude : *magnitude;
    return static_cast<std::int32_t>(bits);
}

}  // namespace korvalis
