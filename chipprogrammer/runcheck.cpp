#include "runcheck.h"

#include "avrdude/memoryfile.h"
#include "avrdude/partmemories.h"
#include "avrdude/registertext.h"
#include "partmodel/partfile.h"
#include "uprogrammer.h"

namespace varnholt {
namespace {

using namespace uprogrammer;
using korvalis::FormatMessage;

std::optional<std::string> fileRefusal(const std::string& file, avrdude::Memory memory,
                                       const std::string& part,
                                       std::optional<avrdude::PartMemories>& memories,
                                       const std::filesystem::path& avrdudePath) {
    const std::string& name =
        (memory == avrdude::Memory::Flash ? strFlashFileName : strEepromFileName).text();
    if (avrdude::splitsOperation(file)) return FormatMessage(strFileNameWithColon.text(), {file});
    if (!memories)
        memories = avrdude::describePart(avrdudePath, part).value_or(avrdude::PartMemories{});
    const std::optional<std::uint32_t> size =
        memory == avrdude::Memory::Flash ? memories->flash : memories->eeprom;
    const std::optional<avrdude::FileProblem> problem =
        avrdude::checkMemoryFile(file, memory, size);
    if (!problem) return std::nullopt;
    using Kind = avrdude::FileProblem::Kind;
    const std::uint32_t bytes = size.value_or(0);
    switch (problem->kind) {
        case Kind::NoName:
            return FormatMessage(strFileNotChosen.text(), {name});
        case Kind::Missing:
            return FormatMessage(strFileMissing.text(), {name, file});
        case Kind::NotRegular:
            return FormatMessage(strFileNotRegular.text(), {name, file});
        case Kind::Unreadable:
            return FormatMessage(strFileUnreadable.text(), {name, file, problem->detail});
        case Kind::UnknownFormat:
            return FormatMessage(strFileFormatUnknown.text(), {name, file});
        case Kind::BadRecord:
            return FormatMessage(strFileBadRecord.text(), {name, file, problem->line});
        case Kind::ChecksumMismatch:
            return FormatMessage(strFileChecksum.text(),
                                 {name, file, problem->line, problem->found, problem->expected});
        case Kind::UnknownRecordType:
            return FormatMessage(strFileRecordType.text(),
                                 {name, file, problem->line, problem->detail});
        case Kind::OutOfRange:
            if (problem->line == 0) {
                return FormatMessage(strFileSectionOutOfRange.text(),
                                     {name, file, problem->end - 1, part, bytes});
            }
            return FormatMessage(strFileOutOfRange.text(),
                                 {name, file, problem->line, problem->end - 1, part, bytes});
        case Kind::NoRecord:
            return FormatMessage(strFileNoRecord.text(), {name, file});
        case Kind::RecordCountMismatch:
            return FormatMessage(strFileRecordCount.text(),
                                 {name, file, problem->line, problem->found, problem->expected});
        case Kind::TooLarge:
            return FormatMessage(strFileTooLarge.text(), {name, file, problem->end, part, bytes});
        case Kind::NotAvrProgram:
            return FormatMessage(strFileNotAvrProgram.text(), {name, file});
    }
    return std::nullopt;
}

struct BitsKind {
    std::string_view moduleClass;
    const korvalis::ResourceString& textName;
    const korvalis::ResourceString& editorName;
    const korvalis::ResourceString& otherPart;
};
const BitsKind kFuses{korvalis::kFuseModule, strFuseTextName, strFuseEditorName,
                      strFusesNotForPart};
const BitsKind kLockBits{korvalis::kLockBitModule, strLockBitTextName, strLockBitEditorName,
                         strLockBitsNotForPart};

std::optional<std::string> bitsRefusal(const BitsKind& kind, const std::string& text,
                                       const std::string& madeFor, const RunRequest& request) {
    const std::string& part = request.choice.partId;
    const std::string& name = kind.textName.text();
    const std::string& editor = kind.editorName.text();
    if (text.empty()) return FormatMessage(strBitsTextEmpty.text(), {name, editor});
    if (madeFor.empty()) return FormatMessage(strBitsUnconfirmed.text(), {name, editor, part});
    if (madeFor != part) return FormatMessage(kind.otherPart.text(), {madeFor, part});
    std::vector<std::string> registers;
    try {
        registers = korvalis::readRegisterNames(request.partFile, kind.moduleClass)
                        .value_or(std::vector<std::string>{});
    } catch (const korvalis::PartFileError& error) {
        return FormatMessage(strBitsPartUnreadable.text(), {part, error.what()});
    }
    const std::optional<avrdude::TextProblem> problem = avrdude::checkRegisterText(text, registers);
    if (!problem) return std::nullopt;
    const avrdude::RegisterLine& line = problem->line;
    using Kind = avrdude::TextProblem::Kind;
    switch (problem->kind) {
        case Kind::NotARegister:
            return FormatMessage(strBitsNotARegister.text(), {name, line.number, line.text});
        case Kind::UnknownRegister:
            return FormatMessage(strBitsUnknownRegister.text(),
                                 {name, line.number, line.name, part});
        case Kind::NoMemory:
            return FormatMessage(strBitsNoMemory.text(), {name, line.number, line.name});
        case Kind::Repeated:
            return FormatMessage(strBitsRepeated.text(),
                                 {name, line.number, line.name, problem->firstLine});
        case Kind::ValueTooLarge:
            return FormatMessage(strBitsValueTooLarge.text(),
                                 {name, line.number, line.name, line.digits});
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> refuseRun(const RunRequest& request) {
    const avrdude::ProgramChoice& choice = request.choice;
    // Asked for once, and only when a file is chosen.
    std::optional<avrdude::PartMemories> memories;
    if (choice.flash) {
        if (auto refusal = fileRefusal(choice.flashFile, avrdude::Memory::Flash, choice.partId,
                                       memories, request.avrdude)) {
            return refusal;
        }
    }
    if (choice.eeprom) {
        if (auto refusal = fileRefusal(choice.eepromFile, avrdude::Memory::Eeprom, choice.partId,
                                       memories, request.avrdude)) {
            return refusal;
        }
    }
    if (choice.fuses) {
        if (auto refusal = bitsRefusal(kFuses, choice.fuseText, request.fusesPart, request)) {
            return refusal;
        }
    }
    if (choice.lockBits) {
        if (auto refusal =
                bitsRefusal(kLockBits, choice.lockBitText, request.lockBitsPart, request)) {
            return refusal;
        }
    }
    return std::nullopt;
}

BitsBox restoredBitsBox(bool wanted, const std::string& text, const std::string& madeFor) {
    const bool known = !madeFor.empty();
    return {.enabled = !text.empty(),
            .checked = wanted && !text.empty() && known,
            .unconfirmed = !text.empty() && !known};
}

BitsBox editedBitsBox(bool wanted, const std::string& text) {
    return {.enabled = !text.empty(), .checked = wanted && !text.empty(), .unconfirmed = false};
}

}  // namespace varnholt
