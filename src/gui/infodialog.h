// The info dialog both programs show from their "Info" menu: the program's
// name and version, the maker's line, the licence text, the change log and
// the system values with a benchmark.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <exception>
#include <stop_token>
#include <string>
#include <thread>

#include "gui/elidedlabel.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;

class TfInfo : public QDialog {
    Q_OBJECT
public:
    // Creating the dialog fills the system values; the processor clock is
    // measured on a thread of its own (about half a second) and shown when
    // it is known, lCPUValue reading kMeasuring until then.
    explicit TfInfo(QWidget* owner = nullptr);
    // Stops a clock measurement or benchmark run that is still going and
    // waits for its thread; a run stops between its steps.
    ~TfInfo() override;

    // lCPUValue while the clock is being measured.
    static inline const QString kMeasuring = QStringLiteral("…");

    // Opens centred on the screen of the owner (else on its own screen),
    // each time it is shown.
    void setVisible(bool visible) override;

    // Set by the program before SetLanguage.
    double Version = 0;
    std::int32_t Revision = 0;
    QString ProgramName;
    QString Copyright;
    QString InfoText;

    // Fills the texts from the fields above and the messages.
    void SetLanguage();

    // Starts the benchmark on a worker thread; the button stays disabled
    // and each rating is filled as its step ends. Does nothing while a run
    // is going, since the kernels are not reentrant.
    void bBenchmarkClick();
    void bCloseClick();
    bool benchmarkRunning() const { return FBenchmarkRunning; }
    // Tells a clock measurement and a benchmark run to stop: the clock at
    // once (lCPUValue keeps kMeasuring), the run after its current step
    // (the later ratings keep their texts, the button comes back).
    void requestStop();

    // What the memory and disk tests measure with; tests make them small.
    struct BenchmarkSizes {
        std::int32_t memoryMB;
        std::int32_t harddiskMB;
        std::string harddiskFolder;  // empty: the user's temporary folder
    };
    BenchmarkSizes sizes;

    QLabel* lName;
    QLabel* lVersion;
    QTabWidget* PageControl1;
    QWidget* tsLicense;
    QPlainTextEdit* mInfo;
    QWidget* tsChanges;
    QPlainTextEdit* mChanges;
    QWidget* tsSystem;
    QLabel* lValue;
    QLabel* lRating;
    QFrame* Bevel1;
    QLabel* lOperatingSystem;
    TElidedLabel* lOperatingSystemValue;
    QLabel* lCPU;
    TElidedLabel* lCPUValue;
    TElidedLabel* lCPURating;
    QLabel* lMemory;
    TElidedLabel* lMemoryValue;
    TElidedLabel* lMemoryRating;
    QLabel* lHarddisk;
    TElidedLabel* lHarddiskValue;
    TElidedLabel* lHarddiskrating;
    QLabel* lLanguage;
    TElidedLabel* lLanguageValue;
    QPushButton* bBenchmark;
    QLabel* lCopyright;
    QPushButton* bClose;

private:
    void FormCreate();
    void showCPUSpeed(long double speed);
    // The run on the worker thread: touches no widget, hands each result
    // to the dialog's thread.
    void runBenchmark(BenchmarkSizes runSizes, std::stop_token stop);
    void benchmarkEnded(const std::exception_ptr& error);
    template <typename F>
    void onDialogThread(F&& apply);

    bool FBenchmarkRunning = false;
    std::jthread FClockMeasurement;
    std::jthread FBenchmarkRun;
};

// "Version 4.08 Build 0", with a decimal point whatever the user's
// separator is.
QString versionLine(double version, std::int32_t revision);
