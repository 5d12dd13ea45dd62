/*
 * Asks avrdude for one part's memory sizes and reads its tab-separated listing. describePart runs
 * avrdude with a timeout and passes its standard output to parsePartListing, which takes the flash
 * and EEPROM sizes from ".ptmm" size lines. Every failure other than avrdude not starting yields a
 * description with no memories and no message.
 */
#include "avrdude/partmemories.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <charconv>
#include <cstdlib>
#include <set>
#include <vector>

#include "avrdude/avrdudetexts.h"

namespace avrdude {
namespace {

// Always returns at least one part: an empty text gives one empty view, and "a\t\tb" gives "a", ""
// and "b".
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// avrdude writes sizes in decimal or with "0x".
std::optional<std::uint32_t> number(std::string_view text) {
    // "0x100" gives 256. An empty text, or a bare "0x" that is empty once the prefix goes, gives
    // none.
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<PartMemories> parsePartListing(std::string_view listing) {
    PartMemories memories;
    std::set<std::string_view> parts;
    for (std::string_view line : split(listing, '\n')) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::vector<std::string_view> fields = split(line, '\t');
        // Only lines with exactly the fields ".ptmm", part, memory, "size", value are used; every
        // other line is ignored.
        if (fields.size() != 5 || fields[0] != ".ptmm" || fields[3] != "size") continue;
        // The part counts even when its size cannot be read, so the uniqueness test below still
        // sees it.
        parts.insert(fields[1]);
        const std::optional<std::uint32_t> size = number(fields[4]);
        if (!size) continue;
        if (fields[2] == "flash") memories.flash = size;
        if (fields[2] == "eeprom") memories.eeprom = size;
    }
    // The listing must name exactly one part; none or several (a pattern that matched more than
    // one) gives no result.
    if (parts.size() != 1) return std::nullopt;
    return memories;
}

PartDescription describePart(const std::filesystem::path& avrdude, std::string_view partId) {
    // avrdude matches the listing's part against a pattern; the programming
    // run names one part exactly.
    if (partId.empty() || partId.find_first_of("*?[]/") != std::string_view::npos) return {};
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // The -p argument with "/At" appended is the request whose output parsePartListing reads.
    process.start(QString::fromStdString(avrdude.string()),
                  {QStringLiteral("-p"),
                   QString::fromUtf8(partId.data(), static_cast<qsizetype>(partId.size())) +
                       QStringLiteral("/At")},
                  QIODevice::ReadOnly);
    if (!process.waitForStarted(kDescribeTimeoutMs)) {
        // Only a true start failure is reported to the user; a start that timed out returns an
        // empty description.
        if (process.error() != QProcess::FailedToStart) return {};
        return {.memories = std::nullopt,
                .notStarted = korvalis::FormatMessage(
                    strAvrdudeNotStarted.text(),
                    {avrdude.string(), process.errorString().toStdString()})};
    }
    if (!process.waitForFinished(kDescribeTimeoutMs)) {
        // After a kill, the unbounded wait collects the process, so QProcess is not destroyed
        // while avrdude still runs.
        process.kill();
        process.waitForFinished(-1);
        return {};
    }
    // A crash or a non-zero exit means the output is not trusted and no sizes are given.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return {};
    const QByteArray listing = process.readAllStandardOutput();
    return {.memories = parsePartListing(
                std::string_view(listing.constData(), static_cast<std::size_t>(listing.size())))};
}

}  // namespace avrdude
