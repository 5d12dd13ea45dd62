// The info dialog both programs show from their "Info" menu: the program's
// name and version, the maker's line, the licence text, the change log and
// the system values with a benchmark.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <string>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;

class TfInfo : public QDialog {
    Q_OBJECT
public:
    // Creating the dialog measures the system values (about half a second
    // for the processor clock).
    explicit TfInfo(QWidget* owner = nullptr);
    ~TfInfo() override;

    // Set by the program before SetLanguage.
    double Version = 0;
    std::int32_t Revision = 0;
    QString ProgramName;
    QString Copyright;
    QString InfoText;

    // Fills the texts from the fields above and the messages.
    void SetLanguage();

    void bBenchmarkClick();
    void bCloseClick();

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
    QLabel* lOperatingSystemValue;
    QLabel* lCPU;
    QLabel* lCPUValue;
    QLabel* lCPURating;
    QLabel* lMemory;
    QLabel* lMemoryValue;
    QLabel* lMemoryRating;
    QLabel* lHarddisk;
    QLabel* lHarddiskValue;
    QLabel* lHarddiskrating;
    QLabel* lLanguage;
    QLabel* lLanguageValue;
    QPushButton* bBenchmark;
    QLabel* lCopyright;
    QPushButton* bClose;

private:
    void FormCreate();
};

// "Version 4.08 Build 0", with a decimal point whatever the user's
// separator is.
QString versionLine(double version, std::int32_t revision);
