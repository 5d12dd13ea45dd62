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
        StepFailed,   // `step` gets the failed icon and `text` after its caption
        BarMoved,     // bar `bar` stands at `value` (0 .. kBarMaximum)
        Ended,        // the interpretation has ended; `failed` tells how
    };
    Kind kind;
    int step = kNoStep;
    int bar = 0;
    int value = 0;
    std::string text;
    bool failed = false;

    bool operator==(const Event&) const = default;
};

// The memories a run programs.
struct Memories {
    bool flash = false;
    bool eeprom = false;
    bool fuses = false;
    bool lockBits = false;
};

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

private:
    void line(std::string_view text, std::vector<Event>& out);
    void scanBars(std::string_view chunk, std::vector<Event>& out);
    void setStep(int step, std::vector<Event>& out);
    void closeStep(std::vector<Event>& out);
    void fail(int step, const std::string& text, std::vector<Event>& out);
    int firstStep() const;

    Memories memories_;
    int step_ = kNoStep;
    bool inBar_ = false;
    int bars_[2] = {0, 0};
    std::string carried_;
    std::string lastError_;
    std::string pendingError_;  // an error in a step that the next line may explain
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace avrdude
