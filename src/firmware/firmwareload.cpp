/*
 * Loads a plain or coded Intel HEX firmware text into a byte image. LoadFirmware reads the file
 * through readRegularFile, turns every outcome but Read into a std::runtime_error and hands the
 * content to LoadFirmwareText. That strips a byte-order mark, splits the text with Lines, trims
 * and, when coded, deciphers each line, reads it with readRecordLine and sorts it into a stored
 * record, the end record or a flaw. Only the first flaw is kept with its visible line; later ones
 * are only counted, and one message or a size check ends the load.
 */
#include "firmware/firmwareload.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "firmware/codedfile.h"
#include "firmware/codedkey.h"
#include "firmware/loadertexts.h"
#include "firmware/regularfile.h"
#include "messages.h"

namespace korvalis {
namespace {

constexpr std::size_t kSmallControllerLimit = 6140;
constexpr std::size_t kLargeControllerLimit = kLargestFirmwareSizeLimit;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// ---- reading the file

[[noreturn]] void raise(const std::string& pattern, std::initializer_list<FormatArg> args) {
    throw std::runtime_error(FormatMessage(pattern, args));
}

[[noreturn]] void raiseUnreadable(const std::string& fileName, const LoaderTexts& texts,
                                  int error) {
    raise(texts.fileUnreadable, {fileName, std::strerror(error)});
}

// The whole file, when it is a regular file within the bound.
std::string readFirmwareFile(const std::string& fileName, const LoaderTexts& texts) {
    RegularFileRead read = readRegularFile(fileName, kMaxFirmwareFileSize);
    using Outcome = RegularFileRead::Outcome;
    // Every case but Read raises and never returns, so the cases need no break and only a Read
    // outcome reaches the return.
    switch (read.outcome) {
        case Outcome::Read:
            break;
        case Outcome::Unreadable:
            raiseUnreadable(fileName, texts, read.error);
        case Outcome::NotRegular:
            raise(texts.notRegularFile, {fileName});
        case Outcome::TooLarge:
            raise(texts.fileTooLarge, {fileName, read.size, kMaxFirmwareFileSize});
    }
    return std::move(read.content);
}

// ---- lines

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Only space, tab, vertical tab and form feed are stripped; line ends are already split off by
// Lines, and any other byte, such as a no-break space, stays and reaches the record reader.
std::string_view trimmed(std::string_view line) {
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
    return line;
}

// Splits a text at LF, CR LF and CR alone, as editors number lines.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}

    // The next line without its end; nothing once the text is used up.
    std::optional<std::string_view> next() {
        // A text ending in a line end yields no extra empty line, since the rest is then empty.
        if (rest_.empty()) return std::nullopt;
        const std::size_t end = rest_.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            const std::string_view line = rest_;
            rest_ = {};
            return line;
        }
        const std::string_view line = rest_.substr(0, end);
        // Only a CR directly followed by LF is one end; "a\r\rb" gives "a", "" and "b", so the
        // empty middle line still counts in the numbering.
        const bool crLf = rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n';
        rest_.remove_prefix(end + (crLf ? 2 : 1));
        return line;
    }

private:
    std::string_view rest_;
};

// What makes a line bad.
enum class Flaw { NotARecord, ChecksumWrong, UnsupportedType, AfterEndRecord };

// Kept for the first bad line only; type matters only for UnsupportedType, where it fills the
// reason's placeholder.
struct BadLine {
    std::size_t number = 0;
    std::string shown;  // the line made visible
    Flaw flaw = Flaw::NotARecord;
    std::uint8_t type = 0;
};

std::string reasonOf(const BadLine& bad, const LoaderTexts& texts) {
    switch (bad.flaw) {
        case Flaw::NotARecord:
            return texts.notARecord;
        case Flaw::ChecksumWrong:
            return texts.checksumWrong;
        case Flaw::UnsupportedType:
            return FormatMessage(texts.unsupportedType, {bad.type});
        case Flaw::AfterEndRecord:
            return texts.afterEndRecord;
    }
    return texts.notARecord;
}

// ---- making a line visible

std::string hexEscape(unsigned char byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    // Four characters with upper-case digits: byte 0x09 gives "\x09".
    return {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

// ---- the records

struct Reading {
    std::optional<BadLine> first;
    std::size_t badLines = 0;
    bool endRecord = false;
};

}  // namespace

std::string visibleLine(std::string_view line) {
    std::string out;
    std::size_t width = 0;
    std::size_t cutAt = 0;  // where "…" goes when the line turns out too long
    for (const char byte : line) {
        const auto c = static_cast<unsigned char>(byte);
        std::string piece;
        if (c == '\\') {
            piece = "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            piece.assign(1, byte);
        } else {
            piece = hexEscape(c);
        }
        const std::size_t pieceWidth = piece.size();
        // A piece is never split, so an escape goes whole or not at all. The output falls back to
        // cutAt, the last point that leaves room for the one-character "…". A 49-character
        // printable line keeps 47 characters and "…", 48 in all; a line of exactly 48 stays whole.
        if (width + pieceWidth > kMaxShownLineChars) {
            out.resize(cutAt);
            return out + "\u2026";
        }
        out += piece;
        width += pieceWidth;
        if (width < kMaxShownLineChars) cutAt = out.size();
    }
    return out;
}

LoaderTexts loaderTexts(const std::string& invalidHexFile, const std::string& hexFileToBig) {
    using namespace ufirmwareload;
    return {.invalidHexFile = invalidHexFile,
            .hexFileToBig = hexFileToBig,
            .badLine = strBadHexLine,
            .notARecord = strLineNotARecord,
            .checksumWrong = strLineChecksumWrong,
            .unsupportedType = strLineUnsupportedType,
            .afterEndRecord = strLineAfterEndRecord,
            .moreBadLines = strMoreBadHexLines,
            .noEndRecord = strNoEndRecord,
            .fileUnreadable = strFileUnreadable,
            .notRegularFile = strNotARegularFile,
            .fileTooLarge = strFirmwareFileTooLarge};
}

// Codes 0 to 2 give 6140 bytes; code 3 and above give the largest limit, 14335.
std::size_t FirmwareSizeLimit(std::uint8_t controller) {
    return controller > 2 ? kLargeControllerLimit : kSmallControllerLimit;
}

LoadResult LoadFirmware(const std::string& fileName, bool coded, std::size_t sizeLimit,
                        const LoaderTexts& texts,
                        const std::function<void(const std::string&)>& show, Bytearray& image) {
    // Emptied before the read, so an exception from readFirmwareFile leaves the image empty.
    image.clear();
    const std::string content = readFirmwareFile(fileName, texts);
    return LoadFirmwareText(content, fileName, coded, sizeLimit, texts, show, image);
}

LoadResult LoadFirmwareText(std::string_view content, const std::string& fileName, bool coded,
                            std::size_t sizeLimit, const LoaderTexts& texts,
                            const std::function<void(const std::string&)>& show, Bytearray& image) {
    image.clear();
    if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());

    Reading reading;
    // The post-increment tests the count before this line, so only the first bad line is recorded;
    // every later one only raises the count.
    const auto bad = [&](std::size_t number, std::string_view line, Flaw flaw, std::uint8_t type) {
        if (reading.badLines++ == 0) reading.first = BadLine{number, visibleLine(line), flaw, type};
    };
    Lines lines(content);
    std::size_t number = 0;
    std::string decoded;
    while (const std::optional<std::string_view> next = lines.next()) {
        // Counted before blank lines are skipped, so the number matches an editor's line number.
        ++number;
        const std::string_view line = trimmed(*next);
        if (line.empty()) continue;
        std::string_view text = line;
        if (coded) {
            // The report shows the line as it stands in the file, not its decoding, since bad() is
            // given line, not text.
            decoded = Decrypt(line, MY_KEY);
            text = trimmed(decoded);
        }
        RecordLine record;
        try {
            record = readRecordLine(text);
        } catch (const HexParseError&) {
            bad(number, line, Flaw::NotARecord, 0);
            continue;
        }
        // The checksum is tested first, so a damaged line after the end record counts as
        // ChecksumWrong. Any good record after the end record, a second end record included,
        // counts as AfterEndRecord.
        if (!record.checksumMatches) {
            bad(number, line, Flaw::ChecksumWrong, 0);
        } else if (reading.endRecord) {
            bad(number, line, Flaw::AfterEndRecord, 0);
        } else if (record.type == kRecordEndOfFile) {
            reading.endRecord = true;
        } else if (record.type != kRecordData) {
            bad(number, line, Flaw::UnsupportedType, record.type);
        } else if (reading.badLines == 0) {
            // Once a line is bad nothing is kept; the rest is only counted.
            storeHexRecord(record, image);
        }
    }

    LoadResult result;
    result.badLines = reading.badLines;
    result.endRecord = reading.endRecord;
    if (reading.first) result.firstBadLine = reading.first->number;
    if (reading.first || !reading.endRecord) {
        std::string message = texts.invalidHexFile;
        if (reading.first) {
            const BadLine& first = *reading.first;
            message += "\n" + FormatMessage(texts.badLine, {first.number, fileName,
                                                            reasonOf(first, texts), first.shown});
            if (reading.badLines > 1) {
                message += "\n" + FormatMessage(texts.moreBadLines, {reading.badLines - 1});
            }
        }
        if (!reading.endRecord) message += "\n" + FormatMessage(texts.noEndRecord, {fileName});
        image.clear();
        show(message);
        result.outcome = reading.first ? LoadOutcome::BadLines : LoadOutcome::NoEndRecord;
        return result;
    }
    // The limit is checked only after a clean read; an image of 6141 bytes against 6140 is TooBig.
    if (image.size() > sizeLimit) {
        image.clear();
        show(texts.hexFileToBig);
        result.outcome = LoadOutcome::TooBig;
        return result;
    }
    return result;
}

bool LoadFirmwareFile(const std::string& fileName, bool coded, std::size_t sizeLimit,
                      const LoaderTexts& texts, const std::function<void(const std::string&)>& show,
                      Bytearray& image) {
    // Exceptions from LoadFirmware pass through unchanged.
    return LoadFirmware(fileName, coded, sizeLimit, texts, show, image).loaded();
}

}  // namespace korvalis
