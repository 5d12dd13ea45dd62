#include "avrdude/avrdudeoutput.h"

#include <array>

namespace avrdude {
namespace {

// avrdude 6.x on Windows named itself "avrdude.exe", avrdude 7.x on Linux
// "avrdude". Information lines follow the name with a colon, 7.x errors
// with " error:", or " OS error:" where a system call failed (a file that
// cannot be read), and warnings with " warning:".
constexpr std::array<std::string_view, 2> kPrefixes = {"avrdude.exe:", "avrdude:"};
constexpr std::array<std::string_view, 4> kErrorPrefixes = {
    "avrdude.exe error:", "avrdude error:", "avrdude.exe OS error:", "avrdude OS error:"};
constexpr std::array<std::string_view, 2> kWarningPrefixes = {"avrdude.exe warning:",
                                                              "avrdude warning:"};

// 7.x errors that avrdude carries on after: an old firmware without
// SETISPSCK keeps its own clock.
constexpr std::array<std::string_view, 1> kHarmlessErrors = {"error: cannot set sck period"};
// A failed block write or read: avrdude does it again byte by byte, and the
// transfer errors just before belong to it. One block prints at most two of
// them, for its address request and for the block itself.
constexpr std::array<std::string_view, 2> kByteModeFallbacks = {"error: wrong count at writing",
                                                                "error: wrong reading bytes"};
constexpr std::size_t kErrorsOfOneBlock = 2;
// 7.x reports a read-back that differs as a warning with the first
// differing byte on the indented line after it, then this error.
constexpr std::string_view kMismatch = "error: verification mismatch";

constexpr std::array<std::string_view, 3> kFuseMemories = {"hfuse", "lfuse", "efuse"};
constexpr std::array<std::string_view, 6> kMemories = {"flash", "eeprom", "hfuse",
                                                       "lfuse", "efuse",  "lock"};

std::string_view trim(std::string_view s) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

// "writing lfuse (1 bytes):" of 6.x and "writing 1 byte lfuse ..." of 7.x.
bool writesMemory(std::string_view r, std::string_view memory) {
    if (!startsWith(r, "writing ")) return false;
    r.remove_prefix(8);
    if (startsWith(r, memory)) return true;
    const std::size_t blank = r.find(' ');
    if (blank == std::string_view::npos || blank == 0) return false;
    for (char c : r.substr(0, blank)) {
        if (c < '0' || c > '9') return false;
    }
    r.remove_prefix(blank + 1);
    return (startsWith(r, "bytes ") && startsWith(r.substr(6), memory)) ||
           (startsWith(r, "byte ") && startsWith(r.substr(5), memory));
}

// "N bytes of lfuse written" of both, "1 byte of lfuse written" of 7.x;
// the same with "verified" once avrdude has read the memory back.
bool reportsMemory(std::string_view r, std::string_view memory, std::string_view what) {
    const std::string tail = " of " + std::string(memory) + " " + std::string(what);
    return contains(r, "bytes" + tail) || contains(r, "byte" + tail);
}
bool wroteMemory(std::string_view r, std::string_view memory) {
    return reportsMemory(r, memory, "written");
}
bool verifiedMemory(std::string_view r, std::string_view memory) {
    return reportsMemory(r, memory, "verified");
}
bool verifiedAnyMemory(std::string_view r) {
    for (std::string_view memory : kMemories) {
        if (verifiedMemory(r, memory)) return true;
    }
    return false;
}

bool isMemoryStep(int step) { return step >= kStepFlash && step <= kStepLockBits; }

// The memory that a 7.x "reading input file NAME for MEMORY" line names;
// empty for the 6.x line, which ends with the quoted file name.
std::string_view inputMemory(std::string_view r) {
    const std::size_t at = r.rfind(" for ");
    if (at == std::string_view::npos) return {};
    const std::string_view memory = r.substr(at + 5);
    if (memory.empty()) return {};
    for (char c : memory) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return {};
    }
    return memory;
}

}  // namespace

int barOf(int step) {
    switch (step) {
        case kStepFlash: return 1;
        case kStepEeprom: return 2;
        default: return 0;
    }
}

OutputInterpreter::OutputInterpreter(Memories memories) : memories_(memories) {}

std::vector<Event> OutputInterpreter::feed(std::string_view chunk) {
    std::vector<Event> out;
    // Lines and bars in the order avrdude wrote them: the "#" of a bar belong
    // to the step that is current when they arrive, not to one that a later
    // line of the same chunk starts (a pipe often holds the end of the flash
    // bar and the fuse lines at once).
    std::size_t start = 0;
    while (!ended_) {
        const std::size_t lf = chunk.find('\n', start);
        const std::string_view piece =
            chunk.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf + 1 - start);
        scanBars(piece, out);
        carried_.append(piece);
        if (lf == std::string_view::npos) break;
        // avrdude on Linux ends its lines with LF, on Windows with CR LF; a CR
        // before the LF belongs to the line end.
        std::string_view text(carried_.data(), carried_.size() - 1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        line(text, out);
        carried_.clear();
        start = lf + 1;
    }
    if (ended_) carried_.clear();
    return out;
}

std::vector<Event> OutputInterpreter::finish(int exitCode) {
    std::vector<Event> out;
    carried_.clear();
    if (ended_) return out;
    if (!pending_.empty()) {
        failWithError(step_, pending_.front(), out);
        return out;
    }
    if (unverified_ != kNoStep) {
        if (exitCode != 0 && !stepError_.empty()) {
            failWithError(unverified_, stepError_, out);
        } else {
            fail(unverified_, {Event::StepFailed, kNoStep, 0, 0, {}, true, Event::NotVerified},
                 out);
        }
        return out;
    }
    if (exitCode != 0) {
        const int step = step_ != kNoStep ? step_ : firstStep();
        const std::string& text = memoryStepReached_ ? stepError_ : firstError_;
        if (text.empty()) {
            fail(step, {Event::StepFailed, kNoStep, 0, exitCode, {}, true, Event::ExitCode}, out);
        } else {
            failWithError(step, text, out);
        }
        return out;
    }
    // avrdude reports a failed erase, or a chip that no longer answers after
    // it; ending well proves the erase.
    if (step_ == kStepErase) done(out);
    ended_ = true;
    out.push_back({Event::Ended});
    return out;
}

int OutputInterpreter::firstStep() const {
    // avrdude erases the chip before it writes flash, and only then.
    if (memories_.flash) return kStepErase;
    if (memories_.eeprom) return kStepEeprom;
    if (memories_.fuses) return kStepFuses;
    if (memories_.lockBits) return kStepLockBits;
    return kNoStep;
}

// The step a "reading input file" line begins. 7.x names the memory; 6.x
// only the file, for fuses and the lock byte too, so its line begins the
// flash and then the EEPROM, as far as they were chosen.
int OutputInterpreter::inputStep(std::string_view memory) const {
    if (memory == "flash") return kStepFlash;
    if (memory == "eeprom") return kStepEeprom;
    if (!memory.empty()) return kNoStep;
    if (step_ == kNoStep || step_ == kStepErase) {
        if (memories_.flash) return kStepFlash;
        return memories_.eeprom ? kStepEeprom : kNoStep;
    }
    if (step_ == kStepFlash && memories_.eeprom) return kStepEeprom;
    return kNoStep;
}

void OutputInterpreter::setStep(int step, std::vector<Event>& out) {
    step_ = step;
    stepOpen_ = true;
    stepError_.clear();
    out.push_back({Event::StepStarted, step});
}

void OutputInterpreter::beginMemory(int step, std::vector<Event>& out) {
    if (unverified_ != kNoStep) {
        fail(unverified_, {Event::StepFailed, kNoStep, 0, 0, {}, true, Event::NotVerified}, out);
        return;
    }
    // avrdude has erased the chip and taken it into programming mode again.
    if (step_ == kStepErase) done(out);
    memoryStepReached_ = true;
    phase_ = Phase::Writing;
    fallenBack_ = false;
    setStep(step, out);
}

void OutputInterpreter::done(std::vector<Event>& out) {
    if (step_ != kNoStep && stepOpen_) out.push_back({Event::StepDone, step_});
    stepOpen_ = false;
    unverified_ = kNoStep;
    stepError_.clear();
}

// `failure` says what failed; it goes to `step` when that row is under way
// (or, before any step, to the first row the run would have passed) and
// ends the interpretation. A failure before the first memory step ends with
// avrdude's first telling error, which the window reports on its own.
void OutputInterpreter::fail(int step, Event failure, std::vector<Event>& out) {
    if (step != kNoStep && (step_ == kNoStep || (step == step_ && stepOpen_))) {
        failure.kind = Event::StepFailed;
        failure.step = step;
        failure.failed = false;
        out.push_back(failure);
    }
    stepOpen_ = false;
    ended_ = true;
    failed_ = true;
    Event end = failure;
    end.kind = Event::Ended;
    end.step = kNoStep;
    end.failed = true;
    if (!memoryStepReached_ && !firstError_.empty()) {
        end.text = firstError_;
        end.failure = Event::AvrdudeError;
        end.value = 0;
    }
    out.push_back(end);
}

void OutputInterpreter::failWithError(int step, const std::string& text, std::vector<Event>& out) {
    fail(step, {Event::StepFailed, kNoStep, 0, 0, text, true, Event::AvrdudeError}, out);
}

void OutputInterpreter::line(std::string_view text, std::vector<Event>& out) {
    for (std::string_view prefix : kErrorPrefixes) {
        if (!startsWith(text, prefix)) continue;
        // The text from "error" on, as the 6.x lines read.
        errorLine(std::string(trim(text.substr(prefix.size() - 6))), out);
        return;
    }
    for (std::string_view prefix : kWarningPrefixes) {
        if (!startsWith(text, prefix)) continue;
        mismatchWarned_ = contains(text, "verification mismatch");
        mismatchDetail_.clear();
        return;
    }
    for (std::string_view prefix : kPrefixes) {
        if (!startsWith(text, prefix)) continue;
        mismatchWarned_ = false;
        infoLine(trim(text.substr(prefix.size())), out);
        return;
    }
    // The indented line after a mismatch warning names the first byte that differs.
    if (mismatchWarned_ && mismatchDetail_.empty() && !text.empty() &&
        (text.front() == ' ' || text.front() == '\t')) {
        std::string_view detail = trim(text);
        constexpr std::string_view kMark = " (error)";
        if (detail.size() > kMark.size() && detail.substr(detail.size() - kMark.size()) == kMark) {
            detail.remove_suffix(kMark.size());
        }
        mismatchDetail_ = std::string(detail);
    }
}

void OutputInterpreter::errorLine(std::string r, std::vector<Event>& out) {
    for (std::string_view h : kHarmlessErrors) {
        if (startsWith(r, h)) return;
    }
    if (firstError_.empty()) firstError_ = r;
    // Before any step avrdude's exit code decides.
    if (step_ == kNoStep) return;
    for (std::string_view fallback : kByteModeFallbacks) {
        if (startsWith(r, fallback)) {
            pending_.clear();
            fallenBack_ = true;
            return;
        }
    }
    if (stepError_.empty()) stepError_ = r;
    if (startsWith(r, kMismatch)) {
        failWithError(step_, mismatchDetail_.empty() ? r : r + ": " + mismatchDetail_, out);
        return;
    }
    // avrdude 7.x goes on after most errors in a step and may even end with
    // exit code 0 (a board pulled during the write, a target that stopped
    // answering). Byte by byte it would go on failing for every byte, for
    // hours with a board whose transfers time out.
    if (fallenBack_) {
        failWithError(step_, pending_.empty() ? r : pending_.front(), out);
        return;
    }
    pending_.push_back(r);
    if (pending_.size() > kErrorsOfOneBlock) failWithError(step_, pending_.front(), out);
}

void OutputInterpreter::infoLine(std::string_view r, std::vector<Event>& out) {
    if (!pending_.empty()) {
        // An error in the read-back that avrdude recovered from: it verified
        // the memory all the same. Any other line leaves the error unexplained.
        if (phase_ != Phase::Verifying || !verifiedAnyMemory(r)) {
            failWithError(step_, pending_.front(), out);
            return;
        }
        pending_.clear();
    }
    if (r == "erasing chip") {
        setStep(kStepErase, out);
        return;
    }
    if (startsWith(r, "reading input file")) {
        const int step = inputStep(inputMemory(r));
        if (step != kNoStep) beginMemory(step, out);
        return;
    }
    for (std::string_view fuse : kFuseMemories) {
        if (writesMemory(r, fuse)) {
            beginMemory(kStepFuses, out);
            return;
        }
    }
    if (writesMemory(r, "lock")) {
        beginMemory(kStepLockBits, out);
        return;
    }
    for (std::string_view memory : kMemories) {
        if (wroteMemory(r, memory)) {
            if (isMemoryStep(step_) && stepOpen_) unverified_ = step_;
            return;
        }
        if (verifiedMemory(r, memory)) {
            done(out);
            return;
        }
    }
    if (startsWith(r, "verifying ") && contains(r, " memory against ")) {
        phase_ = Phase::Verifying;
        fallenBack_ = false;
        return;
    }
    // 6.x errors, and its report of a read-back that differs.
    if (startsWith(r, "ERROR:") || startsWith(r, "error") || startsWith(r, "verification error")) {
        if (firstError_.empty()) firstError_ = std::string(r);
        failWithError(step_, std::string(r), out);
    }
}

void OutputInterpreter::scanBars(std::string_view chunk, std::vector<Event>& out) {
    std::string_view rest = chunk;
    if (!inBar_) {
        std::size_t at = rest.find("Reading |");
        if (at == std::string_view::npos) at = rest.find("Writing |");
        if (at == std::string_view::npos) return;
        // The marker and the blank after it.
        rest = at + 10 <= rest.size() ? rest.substr(at + 10) : std::string_view();
        inBar_ = true;
    }
    const int bar = barOf(step_);
    int& value = bars_[bar > 0 ? bar - 1 : 0];
    bool moved = false;
    while (!rest.empty() && rest.front() == '#') {
        rest.remove_prefix(1);
        if (bar > 0 && value < kBarMaximum) {
            ++value;
            moved = true;
        }
    }
    if (moved) out.push_back({Event::BarMoved, step_, bar, value});
    if (rest.empty()) return;
    // " |" ends a bar; 7.x ends one that broke off with "-" for the part not
    // done, and the bar keeps what was done.
    inBar_ = false;
    if (startsWith(rest, " |") && bar > 0) {
        value = 0;
        out.push_back({Event::BarMoved, step_, bar, 0});
    }
}

}  // namespace avrdude
