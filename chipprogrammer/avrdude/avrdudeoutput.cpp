#include "avrdude/avrdudeoutput.h"

#include <array>

namespace avrdude {
namespace {

// avrdude 6.x on Windows named itself "avrdude.exe", avrdude 7.x on Linux
// "avrdude". Information lines follow the name with a colon, 7.x errors
// with " error:".
constexpr std::array<std::string_view, 2> kPrefixes = {"avrdude.exe:", "avrdude:"};
constexpr std::array<std::string_view, 2> kErrorPrefixes = {"avrdude.exe error:", "avrdude error:"};

// 7.x errors that avrdude carries on after: an old firmware without
// SETISPSCK keeps its own clock.
constexpr std::array<std::string_view, 1> kHarmlessErrors = {"error: cannot set sck period"};
// A failed page write: avrdude writes the page again byte by byte, and the
// transfer error just before it belongs to it.
constexpr std::string_view kByteModeFallback = "error: wrong count at writing";

constexpr std::array<std::string_view, 3> kFuseMemories = {"hfuse", "lfuse", "efuse"};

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

// "N bytes of lfuse written" of both, "1 byte of lfuse written" of 7.x.
bool wroteMemory(std::string_view r, std::string_view memory) {
    const std::string tail = " of " + std::string(memory) + " written";
    return contains(r, "bytes" + tail) || contains(r, "byte" + tail);
}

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
    if (!pendingError_.empty()) {
        fail(step_, pendingError_, out);
        return out;
    }
    if (exitCode != 0) {
        fail(step_ != kNoStep ? step_ : firstStep(), lastError_, out);
        return out;
    }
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

void OutputInterpreter::setStep(int step, std::vector<Event>& out) {
    step_ = step;
    out.push_back({Event::StepStarted, step});
}

void OutputInterpreter::closeStep(std::vector<Event>& out) {
    if (step_ != kNoStep) out.push_back({Event::StepDone, step_});
}

void OutputInterpreter::fail(int step, const std::string& text, std::vector<Event>& out) {
    if (step != kNoStep) out.push_back({Event::StepFailed, step, 0, 0, text});
    ended_ = true;
    failed_ = true;
    out.push_back({Event::Ended, kNoStep, 0, 0, text, true});
}

void OutputInterpreter::line(std::string_view text, std::vector<Event>& out) {
    for (std::string_view prefix : kErrorPrefixes) {
        if (!startsWith(text, prefix)) continue;
        // The text from "error" on, as the 6.x lines read.
        const std::string r(trim(text.substr(prefix.size() - 6)));
        lastError_ = r;
        bool harmless = false;
        for (std::string_view h : kHarmlessErrors) harmless = harmless || startsWith(r, h);
        if (step_ == kNoStep || harmless) return;
        if (startsWith(r, kByteModeFallback)) {
            pendingError_.clear();
            return;
        }
        // avrdude 7.x goes on after most errors in a step and may even end
        // with exit code 0 (a board pulled during the write, a target that
        // stopped answering after the erase): the step has failed all the
        // same, unless the next line shows the error to be a page write
        // that avrdude does again byte by byte.
        if (!pendingError_.empty()) {
            fail(step_, pendingError_, out);
        } else {
            pendingError_ = r;
        }
        return;
    }
    if (!pendingError_.empty()) {
        fail(step_, pendingError_, out);
        return;
    }
    std::string_view r;
    bool prefixed = false;
    for (std::string_view prefix : kPrefixes) {
        if (startsWith(text, prefix)) {
            r = trim(text.substr(prefix.size()));
            prefixed = true;
            break;
        }
    }
    if (!prefixed) return;

    if (r == "erasing chip") {
        step_ = kStepErase;
        out.push_back({Event::StepStarted, kStepErase});
        out.push_back({Event::StepDone, kStepErase});
        return;
    }
    if (startsWith(r, "reading input file")) {
        const std::string_view memory = inputMemory(r);
        if (memory == "flash") {
            setStep(kStepFlash, out);
        } else if (memory == "eeprom") {
            setStep(kStepEeprom, out);
        } else if (memory.empty()) {
            setStep(step_ == kStepFlash || !memories_.flash ? kStepEeprom : kStepFlash, out);
        }
        return;
    }
    if (wroteMemory(r, "flash") || wroteMemory(r, "eeprom")) {
        closeStep(out);
        return;
    }
    for (std::string_view fuse : kFuseMemories) {
        if (writesMemory(r, fuse)) {
            setStep(kStepFuses, out);
            return;
        }
    }
    if (writesMemory(r, "lock")) {
        setStep(kStepLockBits, out);
        return;
    }
    for (std::string_view memory : {"hfuse", "lfuse", "efuse", "lock"}) {
        if (wroteMemory(r, memory)) {
            closeStep(out);
            return;
        }
    }
    if (startsWith(r, "ERROR:") || startsWith(r, "error")) {
        lastError_ = std::string(r);
        fail(step_, lastError_, out);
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
    if (startsWith(rest, " |")) {
        inBar_ = false;
        if (bar > 0) {
            value = 0;
            out.push_back({Event::BarMoved, step_, bar, 0});
        }
    }
}

}  // namespace avrdude
