#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "fakeclock.h"
#include "gui/infodialog.h"
#include "guitest.h"
#include "platform/programdir.h"

namespace {

class InfoDialog : public testing::Test {
protected:
    void SetUp() override {
        guitest::app();
        korvalis::SetProgramDir(folder_.qpath());
        // A processor without a time-stamp counter: nothing waits for the
        // clock measurement.
        clock_ = std::make_unique<sysinfotest::FakeClock>();
    }
    void TearDown() override {
        clock_.reset();
        korvalis::SetProgramDir(QString());
        QLocale::setDefault(QLocale::c());
    }

    guitest::TempDir folder_;
    std::unique_ptr<sysinfotest::FakeClock> clock_;
};

TEST_F(InfoDialog, TheVersionLineHasADecimalPointInEveryLocale) {
    for (const char* locale : {"C", "de_DE", "fr_FR"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        double version = 4.0;
        version = version + 0.08;
        EXPECT_EQ(versionLine(version, 0), "Version 4.08 Build 0") << locale;
    }
}

TEST_F(InfoDialog, CreationFillsTheSystemValuesAndLeavesTheRatingsUntested) {
    folder_.write("Changes.txt", "0.1.0\n- erste Ausgabe\n");
    TfInfo info;
    EXPECT_EQ(info.mChanges->toPlainText(), "0.1.0\n- erste Ausgabe\n");
    EXPECT_EQ(info.lCPUValue->text(), "No x86 compatible CPU");
    EXPECT_FALSE(info.lOperatingSystemValue->text().isEmpty());
    EXPECT_FALSE(info.lMemoryValue->text().isEmpty());
    EXPECT_TRUE(info.lHarddiskValue->text().isEmpty());
    for (QLabel* rating : {info.lCPURating, info.lMemoryRating, info.lHarddiskrating}) {
        EXPECT_EQ(rating->text(), "not tested");
    }
    EXPECT_EQ(info.PageControl1->currentWidget(), info.tsLicense);
}

TEST_F(InfoDialog, WithoutAChangesFileTheChangesTabIsEmpty) {
    TfInfo info;
    EXPECT_TRUE(info.mChanges->toPlainText().isEmpty());
}

TEST_F(InfoDialog, SetLanguageShowsTheProgramsFieldsAndTheFixedTexts) {
    TfInfo info;
    info.Version = 4.08;
    info.ProgramName = "Korvalis Tool";
    info.Copyright = "Korvalis";
    info.InfoText = "Zeile 1\nZeile 2";
    info.SetLanguage();
    EXPECT_EQ(info.lName->text(), "Korvalis Tool");
    EXPECT_EQ(info.lVersion->text(), "Version 4.08 Build 0");
    EXPECT_EQ(info.lCopyright->text(), "Korvalis");
    EXPECT_EQ(info.mInfo->toPlainText(), "Zeile 1\nZeile 2");
    EXPECT_EQ(info.PageControl1->tabText(0), "License");
    EXPECT_EQ(info.PageControl1->tabText(1), "Changes");
    EXPECT_EQ(info.PageControl1->tabText(2), "System");
    EXPECT_EQ(info.bBenchmark->text(), "Benchmark");
    EXPECT_EQ(info.lHarddisk->text(), "Harddisk");
}

TEST_F(InfoDialog, TheBenchmarkFillsTheThreeRatings) {
    // The clock advances 10 ms a reading, so every measurement takes time.
    std::vector<std::int64_t> ticks;
    for (std::int64_t t = 0; t < 100000; t += 10) ticks.push_back(t);
    clock_ = std::make_unique<sysinfotest::FakeClock>(ticks);
    TfInfo info;
    info.sizes.memoryMB = 2;
    info.sizes.harddiskMB = 1;
    info.sizes.harddiskFolder = folder_.str();
    guitest::DialogRecorder dialogs;
    info.bBenchmark->click();
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_TRUE(info.lMemoryRating->text().endsWith("Mb/s)")) << info.lMemoryRating->text().toStdString();
    EXPECT_TRUE(info.lHarddiskrating->text().endsWith(" Mb/s)"));
    EXPECT_TRUE(info.lCPURating->text().endsWith("ms)"));
    EXPECT_TRUE(info.bBenchmark->isEnabled());
}

TEST_F(InfoDialog, AFailingDiskTestKeepsTheMemoryRatingAndEnablesTheButtonAgain) {
    TfInfo info;
    info.sizes.memoryMB = 2;
    info.sizes.harddiskMB = 1;
    // A folder below a regular file cannot be written, not even by root.
    info.sizes.harddiskFolder = folder_.write("file", "x").string() + "/below";
    guitest::DialogRecorder dialogs;
    info.bBenchmark->click();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_NE(info.lMemoryRating->text(), "not tested");
    EXPECT_EQ(info.lHarddiskrating->text(), "not tested");
    EXPECT_EQ(info.lCPURating->text(), "not tested");
    EXPECT_TRUE(info.bBenchmark->isEnabled());
}

}  // namespace
