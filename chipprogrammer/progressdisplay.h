// The progress panel of a programming run: five step rows (a 16 x 16 icon
// and a caption each) and the bars of the flash and EEPROM steps. It paints
// what the output interpreter reports and knows nothing of avrdude.
#pragma once

#include <QPixmap>
#include <QString>

#include <array>

#include "avrdude/avrdudeoutput.h"

class QLabel;
class QWidget;
class TProgressBar;

namespace varnholt {

inline constexpr int kStepCount = 5;

struct StepRow {
    QLabel* icon;
    QLabel* caption;
};

// The hidden template images whose pictures the step icons copy.
struct StepPictures {
    const QLabel* hourglass;
    const QLabel* ok;
    const QLabel* failed;
};

// The three pictures as drawn for the templates: an hourglass, a green tick
// and a red cross, 16 x 16.
QPixmap hourglassPicture();
QPixmap okPicture();
QPixmap failedPicture();
// The picture of a step that may or may not have taken effect: a question
// mark on an amber badge, 16 x 16. The panel draws it itself.
QPixmap notConfirmedPicture();

// What a failed step or a failed run has to say, in the current language:
// avrdude's error line, or the window's text where avrdude gave none.
QString failureText(const avrdude::Event& event);

class ProgressDisplay {
public:
    // `rows` in step order (erase, flash, EEPROM, fuses, lock bits); `bars`
    // the flash and the EEPROM bar. The captions the rows have now are the
    // ones a new run starts from.
    ProgressDisplay(std::array<StepRow, kStepCount> rows, std::array<TProgressBar*, 2> bars,
                    StepPictures pictures, QWidget* panel);

    // Before the language is applied for a new run: the captions as
    // designed, so that no text a step earned in an earlier run shows.
    void resetCaptions();
    // A new run: no icons, empty bars.
    void clear();
    // Paints one event of the interpreter. `okText` is appended to the
    // caption of a step that is done, failureText() to one that failed, the
    // not-confirmed text to one whose effect is not known.
    void show(const avrdude::Event& event, const QString& okText);

    // Some step of this run shows the failed picture.
    bool showsFailure() const { return showsFailure_; }

private:
    StepRow* row(int step);
    void setPicture(StepRow& row, const QLabel* picture);

    std::array<StepRow, kStepCount> rows_;
    std::array<QString, kStepCount> designed_;
    std::array<TProgressBar*, 2> bars_;
    StepPictures pictures_;
    QPixmap notConfirmed_ = notConfirmedPicture();
    QWidget* panel_;
    bool showsFailure_ = false;
};

}  // namespace varnholt
