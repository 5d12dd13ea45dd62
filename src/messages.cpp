/*
 * Keeps one registry of translatable messages per process and fills printf-style placeholders in
 * their texts. Each ResourceString constructor calls Messages::add, which stores the message in a
 * function-local map under its lower-cased "group.name" id; find, translate, group and all then
 * work on that same map, and the addresses they hand out stay valid because map nodes never move.
 * FormatMessage walks a pattern and gives each placeholder to parseSpec. When the placeholder
 * parses and an argument is left, formatOne converts that argument to the kind the conversion
 * wants and pads it with padded.
 */
#include "messages.h"

#include <QLocale>

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

namespace korvalis {
namespace {

// Keyed by lower-case id; std::map keeps node addresses stable.
std::map<std::string, Message, std::less<>>& registry() {
    // The map is built on the first call, so ResourceString objects constructed during static
    // initialisation in other source files find it ready, whatever order those files are
    // initialised in.
    static std::map<std::string, Message, std::less<>> messages;
    return messages;
}

std::string makeId(std::string_view group, std::string_view name) {
    std::string id = asciiLower(group);
    id += '.';
    id += asciiLower(name);
    return id;
}


// One placeholder as written: "%" flags width "." precision length conversion.
struct Spec {
    std::size_t length = 0;  // characters from the '%' to the conversion
    bool left = false, plus = false, space = false, zero = false, alternate = false;
    int width = 0;
    std::optional<int> precision;
    char conversion = 's';
};

// Widths and precisions beyond this are no translator's; such a
// placeholder stays as written rather than filling memory.
constexpr int kMaxField = 1024;

// Leaves `at` on the first non-digit, and no digits read as 0. The check inside the loop stops
// before int can overflow: "2000" gives null at its fourth digit.
std::optional<int> readNumber(std::string_view pattern, std::size_t& at) {
    int value = 0;
    while (at < pattern.size() && pattern[at] >= '0' && pattern[at] <= '9') {
        value = value * 10 + (pattern[at++] - '0');
        if (value > kMaxField) return std::nullopt;
    }
    return value;
}

// Flags may repeat in any order, and any number of h, l and L letters is skipped. Null comes back
// for a width or precision over kMaxField, for a pattern that ends early, or for a conversion
// outside "diuxXfs". Example: "%-08.3lx" has flags '-' and '0', width 8, precision 3 and length 8.
std::optional<Spec> parseSpec(std::string_view pattern, std::size_t start) {
    Spec spec;
    std::size_t at = start + 1;
    for (; at < pattern.size(); ++at) {
        const char c = pattern[at];
        if (c == '-') spec.left = true;
        else if (c == '+') spec.plus = true;
        else if (c == ' ') spec.space = true;
        else if (c == '0') spec.zero = true;
        else if (c == '#') spec.alternate = true;
        else break;
    }
    const std::optional<int> width = readNumber(pattern, at);
    if (!width) return std::nullopt;
    spec.width = *width;
    // A '.' with no digits after it means precision 0, so "%.f" prints no decimals.
    if (at < pattern.size() && pattern[at] == '.') {
        ++at;
        const std::optional<int> precision = readNumber(pattern, at);
        if (!precision) return std::nullopt;
        spec.precision = *precision;
    }
    while (at < pattern.size() && (pattern[at] == 'h' || pattern[at] == 'l' || pattern[at] == 'L')) {
        ++at;
    }
    if (at >= pattern.size()) return std::nullopt;
    const char conversion = pattern[at];
    if (std::string_view("diuxXfs").find(conversion) == std::string_view::npos) return std::nullopt;
    // Folding 'i' and 'u' into 'd' leaves formatOne only d, x, X, f and s to handle; the sign
    // comes from the argument, not from the letter.
    spec.conversion = conversion == 'i' || conversion == 'u' ? 'd' : conversion;
    spec.length = at + 1 - start;
    return spec;
}

std::string decimalSeparator() { return QLocale::system().decimalPoint().toStdString(); }

// Shortest text that reads back as the same number.
std::string plainNumber(double value) {
    // to_chars without a format gives the shortest form that reads back the same, such as "0.1" or
    // "1e+21"; only the '.' is swapped for the system locale's separator.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), result.ptr);
    if (const std::size_t point = text.find('.'); point != std::string::npos) {
        text.replace(point, 1, decimalSeparator());
    }
    return text;
}

std::string fixedNumber(double value, int precision) {
    if (!std::isfinite(value)) return plainNumber(value);
    // Only the magnitude is written, and callers add the sign. The buffer fits the 309 integer
    // digits of the largest double plus a precision of up to kMaxField.
    std::array<char, 400 + kMaxField> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                      std::chars_format::fixed, precision);
    std::string text(buffer.data(), result.ptr);
    if (const std::size_t point = text.find('.'); point != std::string::npos) {
        text.replace(point, 1, decimalSeparator());
    }
    return text;
}

// An integer as a sign and its magnitude.
struct Integer {
    bool negative = false;
    std::uint64_t magnitude = 0;
    int bits = 64;  // of the argument's own type, for "%x" of a negative number
};

// A signed argument is masked to its own width, and the top bit gives the sign. Example: an int8
// of -3 arrives as 0xFF..FD and is masked to 0xFD. It is negative, and (~0xFD + 1) masked to 8
// bits gives magnitude 3.
std::optional<Integer> integerOf(const FormatArg& arg) {
    switch (arg.kind()) {
        case FormatArg::Kind::Signed: {
            const int bits = arg.bits();
            std::uint64_t raw = arg.bitsOfInteger();
            if (bits < 64) raw &= (std::uint64_t{1} << bits) - 1;
            const bool negative = bits < 64 ? (raw >> (bits - 1)) & 1 : (raw >> 63) & 1;
            const std::uint64_t magnitude =
                negative ? ((~raw + 1) & (bits < 64 ? (std::uint64_t{1} << bits) - 1 : ~std::uint64_t{0}))
                         : raw;
            return Integer{negative, magnitude, bits};
        }
        case FormatArg::Kind::Unsigned: return Integer{false, arg.bitsOfInteger(), arg.bits()};
        case FormatArg::Kind::Float: {
            // std::round sends halves away from zero. A value that is not finite, or whose size is
            // 9.2e18 or more, gives null, which keeps the cast to int64 in range.
            const double value = std::round(arg.floating());
            if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return std::nullopt;
            const auto whole = static_cast<std::int64_t>(value);
            return Integer{whole < 0, static_cast<std::uint64_t>(whole < 0 ? -whole : whole), 64};
        }
        case FormatArg::Kind::Text: {
            const std::string& text = arg.text();
            // Only an optional '-' followed by decimal digits and nothing else counts. "12a", ""
            // and "+5" give null, and "-0" comes out not negative.
            const bool negative = !text.empty() && text.front() == '-';
            const char* first = text.data() + (negative ? 1 : 0);
            const char* last = text.data() + text.size();
            std::uint64_t magnitude = 0;
            const auto result = std::from_chars(first, last, magnitude);
            if (first == last || result.ec != std::errc() || result.ptr != last) return std::nullopt;
            return Integer{negative && magnitude != 0, magnitude, 64};
        }
    }
    return std::nullopt;
}

std::optional<double> floatOf(const FormatArg& arg) {
    switch (arg.kind()) {
        case FormatArg::Kind::Float: return arg.floating();
        case FormatArg::Kind::Signed:
        case FormatArg::Kind::Unsigned: {
            const Integer value = *integerOf(arg);
            const auto magnitude = static_cast<double>(value.magnitude);
            return value.negative ? -magnitude : magnitude;
        }
        case FormatArg::Kind::Text: {
            const std::string& text = arg.text();
            double value = 0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
            if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) {
                return std::nullopt;
            }
            return value;
        }
    }
    return std::nullopt;
}

std::string textOf(const FormatArg& arg) {
    switch (arg.kind()) {
        case FormatArg::Kind::Text: return arg.text();
        case FormatArg::Kind::Float: return plainNumber(arg.floating());
        default: {
            const Integer value = *integerOf(arg);
            return (value.negative ? "-" : "") + std::to_string(value.magnitude);
        }
    }
}

// Counts characters, not bytes, so that a UTF-8 text is cut and padded whole.
std::size_t characters(std::string_view text) {
    // Every byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character, so the two
    // bytes of "é" count once.
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Cuts just before the character that follows the first `limit` characters: "héllo" with limit 2
// keeps "hé". Shorter texts come back whole.
std::string cutToCharacters(const std::string& text, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == limit) {
            return text.substr(0, i);
        }
    }
    return text;
}

// Pads to the width: blanks on the left (on the right with '-'), or zeros
// between the sign and the digits with '0'.
std::string padded(const Spec& spec, std::string sign, std::string body, bool zeroPad) {
    // For width 6, sign "-" and body "42", zero padding gives "-00042", plain padding gives "
    // -42" and the '-' flag gives "-42   ". A body at or above the width is never cut.
    const std::size_t used = characters(sign) + characters(body);
    const std::size_t width = static_cast<std::size_t>(spec.width);
    if (used >= width) return sign + body;
    const std::size_t fill = width - used;
    if (spec.left) return sign + body + std::string(fill, ' ');
    if (zeroPad) return sign + std::string(fill, '0') + body;
    return std::string(fill, ' ') + sign + body;
}

std::string signOf(const Spec& spec, bool negative) {
    if (negative) return "-";
    if (spec.plus) return "+";
    if (spec.space) return " ";
    return {};
}

std::string asText(const Spec& spec, const std::string& text) {
    const std::string shown = spec.precision ? cutToCharacters(text, *spec.precision) : text;
    return padded(spec, {}, shown, false);
}

std::string formatOne(const Spec& spec, const FormatArg& arg) {
    if (spec.conversion == 's') return asText(spec, textOf(arg));
    if (spec.conversion == 'f') {
        const std::optional<double> value = floatOf(arg);
        if (!value) return asText(spec, arg.text());
        const std::string body = fixedNumber(*value, spec.precision.value_or(2));
        // The `!= 0` test means -0.0 prints without a '-'.
        return padded(spec, signOf(spec, std::signbit(*value) && *value != 0), body,
                      spec.zero && !spec.left && std::isfinite(*value));
    }
    const std::optional<Integer> value = integerOf(arg);
    if (!value) return asText(spec, textOf(arg));
    std::string digits;
    std::string sign;
    if (spec.conversion == 'd') {
        digits = std::to_string(value->magnitude);
        sign = signOf(spec, value->negative);
    } else {
        // As printf does: a negative number shows its bits in its own width.
        std::uint64_t bits = value->magnitude;
        // The two's complement is masked to the argument's own width: an int8 of -1 prints "ff",
        // while an int64 of -1 prints sixteen f's.
        if (value->negative) {
            bits = ~bits + 1;
            if (value->bits < 64) bits &= (std::uint64_t{1} << value->bits) - 1;
        }
        std::array<char, 32> buffer{};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), bits, 16);
        digits.assign(buffer.data(), result.ptr);
        if (spec.conversion == 'X') {
            for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // The prefix sits where a sign would, so zero fill comes after it: "%#06x" of 26 gives
        // "0x001a".
        if (spec.alternate && bits != 0) sign = spec.conversion == 'X' ? "0X" : "0x";
    }
    // "%.3d" of 7 gives "007". A precision of 0 with the value 0 prints no digits at all.
    if (spec.precision) {
        if (*spec.precision == 0 && digits == "0") digits.clear();
        if (digits.size() < static_cast<std::size_t>(*spec.precision)) {
            digits.insert(0, static_cast<std::size_t>(*spec.precision) - digits.size(), '0');
        }
    }
    // With a precision, '0' is no flag for integers, as in printf.
    return padded(spec, sign, digits, spec.zero && !spec.left && !spec.precision);
}

}  // namespace

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string Message::id() const { return makeId(group, name); }

Message& Messages::add(std::string_view group, std::string_view name, std::string_view builtin) {
    // try_emplace creates a node only for a new id; current starts as the built-in text. A later
    // add under the same id, in any case, leaves the existing message untouched and returns it.
    auto [it, inserted] = registry().try_emplace(makeId(group, name));
    if (inserted) {
        it->second = Message{std::string(group), std::string(name), std::string(builtin),
                             std::string(builtin)};
    }
    return it->second;
}

Message* Messages::find(std::string_view id) {
    auto& messages = registry();
    auto it = messages.find(asciiLower(id));
    return it == messages.end() ? nullptr : &it->second;
}

bool Messages::translate(std::string_view id, std::string_view text) {
    Message* message = find(id);
    if (message == nullptr) return false;
    if (!text.empty()) message->current = std::string(text);
    return true;
}

void Messages::resetAll() {
    for (auto& [id, message] : registry()) message.current = message.builtin;
}

std::vector<const Message*> Messages::all() {
    std::vector<const Message*> out;
    for (const auto& [id, message] : registry()) out.push_back(&message);
    return out;
}

// Ids sort so that all ids with the prefix "group." form one run. The loop starts at the first id
// not below the prefix and stops at the first id without it; the trailing dot keeps "net" from
// matching "network.x".
std::vector<const Message*> Messages::group(std::string_view group) {
    const std::string prefix = asciiLower(group) + '.';
    std::vector<const Message*> out;
    auto& messages = registry();
    for (auto it = messages.lower_bound(prefix); it != messages.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0) break;
        out.push_back(&it->second);
    }
    return out;
}

// An argument is used only by a placeholder that parsed, so "%n" or a stray '%' leaves it for the
// next placeholder. Arguments left over at the end are ignored.
std::string FormatMessage(std::string_view Pattern, std::initializer_list<FormatArg> Args) {
    std::string out;
    auto arg = Args.begin();
    std::size_t i = 0;
    while (i < Pattern.size()) {
        if (Pattern[i] != '%') {
            out += Pattern[i++];
            continue;
        }
        if (i + 1 < Pattern.size() && Pattern[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        const std::optional<Spec> spec = parseSpec(Pattern, i);
        if (!spec || arg == Args.end()) {
            // Unknown, incomplete or without an argument: as written.
            const std::size_t length = spec ? spec->length : 1;
            out += Pattern.substr(i, length);
            i += length;
            continue;
        }
        out += formatOne(*spec, *arg++);
        i += spec->length;
    }
    return out;
}

// Keeping the node's address lets text() follow later translate and resetAll calls.
ResourceString::ResourceString(const char* group, const char* name, const char* builtin)
    : message_(&Messages::add(group, name, builtin)) {}

}  // namespace korvalis
