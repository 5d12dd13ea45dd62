/*
 * Checks a programming run before avrdude is started and builds the operations it will be given.
 * checkRun() takes the flash file, the EEPROM file, the fuse text and the lock-bit text in that
 * order, and returns the first refusal as text. Each memory file goes through fileRefusal(), which
 * reads it and compares it with the part's sizes. Each register text goes through checkBits(),
 * which matches it against its part and the registers named in the part file. Both file checks
 * share one PartSizes, so avrdude is asked about the part at most once per run. The BitsBox
 * helpers derive the fuse and lock-bit box states from the stored wish and whether a text holds
 * any line.
 */
#include "runcheck.h"

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "avrdude/memoryfile.h"
#include "avrdude/partmemories.h"
#include "avrdude/registertext.h"
#include "partmodel/partfile.h"
#include "settings/settingsstore.h"
#include "uprogrammer.h"

namespace varnholt {
namespace {

using namespace uprogrammer;
using korvalis::FormatMessage;

// The part's memory sizes, asked of avrdude once, when a file first needs
// them.
class PartSizes {
public:
    // Only references are kept, so the path and the part must outlive the PartSizes; in checkRun()
    // both belong to the request.
    PartSizes(const std::filesystem::path& avrdude, const std::string& part)
        : avrdude_(avrdude), part_(part) {}
    std::optional<std::uint32_t> of(avrdude::Memory memory) {
        ask();
        // Without memory sizes from describePart, both memories read as unknown.
        if (!description_.memories) return std::nullopt;
        const avrdude::PartMemories& memories = *description_.memories;
        return memory == avrdude::Memory::Flash ? memories.flash : memories.eeprom;
    }
    // Why avrdude could not be started; empty when it could.
    const std::string& notStarted() {
        ask();
        return description_.notStarted;
    }

private:
    // asked_ is set even when the description failed, so avrdude is tried once and that outcome
    // serves both of() and notStarted().
    void ask() {
        if (asked_) return;
        description_ = avrdude::describePart(avrdude_, part_);
        asked_ = true;
    }

    const std::filesystem::path& avrdude_;
    const std::string& part_;
    bool asked_ = false;
    avrdude::PartDescription description_;
};

std::optional<std::string> fileRefusal(const std::string& file, avrdude::Memory memory,
                                       const std::string& part, PartSizes& sizes) {
    const std::string& name =
        (memory == avrdude::Memory::Flash ? strFlashFileName : strEepromFileName).text();
    // The name checks need no file access: a name with a control character, or one that
    // splitsOperation() rejects, is refused before anything is read.
    if (avrdude::holdsControlCharacter(file)) {
        return FormatMessage(strFileNameWithControl.text(), {name, avrdude::visibleFileName(file)});
    }
    if (avrdude::splitsOperation(file)) return FormatMessage(strFileNameWithColon.text(), {file});
    // What the name stands for is checked before avrdude is asked for the
    // memory's size.
    std::variant<avrdude::FileProblem, std::string> read = avrdude::readMemoryFile(file);
    std::optional<avrdude::FileProblem> problem;
    std::optional<std::uint32_t> size;
    // A file that cannot be read is refused without asking avrdude, so a missing or unreadable
    // file never starts the size query.
    if (auto* refused = std::get_if<avrdude::FileProblem>(&read)) {
        problem = std::move(*refused);
    } else {
        size = sizes.of(memory);
        problem = avrdude::checkMemoryContent(std::get<std::string>(read), memory, size);
        // Without the size only what does not depend on it was checked; a
        // file too large avrdude would find only after it erased the chip.
        if (!problem && !size) {
            // notStarted() names why avrdude could not start, and that reason takes precedence
            // over the size-unknown text that names the part, the memory and the file.
            if (!sizes.notStarted().empty()) return sizes.notStarted();
            return FormatMessage(strMemorySizeUnknown.text(), {part, name, file});
        }
    }
    if (!problem) return std::nullopt;
    using Kind = avrdude::FileProblem::Kind;
    // bytes is 0 whenever the size is unknown, including every path where the file could not be
    // read; it only fills messages.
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
        case Kind::FileTooLarge:
            return FormatMessage(strFileFarTooLarge.text(),
                                 {name, file, problem->end, avrdude::kMaxMemoryFileSize});
        case Kind::TextReadAsBinary:
            return FormatMessage(strFileTextReadAsBinary.text(), {name, file, problem->line});
    }
    // Reached only if problem->kind holds a value outside the enumerators listed.
    throw std::logic_error("a memory file problem without a message");
}

struct BitsKind {
    korvalis::BitsModule module;
    std::string_view moduleClass;
    const korvalis::ResourceString& textName;
    const korvalis::ResourceString& editorName;
    const korvalis::ResourceString& otherPart;
    const korvalis::ResourceString& otherTextName;  // the text of the other module
};
// kFuses and kLockBits point at each other: each one's otherTextName is the other's textName.
const BitsKind kFuses{korvalis::BitsModule::Fuses, korvalis::kFuseModule, strFuseTextName,
                      strFuseEditorName,           strFusesNotForPart,    strLockBitTextName};
const BitsKind kLockBits{
    korvalis::BitsModule::LockBits, korvalis::kLockBitModule, strLockBitTextName,
    strLockBitEditorName,           strLockBitsNotForPart,    strFuseTextName};

// The refusal of a text, or the register writes it stands for.
using CheckedBits = std::variant<std::string, std::vector<avrdude::RegisterWrite>>;

CheckedBits checkBits(const BitsKind& kind, const std::string& text, const std::string& madeFor,
                      const RunRequest& request) {
    const std::string& part = request.choice.partId;
    const std::string& name = kind.textName.text();
    const std::string& editor = kind.editorName.text();
    // The cheap checks come before the part file is read, in this order: an empty text, a text
    // with no recorded part, then a text made for another part.
    if (text.empty()) return FormatMessage(strBitsTextEmpty.text(), {name, editor});
    if (madeFor.empty()) return FormatMessage(strBitsUnconfirmed.text(), {name, editor, part});
    if (madeFor != part) return FormatMessage(kind.otherPart.text(), {madeFor, part});
    std::vector<std::string> registers;
    try {
        // A part file that cannot be read throws PartFileError, which becomes a refusal naming the
        // part. One that lists no registers for the module gives an empty list rather than a
        // refusal.
        registers = korvalis::readRegisterNames(request.partFile, kind.moduleClass)
                        .value_or(std::vector<std::string>{});
    } catch (const korvalis::PartFileError& error) {
        return FormatMessage(strBitsPartUnreadable.text(), {part, error.what()});
    }
    avrdude::CheckedText checked = avrdude::checkRegisterText(text, kind.module, registers);
    if (!checked.problem) {
        // Blanks alone, as a hand-edited settings file may hold, write nothing.
        if (checked.writes.empty()) return FormatMessage(strBitsTextEmpty.text(), {name, editor});
        return std::move(checked.writes);
    }
    const avrdude::TextProblem& problem = *checked.problem;
    const avrdude::RegisterLine& line = problem.line;
    using Kind = avrdude::TextProblem::Kind;
    switch (problem.kind) {
        case Kind::NotARegister:
            return FormatMessage(strBitsNotARegister.text(), {name, line.number, line.text});
        case Kind::UnknownRegister:
            return FormatMessage(strBitsUnknownRegister.text(),
                                 {name, line.number, line.name, part});
        case Kind::NoMemory:
            return FormatMessage(strBitsNoMemory.text(), {name, line.number, line.name});
        case Kind::OtherModule:
            return FormatMessage(
                strBitsOtherModule.text(),
                {name, line.number, line.name,
                 std::string(korvalis::registerMemory(line.name).value_or(std::string_view{})),
                 kind.otherTextName.text()});
        case Kind::Repeated:
            return FormatMessage(strBitsRepeated.text(),
                                 {name, line.number, line.name, problem.firstLine});
        case Kind::ValueTooLarge:
            return FormatMessage(strBitsValueTooLarge.text(),
                                 {name, line.number, line.name, line.digits});
    }
    throw std::logic_error("a register text problem without a message");
}

// A text of blanks alone holds no line and counts as none.
bool holdsText(const std::string& text) { return !avrdude::registerLines(text).empty(); }

}  // namespace

CheckedRun checkRun(const RunRequest& request) {
    const avrdude::ProgramChoice& choice = request.choice;
    // operations starts with the part alone, and a file or its register writes are added only
    // after their check passes.
    avrdude::RunOperations operations{.partId = choice.partId};
    // Asked for once, and only when a file is chosen.
    PartSizes sizes(request.avrdude, choice.partId);
    if (choice.flash) {
        if (auto refusal =
                fileRefusal(choice.flashFile, avrdude::Memory::Flash, choice.partId, sizes)) {
            return std::move(*refusal);
        }
        operations.flashFile = choice.flashFile;
    }
    if (choice.eeprom) {
        if (auto refusal =
                fileRefusal(choice.eepromFile, avrdude::Memory::Eeprom, choice.partId, sizes)) {
            return std::move(*refusal);
        }
        operations.eepromFile = choice.eepromFile;
    }
    // The entries hold references into request and the two constant BitsKinds; they live only
    // inside this call.
    const struct {
        bool chosen;
        const BitsKind& kind;
        const std::string& text;
        const std::string& madeFor;
    } texts[] = {{choice.fuses, kFuses, choice.fuseText, request.fusesPart},
                 {choice.lockBits, kLockBits, choice.lockBitText, request.lockBitsPart}};
    for (const auto& bits : texts) {
        if (!bits.chosen) continue;
        CheckedBits checked = checkBits(bits.kind, bits.text, bits.madeFor, request);
        if (auto* refusal = std::get_if<std::string>(&checked)) return std::move(*refusal);
        const auto& writes = std::get<std::vector<avrdude::RegisterWrite>>(checked);
        // Writes are appended in check order, fuse writes before lock-bit writes.
        operations.registers.insert(operations.registers.end(), writes.begin(), writes.end());
    }
    return operations;
}

bool bitsWished(korvalis::BitsModule module, std::string_view storedWish) {
    return module == korvalis::BitsModule::Fuses ? korvalis::settingsOnUnlessFalse(storedWish)
                                                 : korvalis::settingsOnOnlyIfTrue(storedWish);
}

BitsBox restoredBitsBox(korvalis::BitsModule module, std::string_view storedWish,
                        const std::string& text, const std::string& madeFor) {
    const bool known = !madeFor.empty();
    const bool held = holdsText(text);
    // With no lines all three are false, whatever the wish. With lines but madeFor empty, the box
    // is enabled, unchecked and unconfirmed.
    return {.enabled = held,
            .checked = bitsWished(module, storedWish) && held && known,
            .unconfirmed = held && !known};
}

BitsBox editedBitsBox(korvalis::BitsModule module, std::string_view storedWish,
                      const std::string& text) {
    const bool held = holdsText(text);
    // unconfirmed is always false here, so only the wish and whether the text holds lines decide.
    return {.enabled = held, .checked = bitsWished(module, storedWish) && held, .unconfirmed = false};
}

}  // namespace varnholt
