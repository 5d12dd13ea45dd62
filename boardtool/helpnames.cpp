/*
 * Builds help page names by joining a fixed family prefix, a firmware kind and a language suffix.
 * firmwarePage, entryPage and ownFirmwarePage each get a kind and end in kindPage. An empty kind
 * still gives the family and language joined.
 */
#include "helpnames.h"

#include "board/boardprotocol.h"

namespace help {

namespace {
constexpr std::string_view kFamily = "Brenvot-ISP-Firmwares";
constexpr std::string_view kLanguage = "de";
}  // namespace

std::string_view firmwareKind(int programmerType) {
    using namespace board;
    switch (programmerType) {
        case PROGRAMMER_TYPE_USBASP: return "USBasp";
        case PROGRAMMER_TYPE_I2C_ADAPTER: return "I2C";
        case PROGRAMMER_TYPE_BITBANGING_ADAPTER: return "Bitbanging";
        case PROGRAMMER_TYPE_LOGIC_ANALYZER: return "Logcanalyzer";
        case PROGRAMMER_TYPE_USER_SOFTWARE: return "User";
        case PROGRAMMER_TYPE_TAKT: return "Takt";
        case PROGRAMMER_TYPE_OSZILLOSCOPE: return "Oszi";
        case PROGRAMMER_TYPE_JTAG_ADAPTER: return "Jtag";
        case PROGRAMMER_TYPE_ONEWIRE_ADAPTER: return "Onewire";
        default: return {};
    }
}

std::string kindPage(std::string_view kind) {
    std::string page(kFamily);
    page += kind;
    page += kLanguage;
    return page;
}

std::string firmwarePage(int programmerType) {
    const std::string_view kind = firmwareKind(programmerType);
    // An unknown programmer type gives an empty string rather than the family-plus-language name,
    // so a caller can tell that no page exists.
    return kind.empty() ? std::string() : kindPage(kind);
}

std::string entryPage(std::string_view entry) {
    const std::size_t underscore = entry.rfind('_');
    // "Takt_1.0" is cut at its last underscore to "Takt". An entry without one goes on with the
    // empty kind.
    return kindPage(underscore == std::string_view::npos ? std::string_view() : entry.substr(0, underscore));
}

std::string ownFirmwarePage() { return kindPage(firmwareKind(board::PROGRAMMER_TYPE_USER_SOFTWARE)); }

}  // namespace help
