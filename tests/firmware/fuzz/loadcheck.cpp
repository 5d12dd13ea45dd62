#include "loadcheck.h"

#include <QChar>
#include <QString>
#include <QStringDecoder>
#include <optional>
#include <vector>

#include "encoder.h"
#include "firmware/codedfile.h"
#include "firmware/firmwareload.h"
#include "hexfixture.h"

namespace firmwaretest {
namespace {

// Header, bad line, count of the others, missing end record.
constexpr int kMostMessageLines = 4;
// The texts and the file name, and a line made visible with its "…".
constexpr qsizetype kLongestMessage = 120 + korvalis::kMaxShownLineChars + 1;

struct Outcome {
    korvalis::LoadResult result;
    std::vector<std::string> messages;
    korvalis::Bytearray image;
};

Outcome load(std::string_view text, bool coded, std::size_t limit) {
    Outcome out{{}, {}, korvalis::Bytearray(7, 0xAB)};  // what an earlier load left
    out.result = korvalis::LoadFirmwareText(
        text, "fuzz.hex", coded, limit, hexfixture::kLoaderTexts,
        [&](const std::string& message) { out.messages.push_back(message); }, out.image);
    return out;
}

// Empty when a message can be read in a box: UTF-8 throughout, no more
// lines than its parts, and nothing in it that does not show.
std::string unreadable(const std::string& message) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text =
        decoder(QByteArrayView(message.data(), static_cast<qsizetype>(message.size())));
    if (decoder.hasError()) return "a message that is no UTF-8";
    if (text.size() > kLongestMessage) return "a message of " + std::to_string(text.size());
    if (text.count(QLatin1Char('\n')) >= kMostMessageLines) return "a message of many lines";
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        const bool hidden = (category == QChar::Other_Control && c != QLatin1Char('\n')) ||
                            category == QChar::Other_Format || category == QChar::Separator_Line ||
                            category == QChar::Separator_Paragraph ||
                            (category == QChar::Separator_Space && c != QLatin1Char(' '));
        if (hidden) return "a message showing U+" + QString::number(c.unicode(), 16).toStdString();
    }
    return {};
}

// The image the old line reader makes of a file that loaded: every line
// that is not blank, decoded first in a coded file, read as a record.
korvalis::Bytearray readAgain(std::string_view text, bool coded) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    korvalis::Bytearray image;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::string_view blanks = " \t\v\f";
        const std::size_t first = line.find_first_not_of(blanks);
        if (first == std::string_view::npos) continue;
        line = line.substr(first, line.find_last_not_of(blanks) - first + 1);
        std::string record = coded ? korvalis::Decrypt(line, korvalis::MY_KEY) : std::string(line);
        const std::size_t start = record.find_first_not_of(blanks);
        record = record.substr(start == std::string::npos ? record.size() : start);
        record = record.substr(0, record.find_last_not_of(blanks) + 1);
        korvalis::ReadIHexLine(record, image);
    }
    return image;
}

// The text up to the start of its last line that is not blank.
std::string_view withoutLastLine(std::string_view text) {
    const std::size_t last = text.find_last_not_of(" \t\v\f\r\n");
    if (last == std::string_view::npos) return text.substr(0, 0);
    const std::size_t lineEnd = text.find_last_of("\r\n", last);
    return text.substr(0, lineEnd == std::string_view::npos ? 0 : lineEnd + 1);
}

std::string checkOne(const std::string& text, bool coded, std::size_t limit) {
    const std::string where =
        std::string(coded ? "coded" : "plain") + ", limit " + std::to_string(limit) + ": ";
    const Outcome got = load(text, coded, limit);
    if (got.image.size() > limit) return where + "image of " + std::to_string(got.image.size());
    if (!got.result.loaded()) {
        if (!got.image.empty())
            return where + "failed load kept " + std::to_string(got.image.size());
        if (got.messages.size() != 1) {
            return where + "a failed load said " + std::to_string(got.messages.size()) + " things";
        }
        if (std::string broke = unreadable(got.messages[0]); !broke.empty()) return where + broke;
        const bool named = got.result.firstBadLine > 0;
        if (named != (got.result.outcome == korvalis::LoadOutcome::BadLines) ||
            named != (got.result.badLines > 0)) {
            return where + "bad lines and outcome disagree";
        }
        return {};
    }
    if (!got.messages.empty()) return where + "a load that succeeded said something";
    if (!got.result.endRecord || got.result.badLines != 0)
        return where + "loaded a file with a hole";
    // Every line was a record: the old reader makes the same image of them.
    if (readAgain(text, coded) != got.image) return where + "the image differs from its records";
    // The end record is the last line: a file cut before it, or with a line
    // after it, is refused.
    if (load(withoutLastLine(text), coded, limit).result.loaded()) {
        return where + "loaded without its last line";
    }
    if (load(text + "\nx", coded, limit).result.loaded())
        return where + "loaded with a line after the end";
    return {};
}

}  // namespace

std::string CheckLoads(std::string_view data) {
    const std::string plain(data);
    const std::string codedLines = korvalis::test::EncodeText(data);
    for (std::size_t limit : {korvalis::FirmwareSizeLimit(1), korvalis::FirmwareSizeLimit(3)}) {
        for (const auto& [text, coded] :
             {std::pair{plain, false}, std::pair{plain, true}, std::pair{codedLines, true}}) {
            std::string broke = checkOne(text, coded, limit);
            if (!broke.empty()) return broke;
        }
    }
    return {};
}

}  // namespace firmwaretest
