#include "avrdude/avrdudeoutput.h"

#include <algorithm>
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
constexpr std::array<std::string_view, 2> kBarMarkers = {"Reading |", "Writing |"};

// 7.x errors that avrdude carries on after: an old firmware without
// SETISPSCK keeps its own clock.
constexpr std::array<std::string_view, 1> kHarmlessErrors = {"error: cannot set sck period"};
// What avrdude prints after a four-byte instruction that came back wrong;
// right after "erasing chip" it is the erase instruction's.
constexpr std::string_view kInstructionFailed = "error: wrong response size";
// What avrdude prints when the target does not take the programming-enable
// instruction (7.x; 6.x wrote "doesn't").
constexpr std::array<std::string_view, 2> kTargetSilent = {"enable: target does not answer",
                                                           "enable: target doesn't answer"};
// 7.x reports a read-back that differs as a warning with the first
// differing byte on the indented line after it, then this error; 6.x with
// an information line. avrdude verifies that memory no more.
constexpr std::string_view kMismatch = "error: verification mismatch";
constexpr std::string_view kMismatch6x = "verification error";

constexpr std::array<std::string_view, 6> kMemoryNames = {"flash", "eeprom", "lfuse",
                                                          "hfuse", "efuse",  "lock"};

std::string_view trim(std::string_view s) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

bool isNumber(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isMemoryName(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Cuts the first word off `s`.
std::string_view word(std::string_view& s) {
    const std::size_t blank = s.find(' ');
    const std::string_view w = s.substr(0, blank);
    s = blank == std::string_view::npos ? std::string_view() : s.substr(blank + 1);
    return w;
}

// The memory of "writing lfuse (1 bytes):" of 6.x and of "writing 1 byte
// lfuse ..." of 7.x; empty for any other line.
std::string writingMemory(std::string_view r) {
    if (!startsWith(r, "writing ")) return {};
    r.remove_prefix(8);
    std::string_view memory = word(r);
    if (isNumber(memory)) {
        const std::string_view unit = word(r);
        if (unit != "byte" && unit != "bytes") return {};
        memory = word(r);
    }
    return stepOf(memory) != kNoStep ? std::string(memory) : std::string();
}

// The memory of the whole line "N bytes of MEMORY what" ("1 byte" in 7.x);
// empty for any other line, also one that only holds such a report.
std::string reportedMemory(std::string_view r, std::string_view what) {
    if (!isNumber(word(r))) return {};
    const std::string_view unit = word(r);
    if ((unit != "byte" && unit != "bytes") || word(r) != "of") return {};
    const std::string_view memory = word(r);
    return r == what && isMemoryName(memory) ? std::string(memory) : std::string();
}

// The memory of "verifying MEMORY memory against FILE".
std::string verifyingMemory(std::string_view r) {
    if (!startsWith(r, "verifying ")) return {};
    r.remove_prefix(10);
    const std::string_view memory = word(r);
    return startsWith(r, "memory against ") && isMemoryName(memory) ? std::string(memory)
                                                                   : std::string();
}

// The memory that a 7.x "reading input file NAME for MEMORY" line names;
// empty for the 6.x line, which ends with the quoted file name.
std::string_view inputMemory(std::string_view r) {
    const std::size_t at = r.rfind(" for ");
    if (at == std::string_view::npos) return {};
    const std::string_view memory = r.substr(at + 5);
    return isMemoryName(memory) ? memory : std::string_view();
}

// The line that avrdude wrote right after a progress bar without a line end
// in between (a memory of no bytes ends its bar so): what follows the bar's
// " | 100% 0.00s". Empty for any other line.
std::string_view afterBar(std::string_view text) {
    if (std::none_of(kBarMarkers.begin(), kBarMarkers.end(),
                     [&](std::string_view m) { return startsWith(text, m); })) {
        return {};
    }
    const std::size_t percent = text.find("% ");
    if (percent == std::string_view::npos) return {};
    const std::size_t seconds = text.find('s', percent + 2);
    return seconds == std::string_view::npos ? std::string_view() : text.substr(seconds + 1);
}

bool targetSilent(std::string_view r) {
    return std::any_of(kTargetSilent.begin(), kTargetSilent.end(),
                       [&](std::string_view t) { return contains(r, t); });
}

Event failureEvent(Event::Failure failure, int value = 0, std::string text = {}) {
    Event e{Event::StepFailed};
    e.failure = failure;
    e.value = value;
    e.text = std::move(text);
    return e;
}

}  // namespace

int barOf(int step) {
    switch (step) {
        case kStepFlash: return 1;
        case kStepEeprom: return 2;
        default: return 0;
    }
}

int stepOf(std::string_view memory) {
    if (memory == "flash") return kStepFlash;
    if (memory == "eeprom") return kStepEeprom;
    if (memory == "lfuse" || memory == "hfuse" || memory == "efuse") return kStepFuses;
    if (memory == "lock") return kStepLockBits;
    return kNoStep;
}

bool Memories::has(int step) const {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return stepOf(name) == step; });
}

std::vector<std::string> Memories::of(int step) const {
    std::vector<std::string> out;
    for (const std::string& name : names) {
        if (stepOf(name) == step) out.push_back(name);
    }
    return out;
}

Memories memoriesOf(const std::vector<std::string>& arguments) {
    Memories m;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] != "-U") continue;
        const std::string& operation = arguments[i + 1];
        const std::size_t colon = operation.find(':');
        if (colon == std::string::npos || operation.compare(colon, 3, ":w:") != 0) continue;
        const std::string memory = operation.substr(0, colon);
        if (std::find(kMemoryNames.begin(), kMemoryNames.end(), memory) != kMemoryNames.end() &&
            std::find(m.names.begin(), m.names.end(), memory) == m.names.end()) {
            m.names.push_back(memory);
        }
    }
    return m;
}

OutputInterpreter::OutputInterpreter(Memories memories) : memories_(std::move(memories)) {}

std::vector<Event> OutputInterpreter::feed(std::string_view chunk) {
    std::vector<Event> out;
    if (ended_) return out;
    // Lines and bars in the order avrdude wrote them: the "#" of a bar belong
    // to the step that is current when they arrive, not to one that a later
    // line of the same chunk starts (a pipe often holds the end of the flash
    // bar and the fuse lines at once).
    std::size_t start = 0;
    while (true) {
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
    return out;
}

std::vector<Event> OutputInterpreter::finish(int exitCode) { return end(exitCode, 0); }

std::vector<Event> OutputInterpreter::finishBySignal(int signal) { return end(0, signal); }

std::vector<Event> OutputInterpreter::end(int exitCode, int signal) {
    std::vector<Event> out;
    carried_.clear();
    if (ended_) return out;
    const bool failing = exitCode != 0 || signal != 0;
    // avrdude prints the erase instruction's own "wrong response size" at
    // once after its transfer error; an end before it leaves the error to
    // what followed the erase.
    if (erase_ == Erase::Held) eraseWentThrough(out);
    Row& row = rows_[step_];
    if (step_ == kStepErase && row.state == RowState::Running) {
        if (!failing) {
            done(kStepErase, out);
        } else if (signal != 0) {
            fail(kStepErase, failureEvent(Event::Signal, signal), out);
        } else {
            fail(kStepErase, failureEvent(Event::ExitCode, exitCode), out);
        }
    } else if (step_ != kNoStep && row.state == RowState::Trouble) {
        failWithError(step_, row.error, out);
    } else if (step_ != kNoStep && row.state == RowState::Running) {
        if (signal != 0) {
            fail(step_, failureEvent(Event::Signal, signal), out);
        } else if (row.written || !failing) {
            fail(step_, failureEvent(Event::NotVerified), out);
        } else {
            fail(step_, failureEvent(Event::ExitCode, exitCode), out);
        }
    } else if (step_ == kNoStep && failing) {
        // Before any step: the row the run would have begun with tells of it.
        const int first = firstStep();
        if (!firstError_.empty()) {
            failWithError(first, firstError_, out);
        } else if (signal != 0) {
            fail(first, failureEvent(Event::Signal, signal), out);
        } else {
            fail(first, failureEvent(Event::ExitCode, exitCode), out);
        }
    }
    // avrdude ended well: every chosen memory must have been verified.
    if (!failing) {
        for (int step = kStepFlash; step <= kStepLockBits; ++step) {
            if (memories_.has(step) && rows_[step].state == RowState::Idle) {
                fail(step, failureEvent(Event::NotVerified), out);
            }
        }
    }

    Event ended{Event::Ended};
    if (failed_ || failing) {
        failed_ = true;
        ended.failed = true;
        if (!memoryStepReached_ && !firstError_.empty()) {
            ended.failure = Event::AvrdudeError;
            ended.text = firstError_;
        } else if (failure_.failed) {
            ended.failure = failure_.failure;
            ended.value = failure_.value;
            ended.text = failure_.text;
        } else if (signal != 0) {
            ended.failure = Event::Signal;
            ended.value = signal;
        } else {
            ended.failure = Event::ExitCode;
            ended.value = exitCode;
        }
    }
    ended_ = true;
    out.push_back(ended);
    return out;
}

int OutputInterpreter::firstStep() const {
    // avrdude erases the chip before it writes flash, and only then.
    if (memories_.has(kStepFlash)) return kStepErase;
    for (int step = kStepEeprom; step <= kStepLockBits; ++step) {
        if (memories_.has(step)) return step;
    }
    return kNoStep;
}

// The chosen memory row after `after`, which avrdude takes on next.
int OutputInterpreter::nextStep(int after) const {
    for (int step = std::max(after + 1, static_cast<int>(kStepFlash)); step <= kStepLockBits; ++step) {
        if (memories_.has(step)) return step;
    }
    return kNoStep;
}

// The row a 6.x "reading input file" line begins: it names only the file,
// for fuses and the lock byte too, so it begins the flash and then the
// EEPROM, as far as they were chosen.
int OutputInterpreter::inputStep() const {
    if (step_ == kNoStep || step_ == kStepErase) {
        if (memories_.has(kStepFlash)) return kStepFlash;
        return memories_.has(kStepEeprom) ? kStepEeprom : kNoStep;
    }
    if (step_ == kStepFlash && memories_.has(kStepEeprom)) return kStepEeprom;
    return kNoStep;
}

void OutputInterpreter::progress() {
    ++activity_.progress;
    activity_.errorLast = false;
}

bool OutputInterpreter::allVerified(int step) const {
    const std::vector<std::string> names = memories_.of(step);
    return std::all_of(names.begin(), names.end(),
                       [&](const std::string& name) { return verified_.count(name) != 0; });
}

// avrdude takes on row `step`, and is done with the one before.
void OutputInterpreter::begin(int step, std::vector<Event>& out) {
    if (step == step_) return;
    leave(step_, out);
    step_ = step;
    // avrdude does not come back to a row; one that has ended stays so.
    if (rows_[step].state != RowState::Idle) return;
    rows_[step] = Row{RowState::Running};
    if (step != kStepErase) memoryStepReached_ = true;
    out.push_back({Event::StepStarted, step});
}

// avrdude goes on from row `step`: what is not proven by now fails.
void OutputInterpreter::leave(int step, std::vector<Event>& out) {
    if (step == kNoStep) return;
    const Row& row = rows_[step];
    if (row.state == RowState::Trouble) {
        failWithError(step, row.error, out);
    } else if (row.state == RowState::Running) {
        // The erase is proven by avrdude going on after its instruction.
        if (step == kStepErase) {
            done(step, out);
        } else {
            fail(step, failureEvent(Event::NotVerified), out);
        }
    }
}

void OutputInterpreter::beginMemory(const std::string& memory, std::vector<Event>& out) {
    const int step = stepOf(memory);
    if (step == kNoStep || !memories_.has(step)) return;
    progress();
    const bool another = memory != memory_;
    memory_ = memory;
    if (step == step_) {
        // The next register of the fuse row: its hourglass again.
        const RowState state = rows_[step].state;
        if (another && (state == RowState::Running || state == RowState::Trouble)) {
            out.push_back({Event::StepStarted, step});
        }
        return;
    }
    begin(step, out);
}

void OutputInterpreter::verified(const std::string& memory, std::vector<Event>& out) {
    progress();
    const int step = stepOf(memory);
    // Only the report of one of its own memories proves a row.
    if (step == kNoStep || step != step_ || !memories_.has(step)) return;
    Row& row = rows_[step];
    if (row.state != RowState::Running && row.state != RowState::Trouble) return;
    verified_.insert(memory);
    memory_.clear();
    if (row.state == RowState::Trouble && (row.troubleMemory == memory || row.troubleMemory.empty())) {
        // avrdude finished what the error broke off.
        row.state = RowState::Running;
        row.error.clear();
        row.troubleMemory.clear();
    }
    if (row.state == RowState::Running && allVerified(step)) done(step, out);
}

// The erase instruction got its answer: the chip is erased, and an error
// held back since belongs to what avrdude does next, the flash row.
void OutputInterpreter::eraseWentThrough(std::vector<Event>& out) {
    const bool held = erase_ == Erase::Held;
    erase_ = Erase::None;
    if (rows_[kStepErase].state != RowState::Running) return;
    done(kStepErase, out);
    if (held) troubleAfterErase(heldError_, out);
}

// After the erase instruction the target did not answer: it may have fallen
// silent before the instruction or after it, and avrdude prints the same for
// both. The row is neither OK nor failed; `text`, the first error since the
// erase, belongs to the flash row, which avrdude goes on to.
void OutputInterpreter::eraseNotConfirmed(const std::string& text, std::vector<Event>& out) {
    erase_ = Erase::None;
    if (rows_[kStepErase].state != RowState::Running) return;
    rows_[kStepErase].state = RowState::NotConfirmed;
    out.push_back({Event::StepNotConfirmed, kStepErase});
    troubleAfterErase(text, out);
}

void OutputInterpreter::troubleAfterErase(const std::string& text, std::vector<Event>& out) {
    const int next = nextStep(kStepErase);
    if (next == kNoStep) return;
    begin(next, out);
    troubleAt(next, text, out);
}

void OutputInterpreter::troubleAt(int step, const std::string& text, std::vector<Event>& out) {
    Row& row = rows_[step];
    if (row.state != RowState::Running) return;
    row.state = RowState::Trouble;
    row.error = text;
    row.troubleMemory = memory_;
    if (row.troubleMemory.empty()) {
        // Between two registers of a row: the next one avrdude takes on.
        for (const std::string& name : memories_.of(step)) {
            if (verified_.count(name) == 0) {
                row.troubleMemory = name;
                break;
            }
        }
    }
    Event e{Event::StepInTrouble, step};
    e.text = text;
    out.push_back(e);
}

void OutputInterpreter::done(int step, std::vector<Event>& out) {
    rows_[step].state = RowState::Done;
    out.push_back({Event::StepDone, step});
}

void OutputInterpreter::fail(int step, Event failure, std::vector<Event>& out) {
    failed_ = true;
    if (step == kNoStep) return;
    rows_[step].state = RowState::Failed;
    failure.kind = Event::StepFailed;
    failure.step = step;
    failure.failed = false;
    if (!failure_.failed) {
        failure_ = failure;
        failure_.failed = true;
    }
    out.push_back(failure);
}

void OutputInterpreter::failWithError(int step, const std::string& text, std::vector<Event>& out) {
    fail(step, failureEvent(Event::AvrdudeError, 0, text), out);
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
    if (const std::string_view rest = afterBar(text); !rest.empty()) {
        line(rest, out);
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

void OutputInterpreter::errorLine(const std::string& r, std::vector<Event>& out) {
    for (std::string_view h : kHarmlessErrors) {
        if (startsWith(r, h)) return;
    }
    ++activity_.errors;
    activity_.errorLast = true;
    if (firstError_.empty()) firstError_ = r;

    // The instruction's transfer went through (its failure ends in "wrong
    // response size"), but the programming mode after it did not.
    if (erase_ != Erase::None && targetSilent(r)) {
        eraseNotConfirmed(erase_ == Erase::Held ? heldError_ : r, out);
        return;
    }
    if (erase_ == Erase::Sent) {
        if (startsWith(r, kInstructionFailed)) {
            erase_ = Erase::None;
            troubleAt(kStepErase, r, out);
        } else {
            // The erase instruction's transfer error, or already one of
            // what follows it: the next line tells.
            erase_ = Erase::Held;
            heldError_ = r;
        }
        return;
    }
    if (erase_ == Erase::Held) {
        if (startsWith(r, kInstructionFailed)) {
            erase_ = Erase::None;
            troubleAt(kStepErase, heldError_, out);
            return;
        }
        eraseWentThrough(out);
    }

    if (startsWith(r, kMismatch) || startsWith(r, kMismatch6x)) {
        const Row& row = rows_[step_];
        if (row.state == RowState::Trouble) {
            failWithError(step_, row.error, out);
        } else if (row.state == RowState::Running) {
            failWithError(step_, mismatchDetail_.empty() ? r : r + ": " + mismatchDetail_, out);
        }
        return;
    }
    // Before any step avrdude's exit code decides; after a failed row
    // avrdude ends by itself.
    if (step_ == kNoStep) return;
    const RowState state = rows_[step_].state;
    if (state == RowState::Running || state == RowState::Trouble) {
        troubleAt(step_, r, out);
    } else if (state == RowState::Done) {
        // Between two rows: avrdude failed to take on the next one (its file
        // cannot be read, say).
        const int next = nextStep(step_);
        if (next == kNoStep) return;
        begin(next, out);
        troubleAt(next, r, out);
    }
}

void OutputInterpreter::infoLine(std::string_view r, std::vector<Event>& out) {
    // 6.x errors, and its report of a read-back that differs.
    if (startsWith(r, "ERROR:") || startsWith(r, "error") || startsWith(r, kMismatch6x)) {
        errorLine(std::string(r), out);
        return;
    }
    if (erase_ != Erase::None) eraseWentThrough(out);
    if (r == "erasing chip") {
        progress();
        begin(kStepErase, out);
        erase_ = Erase::Sent;
        return;
    }
    if (startsWith(r, "reading input file")) {
        const std::string_view memory = inputMemory(r);
        if (!memory.empty()) {
            beginMemory(std::string(memory), out);
        } else if (const int step = inputStep(); step != kNoStep) {
            beginMemory(step == kStepFlash ? "flash" : "eeprom", out);
        }
        return;
    }
    if (const std::string memory = writingMemory(r); !memory.empty()) {
        beginMemory(memory, out);
        return;
    }
    if (const std::string memory = reportedMemory(r, "written"); !memory.empty()) {
        progress();
        if (stepOf(memory) == step_ && step_ != kNoStep) rows_[step_].written = true;
        return;
    }
    if (const std::string memory = reportedMemory(r, "verified"); !memory.empty()) {
        verified(memory, out);
        return;
    }
    if (const std::string memory = verifyingMemory(r); !memory.empty()) progress();
}

void OutputInterpreter::scanBars(std::string_view chunk, std::vector<Event>& out) {
    std::string_view rest = chunk;
    if (!inBar_) {
        std::size_t at = rest.find(kBarMarkers[0]);
        if (at == std::string_view::npos) at = rest.find(kBarMarkers[1]);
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
        progress();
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
