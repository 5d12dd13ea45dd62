// What avrdude's console output means for the five step rows and the two
// progress bars of a programming run. Plain C++: the window only paints the
// events.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace avrdude {

// The step rows, in the order a run passes them.
enum Step : int {
    kNoStep = 0,
    kStepErase = 1,
    kStepFlash = 2,
    kStepEeprom = 3,
    kStepFuses = 4,
    kStepLockBits = 5,
};

// The bar of the flash step (1) and of the EEPROM step (2); 0: none.
int barOf(int step);
inline constexpr int kBarMaximum = 50;

struct Event {
    enum Kind {
        StepStarted,  // `step` is the current step now: hourglass icon
        StepDone,     // `step` gets the OK icon and the OK text after its caption
        StepFailed,   // `step` gets the failed icon and the failure after its caption
        BarMoved,     // bar `bar` stands at `value` (0 .. kBarMaximum)
        Ended,        // the interpretation has ended; `failed` tells how
    };
    // What a failure (StepFailed, a failed Ended) has to say.
    enum Failure {
        AvrdudeError,  // `text` is avrdude's error line, from "error" on
        NotVerified,   // a memory was written and avrdude did not read it back
        ExitCode,      // avrdude failed without an error line; `value` is its exit code
    };
    Kind kind;
    int step = kNoStep;
    int bar = 0;
    int value = 0;
    std::string text;
    bool failed = false;
    Failure failure = AvrdudeError;

    bool operator==(const Event&) const = default;
};

// The memories a run programs.
struct Memories {
    bool flash = false;
    bool eeprom = false;
    bool fuses = false;
    bool lockBits = false;
};

// A row is OK only once avrdude has proven it: the erase when avrdude goes
// on to the flash after it (avrdude announces the erase before it sends it),
// a memory when avrdude reports it read back and verified. A memory written
// but not verified fails its row; so does an error in a step unless avrdude
// recovers from it (a block transfer done again byte by byte, a read-back
// error followed by "verified"). The interpretation ends at the first
// failure: avrdude is then to be stopped, whatever it goes on doing.
class OutputInterpreter {
public:
    explicit OutputInterpreter(Memories memories);

    // One chunk of avrdude's joined stdout and stderr, as read from the
    // pipe. Complete lines are interpreted, the rest waits for the next chunk.
    std::vector<Event> feed(std::string_view chunk);
    // avrdude has ended and its output is read; text after the last line end
    // is dropped. A non-zero exit code fails the run.
    std::vector<Event> finish(int exitCode);

    bool ended() const { return ended_; }
    bool failed() const { return failed_; }
    int currentStep() const { return step_; }
    int barValue(int bar) const { return bar == 1 || bar == 2 ? bars_[bar - 1] : 0; }
    // A memory step (flash, EEPROM, fuses, lock bits) has begun. A failure
    // before one has no memory row to tell of it.
    bool memoryStepReached() const { return memoryStepReached_; }

private:
    enum class Phase { Writing, Verifying };

    void line(std::string_view text, std::vector<Event>& out);
    void errorLine(std::string text, std::vector<Event>& out);
    void infoLine(std::string_view r, std::vector<Event>& out);
    void scanBars(std::string_view chunk, std::vector<Event>& out);
    void setStep(int step, std::vector<Event>& out);
    void beginMemory(int step, std::vector<Event>& out);
    void done(std::vector<Event>& out);
    void fail(int step, Event failure, std::vector<Event>& out);
    void failWithError(int step, const std::string& text, std::vector<Event>& out);
    int firstStep() const;
    int inputStep(std::string_view memory) const;

    Memories memories_;
    int step_ = kNoStep;
    bool stepOpen_ = false;     // the current step shows the hourglass
    int unverified_ = kNoStep;  // the step whose memory was written and not yet verified
    Phase phase_ = Phase::Writing;
    bool fallenBack_ = false;  // avrdude goes on byte by byte in this phase
    bool memoryStepReached_ = false;
    bool inBar_ = false;
    int bars_[2] = {0, 0};
    std::string carried_;
    std::string firstError_;
    std::string stepError_;             // the first error of the current step
    std::vector<std::string> pending_;  // errors in a step that the next lines may explain
    bool mismatchWarned_ = false;       // the lines after a mismatch warning explain it
    std::string mismatchDetail_;
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace avrdude
