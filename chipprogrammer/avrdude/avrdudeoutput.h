// What avrdude's console output means for the five step rows and the two
// progress bars of a programming run. Plain C++: the window only paints the
// events.
#pragma once

#include <cstdint>
#include <set>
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

// The row that shows avrdude's memory `memory` ("flash", "eeprom", "lfuse",
// "hfuse", "efuse", "lock"); kNoStep for any other.
int stepOf(std::string_view memory);

struct Event {
    enum Kind {
        StepStarted,    // `step` is the current step now: hourglass icon
        StepInTrouble,  // avrdude reported an error in `step` (`text`); it may still recover
        StepDone,       // `step` gets the OK icon and the OK text after its caption
        // avrdude went through `step`, but nothing it printed shows whether
        // the step took effect: the not-confirmed icon and text, neither OK
        // nor failed.
        StepNotConfirmed,
        StepFailed,     // `step` gets the failed icon and the failure after its caption
        BarMoved,       // bar `bar` stands at `value` (0 .. kBarMaximum)
        Ended,          // the interpretation has ended; `failed` tells how
    };
    // What a failure (StepFailed, a failed Ended) has to say.
    enum Failure {
        AvrdudeError,  // `text` is avrdude's error line, from "error" on
        NotVerified,   // a chosen memory that avrdude did not read back and verify
        ExitCode,      // avrdude failed without an error line; `value` is its exit code
        Signal,        // avrdude was ended by the signal `value`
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

// The memories a run writes: avrdude's names of the memories of its "-U"
// write operations, in their order ("flash", "eeprom", "lfuse", ...).
struct Memories {
    std::vector<std::string> names;

    // The row shows at least one memory of the run.
    bool has(int step) const;
    // The memories the row shows, in the run's order.
    std::vector<std::string> of(int step) const;
};

// The memories that the "-U memory:w:..." operations of an argument list write.
Memories memoriesOf(const std::vector<std::string>& arguments);

// What the output shows of avrdude's headway, for a watch that ends an
// avrdude that cannot finish: real progress (a bar step, a memory begun,
// written or verified) and error lines, which avrdude prints for every
// transfer that fails, counted since the start.
struct Activity {
    std::uint64_t progress = 0;
    std::uint64_t errors = 0;
    bool errorLast = false;  // the newest of the two was an error line

    bool operator==(const Activity&) const = default;
};

// A row is OK only once avrdude has proven it: the erase once avrdude has
// sent the erase instruction without a transfer error (avrdude announces
// the erase before it sends it) and the target answered after it, a memory
// row once avrdude has reported every memory of the row read back and
// verified. avrdude does not read the erase instruction's answer, so a
// target that does not answer when avrdude enters programming mode again
// after it may have fallen silent before the erase or after it: the erase
// row is then not confirmed, and the error goes to the flash row. An error line marks its
// row as in trouble: it is OK only if avrdude verifies the memory after all
// (it finishes many failed transfers by itself), and failed once avrdude
// goes on to the next row or ends without that. avrdude is never to be
// stopped for an error; the interpretation ends with its end (finish()).
class OutputInterpreter {
public:
    explicit OutputInterpreter(Memories memories);

    // One chunk of avrdude's joined stdout and stderr, as read from the
    // pipe. Complete lines are interpreted, the rest waits for the next chunk.
    std::vector<Event> feed(std::string_view chunk);
    // avrdude has ended with `exitCode` and its output is read; text after
    // the last line end is dropped. A non-zero exit code fails the run; with
    // 0, so does a chosen memory that avrdude did not verify.
    std::vector<Event> finish(int exitCode);
    // avrdude was ended by `signal`, and its output is read.
    std::vector<Event> finishBySignal(int signal);

    bool ended() const { return ended_; }
    // A row failed, or the run as a whole.
    bool failed() const { return failed_; }
    int currentStep() const { return step_; }
    int barValue(int bar) const { return bar == 1 || bar == 2 ? bars_[bar - 1] : 0; }
    // A memory step (flash, EEPROM, fuses, lock bits) has begun. A failure
    // before one has no memory row to tell of it.
    bool memoryStepReached() const { return memoryStepReached_; }
    const Activity& activity() const { return activity_; }

private:
    enum class RowState { Idle, Running, Trouble, Done, NotConfirmed, Failed };
    struct Row {
        RowState state = RowState::Idle;
        std::string error;          // the row's first error
        std::string troubleMemory;  // the memory that was under way at that error
        bool written = false;       // avrdude reported a memory of the row written
    };
    // After "erasing chip": whether the erase instruction went through is
    // known only from the line after its transfer's error, if there is one.
    enum class Erase { None, Sent, Held };

    std::vector<Event> end(int exitCode, int signal);
    void line(std::string_view text, std::vector<Event>& out);
    void errorLine(const std::string& r, std::vector<Event>& out);
    void infoLine(std::string_view r, std::vector<Event>& out);
    void scanBars(std::string_view chunk, std::vector<Event>& out);
    void begin(int step, std::vector<Event>& out);
    void beginMemory(const std::string& memory, std::vector<Event>& out);
    void verified(const std::string& memory, std::vector<Event>& out);
    void eraseWentThrough(std::vector<Event>& out);
    void eraseNotConfirmed(const std::string& text, std::vector<Event>& out);
    void troubleAfterErase(const std::string& text, std::vector<Event>& out);
    void troubleAt(int step, const std::string& text, std::vector<Event>& out);
    void leave(int step, std::vector<Event>& out);
    void done(int step, std::vector<Event>& out);
    void fail(int step, Event failure, std::vector<Event>& out);
    void failWithError(int step, const std::string& text, std::vector<Event>& out);
    int firstStep() const;
    int nextStep(int after) const;
    int inputStep() const;
    void progress();
    bool allVerified(int step) const;

    Memories memories_;
    Row rows_[kStepLockBits + 1];
    int step_ = kNoStep;
    std::string memory_;  // the memory avrdude works on; empty between memories
    std::set<std::string> verified_;
    Erase erase_ = Erase::None;
    std::string heldError_;  // the error after "erasing chip" that may be the erase's own
    bool memoryStepReached_ = false;
    bool inBar_ = false;
    int bars_[2] = {0, 0};
    std::string carried_;
    std::string firstError_;
    bool mismatchWarned_ = false;  // the lines after a mismatch warning explain it
    std::string mismatchDetail_;
    Event failure_{Event::Ended};  // the first failure of a row
    Activity activity_;
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace avrdude
