#include "loadcheck.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "encoder.h"
#include "firmware/firmwareload.h"

namespace firmwaretest {
namespace {

const korvalis::LoaderTexts kTexts{"invalid", "too big", "no hex: %s", "skipped %d"};

// Besides the bad lines and their count: the missing end record and the
// size, or the one message that ends the load.
constexpr std::size_t kOtherMessages = 2;

std::string checkOne(const std::string& text, bool coded, std::size_t limit) {
    std::istringstream in(text);
    korvalis::Bytearray image(7, 0xAB);  // what an earlier load left
    std::size_t messages = 0;
    const korvalis::LoadResult result = korvalis::LoadFirmware(
        in, "fuzz.hex", coded, limit, kTexts,
        [&](const std::string&) { ++messages; }, image);
    const std::string where = std::string(coded ? "coded" : "plain") + ", limit " +
                              std::to_string(limit) + ": ";
    if (image.size() > limit) return where + "image of " + std::to_string(image.size());
    if (!result.loaded() && !image.empty()) return where + "failed load kept " + std::to_string(image.size());
    // Each bad line up to the cap is shown, the ones past it counted once.
    const std::size_t badLines = static_cast<std::size_t>(result.badLines);
    const std::size_t cap = std::size_t{korvalis::kMaxBadHexLines};
    const std::size_t toldBadLines = std::min(badLines, cap) + (badLines > cap ? 1 : 0);
    if (messages < toldBadLines) {
        return where + std::to_string(messages) + " messages for " + std::to_string(badLines) +
               " bad lines";
    }
    if (messages > toldBadLines + kOtherMessages) {
        return where + std::to_string(messages) + " messages";
    }
    return {};
}

}  // namespace

std::string CheckLoads(std::string_view data) {
    const std::string plain(data);
    const std::string codedLines = korvalis::test::EncodeText(data);
    for (std::size_t limit : {korvalis::FirmwareSizeLimit(1), korvalis::FirmwareSizeLimit(3)}) {
        for (const auto& [text, coded] : {std::pair{plain, false}, std::pair{plain, true},
                                          std::pair{codedLines, true}}) {
            std::string broke = checkOne(text, coded, limit);
            if (!broke.empty()) return broke;
        }
    }
    return {};
}

}  // namespace firmwaretest
